// AS_proxy_client_i.h -- a client object of the archive gateway: each
// operation is one FTP session of its own with the archive server.
#pragma once

#include "AS_proxy.hh"
#include "config_file.h"
#include "ftp_client.h"
#include "wait_limits.h"

class AS_proxy_client_i {
 public:
  // Copies the parameters and makes a test login (the whole session,
  // directory change included); raises AS_proxy::AS_proxy_exception when it
  // fails. Every session waits for the archive within limits.
  explicit AS_proxy_client_i(const FtpParams& params, WaitLimits limits = {});

  AS_proxy_client::file_names* get_list_of_files();
  file_status* get_file_status(const char* file_name);
  void delete_file(const char* file_name);
  void rename_file(const char* old_name, const char* new_name);
  void retrieve_file(lock_manager_ptr lm, const char* file_name, const char* destination_IP,
                     CORBA::UShort destination_port);
  void retrieve_file_out(lock_manager_ptr lm, const char* file_name,
                         CORBA::String_out source_IP, CORBA::UShort& source_port);
  void stage_file(const char* file_name);
  void stage_file_wait(const char* file_name, CORBA::UShort nsecs);
  void store_file(lock_manager_ptr lm, const char* file_name, const char* source_IP,
                  CORBA::UShort source_port);

  // Opens and prepares one FTP session in control_socket.
  void connect();

 private:
  // Sends one command of the session, its reply awaited for the reply limit
  // and extra more; on failure closes the session and raises.
  void command(const std::string& text, std::chrono::seconds extra = std::chrono::seconds(0));
  // Closes the session and raises the code with its text.
  [[noreturn]] void fail(int code);
  // Sends PORT; a refusal closes the session and raises with the daemon's
  // reply, traced as "FAILED <failure_label><PORT ...>" when a label is given.
  void send_port(const std::string& port, const std::string& failure_label = "");

  FtpConnection control_socket;
  FtpParams params_;
  WaitLimits limits_;
};

using AS_proxy_clientAS_proxy_client_i = POA_AS_proxy_client_tie<AS_proxy_client_i>;

// Raises AS_proxy::AS_proxy_exception with the code and its ftpStrerror text.
[[noreturn]] void raise_ftp_failure(int code);
// Raises AS_proxy::AS_proxy_exception for a request refused before any
// connection, when problem is not empty.
void refuse_if(const std::string& problem);
