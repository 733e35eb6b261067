// upload.cpp -- the upload thread of cmCreate_in on its own connection.
#include "upload.h"

#include "VFS_proxy_client_i.h"
#include "broker.h"
#include "conversions.h"
#include "relay.h"
#include "relay_setting.h"
#include "trace.h"

namespace {

// The steps carried out by a client object of the thread's own.
class ServantSteps : public UploadSteps {
 public:
  explicit ServantSteps(thr_aux& job) : job_(job) {}

  void open_client() override { client_ = std::make_unique<VFS_proxy_client_i>(job_.cm_host); }
  void relay() override {
    copy_data(job_.from_host, job_.from_port, job_.to_host, job_.to_port, relay_limits());
  }
  void abort_session() override { client_->cmSessionAbort(job_.session.handle); }
  void close_session() override { client_->cmClose(job_.session.handle); }
  bool has_latch() override { return !CORBA::is_nil(job_.lm); }
  void release(lock_manager_status status) override { job_.lm->release(status); }
  std::string handle() override { return handle_text(job_.session.handle); }

  // Destroying the client object closes its connection.
  void drop_client() { client_.reset(); }

 private:
  thr_aux& job_;
  std::unique_ptr<VFS_proxy_client_i> client_;
};

// What the trace can know of the latch's count: a latch served here has a
// servant count; of one in another process the thread holds one reference.
std::string latch_count(lock_manager_ptr lm) {
  if (CORBA::is_nil(lm)) return "4294967295";
  PortableServer::ServantBase* local = broker::local_servant(broker::per_call_poa(), lm);
  if (!local) return "1";
  std::string count = std::to_string(local->_refcount_value() - 1);
  local->_remove_ref();
  return count;
}

}  // namespace

void thr_fun_cmCreate_in(std::unique_ptr<thr_aux> record) {
  try {
    trace("VFS_proxy_client_i::cmCreate_in() thread start");
    trace("VFS_proxy_client_i::cmCreate_in() thread _refCount = " + latch_count(record->lm.in()));
    ServantSteps steps(*record);
    run_upload(steps);
    trace("VFS_proxy_client::cmCreate_in() thread after release");
    record.reset();  // the texts and the latch reference
    steps.drop_client();
    trace("VFS_proxy_client::cmCreate_in() thread end");
  } catch (...) {
    // Nothing may end the process from this thread.
    trace("VFS_proxy_client::cmCreate_in() thread ended by an unexpected exception");
  }
}
