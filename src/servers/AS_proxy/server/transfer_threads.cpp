// transfer_threads.cpp -- completion of retrieve_file, retrieve_file_out and
// store_file in threads of their own.
#include "transfer_threads.h"

#include "broker.h"
#include "trace.h"


void trace_reason(std::error_code why) {
  if (why) trace("  FTP connection: " + why.message());
}

namespace {

enum class Kind { retrieve, retrieve_out, store };

struct Texts {
  const char* start;
  const char* failure;
  const char* release;
  const char* exception;
  const char* after_release;
  const char* end;
};

const Texts& texts(Kind kind) {
  static const Texts retrieve{
      "AS_proxy_client_i::retrieve_file() thread start",
      "AS_proxy_client_i::retrive_file() thread exception: ",
      "AS_proxy_client_i::retrieve_file() thread release",
      "Exception during AS_proxy_client_i::retrieve_file()",
      "AS_proxy_client_i::retrieve_file() thread after release",
      "AS_proxy_client_i::retrieve_file() thread end"};
  static const Texts retrieve_out{
      "AS_proxy_client_i::retrieve_file_out() thread start",
      "AS_proxy_client_i::retrive_file_out() exception: ",
      "AS_proxy_client_i::retrieve_file_out() thread release",
      "Exception during AS_proxy_client_i::retrieve_file_out()",
      "AS_proxy_client_i::retrieve_file_out() thread after release",
      "AS_proxy_client_i::retrieve_file_out() thread end"};
  static const Texts store{
      "AS_proxy_client_i::store_file() thread start",
      "AS_proxy_client_i::store_file() thread exception: ",
      "AS_proxy_client_i::store_file() thread release",
      "Exception during AS_proxy_client_i::store_file()",
      "AS_proxy_client_i::store_file() thread after release",
      "AS_proxy_client_i::store_file() thread end"};
  switch (kind) {
    case Kind::retrieve: return retrieve;
    case Kind::retrieve_out: return retrieve_out;
    default: return store;
  }
}

// Waits for the end of the transfer and closes the session: the status to
// release.
lock_manager_status finish(Kind kind, transfer_job& job) {
  const Texts& t = texts(kind);
  if (kind == Kind::retrieve_out) {
    const std::string retr = "RETR " + job.file_name;
    if (ftpCommand(job.control_socket, retr) < 0) {
      const std::error_code why = job.control_socket.reason();
      ftpClose(job.control_socket);
      trace(t.failure + retr);
      trace_reason(why);
      return lm_failed;
    }
  }
  // The gateway sees none of the transfer's bytes, so only a limit that a
  // transfer still moving never reaches ends this wait.
  const int r = ftpCheckResponse(job.control_socket, job.transfer_limit);
  if (r != FTP_OK) {
    const std::error_code why = job.control_socket.reason();
    // The transfer started and failed: what reached the archive is partial.
    // A session lost to the limit is closed already; the main server removes
    // what its failed copy wrote.
    if (kind == Kind::store) ftpCommand(job.control_socket, "DELE " + job.file_name);
    ftpClose(job.control_socket);
    trace(t.failure + std::to_string(r) + ": " + ftpStrerror(r));
    trace_reason(why);
    return lm_failed;
  }
  ftpClose(job.control_socket);
  trace(t.release);
  return lm_success;
}

void run(Kind kind, std::unique_ptr<transfer_job> job) {
  const Texts& t = texts(kind);
  const bool nil = CORBA::is_nil(job->lm);
  if (kind == Kind::store && nil) trace("lockman is NULL");
  trace(t.start);
  if (kind == Kind::store) {
    // A reference has no count that the broker shows; this thread holds one.
    trace(std::string("AS_proxy_client_i::store_file() thread _refCount = ") +
          (nil ? "4294967295" : "1"));
  }
  const lock_manager_status status = finish(kind, *job);
  // The session is closed before the caller's wait can return.
  if (!nil) {
    try {
      job->lm->release(status);
    } catch (const CORBA::Exception& e) {
      trace(std::string(t.exception) +
            (status == lm_failed ? " thread release failed:" : "thread release success:") +
            broker::describe(e));
    }
  }
  job->file_name.clear();
  job->lm = lock_manager::_nil();
  trace(t.after_release);
  job.reset();
  trace(t.end);
}

}  // namespace

void thr_fun_retrieve_file(std::unique_ptr<transfer_job> job) {
  run(Kind::retrieve, std::move(job));
}

void thr_fun_retrieve_file_out(std::unique_ptr<transfer_job> job) {
  run(Kind::retrieve_out, std::move(job));
}

void thr_fun_store_file(std::unique_ptr<transfer_job> job) {
  run(Kind::store, std::move(job));
}
