// upload.h -- the thread that fills a created title: relay, abort on a
// failed relay, close, and one release of the caller's latch.
#pragma once

#include "VFS_proxy.hh"
#include "lock_manager.hh"

#include <memory>
#include <string>

// The argument record of one upload thread; the thread owns it.
struct thr_aux {
  std::string from_host;  // the upload's source (sourceIP)
  unsigned int from_port = 0;
  std::string to_host;    // the content manager's dotted address
  unsigned int to_port = 0;  // the created session's data port
  lock_manager_var lm;    // the caller's latch, a reference of our own
  std::string cm_host;    // host of the thread's own connection
  vfs_CMCreateOut session{};
};

// The steps of an upload, apart from how each is carried out, so that their
// order and the one release can be checked with stand-in steps.
class UploadSteps {
 public:
  virtual ~UploadSteps() = default;
  // The thread's own client object and connection; raises on failure.
  virtual void open_client() = 0;
  // copy_data; raises copy_exception.
  virtual void relay() = 0;
  // On the thread's own client object; raise VFS_proxy::VFS_proxy_exception
  // or a system exception.
  virtual void abort_session() = 0;
  virtual void close_session() = 0;
  virtual bool has_latch() = 0;
  // lock_manager::release; may raise a system exception.
  virtual void release(lock_manager_status status) = 0;
  virtual std::string handle() = 0;
};

// Runs the steps and returns the status released: lm_success only when the
// relay and the close both succeeded. Releases exactly once (when there is a
// latch), whatever the steps raise.
lock_manager_status run_upload(UploadSteps& steps);

// The upload thread: runs the steps on the record's own connection and frees
// the record.
void thr_fun_cmCreate_in(std::unique_ptr<thr_aux> record);
