// AS_proxy_client_i.cpp -- the session of every operation, and the operations
// that finish within the call; the transfers' ordering halves are here too,
// their completion in transfer_threads.cpp.
#include "AS_proxy_client_i.h"

#include "ready_thread.h"
#include "request_checks.h"
#include "trace.h"
#include "transfer_threads.h"

#include <memory>

void raise_ftp_failure(int code) {
  throw AS_proxy::AS_proxy_exception(static_cast<CORBA::Short>(code), ftpStrerror(code));
}

namespace {

// The line that says what the daemon answered a refused PORT: most often
// it sends data to its client's own host only (vsftpd's port_promiscuous,
// proftpd's AllowForeignAddress), which the bad reply's text blames on the
// password. Empty for a failure that is no refusal.
std::string port_refusal(const std::string& port, int code, const std::string& reply) {
  if (code != FTP_BAD_RESPONSE || reply.empty()) return "";
  return "  The archive refused " + port + ": " + reply;
}

}  // namespace

void refuse_if(const std::string& problem) {
  if (!problem.empty()) throw AS_proxy::AS_proxy_exception(kRequestRefused, problem.c_str());
}

AS_proxy_client_i::AS_proxy_client_i(const FtpParams& params, WaitLimits limits)
    : params_(params), limits_(limits) {
  trace("AS_proxy_client_i::AS_proxy_client_i()");
  connect();
  ftpClose(control_socket);
}

void AS_proxy_client_i::connect() {
  trace("AS_proxy_client_i::connect()");
  trace("FTP Server IP: " + params_.ip);
  trace("FTP Server Directory: " + params_.dir);
  trace("FTP Username: " + params_.user);
  trace("FTP Password (len): " + std::to_string(params_.password.size()));
  control_socket.set_reply_limit(limits_.reply);
  const int r = ftpOpen(params_.ip, params_.user, params_.password,
                        static_cast<int>(params_.port), control_socket);
  if (r < 0) {
    // The code's text guesses a wrong password for every bad reply; when the
    // connection itself failed (refused, reset, timed out), its reason goes
    // first, so the operator looks at the network and not the password.
    trace_reason(control_socket.reason());
    raise_ftp_failure(r);
  }
  if (!params_.dir.empty()) {
    const std::string cwd = "CWD " + params_.dir;
    trace(cwd);
    command(cwd);
  }
  trace("AS_proxy_client_i::connect() successful: socket:" +
        std::to_string(control_socket.socket()));
}

void AS_proxy_client_i::command(const std::string& text, std::chrono::seconds extra) {
  const int r = ftpCommand(control_socket, text, control_socket.reply_limit() + extra);
  if (r < 0) fail(r);
}

void AS_proxy_client_i::send_port(const std::string& port, const std::string& failure_label) {
  std::string reply;
  const int r = ftpCommand(control_socket, port, &reply);
  if (r >= 0) return;
  const std::error_code why = control_socket.reason();
  ftpClose(control_socket);
  if (!failure_label.empty()) trace("FAILED " + failure_label + port + ", output: " + ftpStrerror(r));
  if (const std::string refusal = port_refusal(port, r, reply); !refusal.empty()) trace(refusal);
  trace_reason(why);
  raise_ftp_failure(r);
}

void AS_proxy_client_i::fail(int code) {
  trace_reason(control_socket.reason());
  ftpClose(control_socket);
  raise_ftp_failure(code);
}

AS_proxy_client::file_names* AS_proxy_client_i::get_list_of_files() {
  trace("AS_proxy_client_i::get_list_of_files()");
  connect();
  ftpServerResponse names;
  if (int r = ftpListFiles(control_socket, names); r < 0) fail(r);
  ftpClose(control_socket);
  auto result = std::make_unique<AS_proxy_client::file_names>();
  result->length(static_cast<CORBA::ULong>(names.count));
  for (int i = 0; i < names.count; ++i)
    (*result)[static_cast<CORBA::ULong>(i)] =
        CORBA::string_dup(names.lines[static_cast<std::size_t>(i)].c_str());
  trace("AS_proxy_client_i::get_list_of_files(): " + std::to_string(names.count));
  return result.release();
}

file_status* AS_proxy_client_i::get_file_status(const char* file_name) {
  trace("AS_proxy_client_i::get_file_status()");
  trace(std::string("  file name: ") + file_name);
  refuse_if(file_name_problem(file_name));
  connect();
  ftpFileAttributes attributes;
  bool unanswered = false;
  if (int r = ftpGetFileStatus(control_socket, file_name, attributes, &unanswered); r < 0) {
    // The code's text alone would blame the password.
    if (unanswered)
      trace(std::string("  ") + file_name +
            ": no listing line, MLST or SIZE reply of the archive names it: it may read "
            "the name's blanks or * ? [ ] { } ~ \\ as patterns");
    fail(r);
  }
  ftpClose(control_socket);
  auto status = std::make_unique<file_status>();
  status->Is_in_cache = static_cast<CORBA::Short>(attributes.in_cache);
  status->Size = attributes.size;
  status->Modify_date = CORBA::string_dup(attributes.date.c_str());
  return status.release();
}

void AS_proxy_client_i::delete_file(const char* file_name) {
  trace("AS_proxy_client_i::delete_file()");
  trace(std::string("  file name: ") + file_name);
  refuse_if(file_name_problem(file_name));
  connect();
  command(std::string("DELE ") + file_name);
  ftpClose(control_socket);
}

