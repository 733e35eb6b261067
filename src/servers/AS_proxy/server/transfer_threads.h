// transfer_threads.h -- the completion threads of the transfers: each waits for
// the archive server's end-of-transfer reply, closes the session and
// releases the caller's latch once.
#pragma once

#include "ftp_client.h"
#include "lock_manager.hh"

#include <chrono>
#include <memory>
#include <string>
#include <system_error>

// What a completion thread owns and frees.
struct transfer_job {
  FtpConnection control_socket;  // the transfer's session, closed by the thread
  std::string file_name;         // empty for retrieve_file
  lock_manager_var lm;           // the thread's own reference; may be nil
  std::chrono::milliseconds transfer_limit{std::chrono::hours(24)};  // for the last reply
};

// The line that gives the system's reason for a session's failure (a
// refused connect, a reset, a reply that did not come in time), when it had
// one: taken before the session is closed, written after its failure line.
void trace_reason(std::error_code why);

void thr_fun_retrieve_file(std::unique_ptr<transfer_job> job);
void thr_fun_retrieve_file_out(std::unique_ptr<transfer_job> job);
void thr_fun_store_file(std::unique_ptr<transfer_job> job);
