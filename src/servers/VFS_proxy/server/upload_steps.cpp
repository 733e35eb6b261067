// upload_steps.cpp -- the order of an upload's steps and its one release.
#include "upload.h"

#include "broker.h"
#include "relay.h"
#include "trace.h"

#include <exception>
#include <string>

namespace {

// Runs one session step; its failure is written and does not stop the thread.
bool session_step(const char* label, void (UploadSteps::*step)(), UploadSteps& steps) {
  try {
    (steps.*step)();
    return true;
  } catch (const VFS_proxy::VFS_proxy_exception& e) {
    trace("Error: " + std::to_string(static_cast<int>(e.code)) + ": " + label + ": " +
          std::string(e.reason.in()));
  } catch (const CORBA::Exception& e) {
    trace(std::string("Exception during :") + label + ": " + broker::describe(e));
  } catch (const std::exception& e) {
    trace(std::string("Exception during :") + label + ": " + e.what());
  }
  return false;
}

}  // namespace

lock_manager_status run_upload(UploadSteps& steps) {
  bool ok = session_step("VFS_proxy_client_i", &UploadSteps::open_client, steps);
  if (!ok) {
    // Without a connection there is nothing to abort or close it with; a new
    // attempt would fail as this one did.
    trace("VFS_proxy_client::cmCreate_in() thread: session " + steps.handle() +
          " left to the content manager");
  } else {
    bool relayed = true;
    try {
      steps.relay();
    } catch (const copy_exception& e) {
      trace("Error: " + std::to_string(e.code) + " during copying data: " + e.text);
      if (e.reason) trace("  reason: " + e.reason.message());
      relayed = false;
    } catch (const std::exception& e) {
      trace(std::string("Error: during copying data: ") + e.what());
      relayed = false;
    }
    if (!relayed) session_step("cmSessionAbort", &UploadSteps::abort_session, steps);
    trace("handle in Close: " + steps.handle());
    // A session that did not close holds no finished title: the upload failed.
    bool closed = session_step("cmClose", &UploadSteps::close_session, steps);
    ok = relayed && closed;
  }
  const lock_manager_status status = ok ? lm_success : lm_failed;
  trace("VFS_proxy_client::cmCreate_in() thread release");
  if (steps.has_latch()) {
    try {
      steps.release(status);
    } catch (const CORBA::Exception& e) {
      trace("Exception during VFS_proxy_client::cmCreate_in()  thread release:" +
            broker::describe(e));
    }
  }
  return status;
}