void AS_proxy_client_i::rename_file(const char* old_name, const char* new_name) {
  trace("AS_proxy_client_i::rename_file()");
  trace(std::string("  file name old: ") + old_name);
  trace(std::string("  file name new: ") + new_name);
  refuse_if(file_name_problem(old_name));
  refuse_if(file_name_problem(new_name));
  connect();
  command(std::string("RNFR ") + old_name);
  command(std::string("RNTO ") + new_name);
  ftpClose(control_socket);
}

void AS_proxy_client_i::stage_file(const char* file_name) {
  trace("AS_proxy_client_i::stage_file()");
  trace(std::string("  filename: ") + file_name);
  refuse_if(file_name_problem(file_name));
  connect();
  command(std::string("STAGE ") + file_name);
  ftpClose(control_socket);
}

void AS_proxy_client_i::stage_file_wait(const char* file_name, CORBA::UShort nsecs) {
  trace("AS_proxy_client_i::stage_file_wait()");
  trace(std::string("  filename: ") + file_name);
  trace("  nsecs: " + std::to_string(nsecs));
  refuse_if(file_name_problem(file_name));
  connect();
  // The archive may take the seconds asked for before it answers.
  command(std::string("STAGE ") + file_name + " " + std::to_string(nsecs),
          std::chrono::seconds(nsecs));
  ftpClose(control_socket);
}

namespace {

// Gives the session to a completion thread of its own: one that already
// waits for work where there is one, since creating a thread inside the
// call is what would make the caller wait. A thread that cannot be had
// leaves nothing behind: the session is closed and the caller gets an
// exception, never a latch that no one will release. After an accepted STOR
// the archive may have begun the file, so it is deleted first.
void start_completion(void (*body)(std::unique_ptr<transfer_job>), FtpConnection& session,
                      std::string file_name, lock_manager_ptr lm, std::chrono::seconds limit,
                      bool stored = false) {
  auto job = std::make_unique<transfer_job>();
  job->control_socket = std::move(session);
  job->file_name = std::move(file_name);
  job->lm = lock_manager::_duplicate(lm);
  job->transfer_limit = limit;
  if (sys::start_ready(body, job)) return;
  if (stored) ftpCommand(job->control_socket, "DELE " + job->file_name);
  ftpClose(job->control_socket);
  raise_ftp_failure(FTP_NO_MEMORY);
}

}  // namespace

void AS_proxy_client_i::retrieve_file(lock_manager_ptr lm, const char* file_name,
                                      const char* destination_IP,
                                      CORBA::UShort destination_port) {
  trace("AS_proxy_client_i::retrieve_file()");
  trace(std::string("  File name: ") + file_name);
  trace(std::string("  Destination IP: ") + destination_IP);
  trace("  Destination Port: " + std::to_string(destination_port));
  refuse_if(file_name_problem(file_name));
  refuse_if(address_problem(destination_IP, destination_port));
  connect();
  send_port(port_command(destination_IP, destination_port));
  command(std::string("RETR ") + file_name);
  start_completion(thr_fun_retrieve_file, control_socket, "", lm, limits_.transfer);
}

void AS_proxy_client_i::retrieve_file_out(lock_manager_ptr lm, const char* file_name,
                                          CORBA::String_out source_IP,
                                          CORBA::UShort& source_port) {
  trace("AS_proxy_client_i::retrieve_file_out()");
  trace(std::string("  File name: ") + file_name);
  refuse_if(file_name_problem(file_name));
  connect();
  ftpPassiveSocket passive;
  if (int r = ftpGetPassiveSocket(control_socket, passive); r < 0) fail(r);
  // The operation's name once more, on purpose: it heads the announced address.
  trace("AS_proxy_client_i::retrieve_file_out()");
  trace("  source_IP: " + passive.host + ", source_port: " + std::to_string(passive.port));
  start_completion(thr_fun_retrieve_file_out, control_socket, file_name, lm, limits_.transfer);
  // Out values are set only once nothing can raise any more.
  source_IP = CORBA::string_dup(passive.host.c_str());
  source_port = static_cast<CORBA::UShort>(passive.port);
}

void AS_proxy_client_i::store_file(lock_manager_ptr lm, const char* file_name,
                                   const char* source_IP, CORBA::UShort source_port) {
  trace("AS_proxy_client_i::store_file()");
  trace(std::string("  File name: ") + file_name);
  trace(std::string("  Source IP: ") + source_IP);
  trace("  Source Port: " + std::to_string(source_port));
  refuse_if(file_name_problem(file_name));
  refuse_if(address_problem(source_IP, source_port));
  connect();
  const std::string port = port_command(source_IP, source_port);
  send_port(port, "command1: ");
  trace("OK command1: " + port);
  // A refused STOR stored nothing, so there is no partial file to delete.
  const std::string stor = std::string("STOR ") + file_name;
  if (int r = ftpCommand(control_socket, stor); r < 0) {
    const std::error_code why = control_socket.reason();
    ftpClose(control_socket);
    trace("FAILED command2: " + stor + ", output: " + ftpStrerror(r));
    trace_reason(why);
    raise_ftp_failure(r);
  }
  trace("OK command2: " + stor);
  start_completion(thr_fun_store_file, control_socket, file_name, lm, limits_.transfer, true);
}
