// cm_standin.h -- bed::ContentManager: the stand-in content manager (ONC RPC
// program 100243, version 1, TCP on 127.0.0.1) for one test.
//
// The constructor starts rpcbind when nothing answers on 127.0.0.1:111 (and
// stops it again in the destructor), then the cm_standin program over a
// title directory, and returns once the program is registered with rpcbind;
// it throws std::runtime_error when either does not come up. Clients reach it
// as host() ("127.0.0.1"), e.g. cmClientCreate("127.0.0.1", ...) or
// filegate's content-manager host. Only one stand-in registers per network
// namespace at a time (each test program has its own namespace).
//
//   bed::ContentManager cm;                      // defaults
//   bed::ContentManager::Options o;
//   o.capacity = 46750LL * 1000;                 // free space: 1000 units, less what is stored
//   o.fail = {"cm_session_close=1"};             // every close answers 1 ("FAILED")
//   o.fail = {"cm_title_status=9:1"};            // only the first call answers 9
//   o.delay = {"cm_status=3000"};                // cm_status answers after 3 s
//   o.reset_create_after = 1000;                 // a created session's data connection
//                                                // is reset after 1000 bytes
//   o.pause_create_after = 1000;                 // ... or read no further after 1000
//                                                // bytes, until the session ends
//   o.args = {"--status-while-written", "9"};    // a title's status answers 9 ("TITLE
//                                                // BUSY") while a session creates it
//   o.args = {"--handle-seed", "7"};             // handles from 7: a stand-in started again
//                                                // with it gives the same handles anew
//   bed::ContentManager cm2(o);
//
// Procedures are named by their client stubs without "_1" (cm_session_open,
// cm_session_create, cm_session_status, cm_session_list, cm_session_abort,
// cm_session_close, cm_session_acl_set, cm_session_acl_get, cm_title_acl_set,
// cm_title_acl_get, cm_title_list, cm_title_rename, cm_title_delete,
// cm_title_status, cm_status) or by number (1 to 15).
//
// Titles are the regular files of title_dir() (file name = title name);
// put_title() stores one directly. A created session's bytes go to a hidden
// file and become the title when the session is closed; abort drops them.
// The close keeps them only when the receive ended at the writer's end of
// data (end=eof) or nobody connected (end=none, an empty title); otherwise
// it drops them and answers 1 ("FAILED"), or 22 ("DATA FILE CREATE ERROR")
// for end=file-error. A close waits up to --close-wait milliseconds (10000;
// args = {"--close-wait", "0"} to not wait) for a writer still connected.
//
// Calls without AUTH_SYS credentials are refused with an RPC authentication
// error (too weak) and logged as
//   cm_status -> auth_error=AUTH_TOOWEAK flavor=AUTH_NONE
// The null procedure (a ping, as rpcinfo sends) answers any caller.
//
// The call log (log()) has one line per call, written after the call:
// the procedure, its decoded arguments, "->", and the answer, e.g.
//   cm_session_create name="movie" flag=80 type=1 speed=1 format="mpeg" rate=0
//     createDate={0,0} terminateDate={2147483647,999999999} info="" playsize=0
//     -> status=0 handle=4800ff...00 port=41234            (one line)
//   cm_session_close handle=4800ff...00 -> status=0
//   cm_title_delete name="nope" -> status=4
// and each call's line ends with its credential flavour (" flavor=AUTH_SYS",
// left out above).
// Handles are 60 hex digits (30 bytes); strings are quoted with \" \\ and
// \xNN escapes. The data ports add lines of their own when a connection ends:
//   data receive handle=... port=41234 bytes=5 end=eof
//   data send handle=... port=41235 bytes=5 end=eof
// where end is eof, reset (the reset option fired), peer-closed (the peer
// reset the connection), cancel (session aborted or closed first), cut (the
// close-wait ran out before the writer's end), file-error (the title's file
// could not be written or read), error, or none (no connection came).
// Numbers are decimal (flags too).
// Handles made by the stand-in hold zero bytes (the second and the last) and
// a 0xff byte, so a client that copies a handle only up to a zero byte is
// caught. The program's standard output holds a line with "registered" once
// it is registered with rpcbind.
//
// Several video hosts in one stand-in: each further host is a local address
// with its own titles, capacity, bandwidths and rules; all listen on port()
// (one registration), and each host opens its sessions' data ports on its
// own address, so `filegate -h 127.0.0.3` talks to that host.
//   bed::ContentManager::Options o;
//   bed::ContentManager::Host small;
//   small.address = "127.0.0.3";
//   small.capacity = 46750LL * 10;
//   small.fail = {"cm_status=1"};               // 127.0.0.3 only
//   o.hosts = {small};
//   bed::ContentManager cm(o);
//   cm.at("127.0.0.3").put_title("movie", bytes);
//   cm.at("127.0.0.3").wait_log("cm_title_delete name=\"movie\" -> status=0");
// The options above the list are 127.0.0.1's (fail and delay: every host's,
// where a host has no rule of its own). With more than one host, each line of
// log() starts with the host's address and a blank; at(host).log() gives
// that host's lines without it, as the one-host log reads.
#pragma once

#include "bed.h"
#include "rpc_standin.h"

#include <string>
#include <utility>
#include <vector>

namespace bed {

class ContentManager : public RpcStandin {
 public:
  // A further video host.
  struct Host {
    std::string address;              // 127.0.0.2, 127.0.0.3, ...
    std::string title_dir;            // empty: a new temporary directory
    long long capacity = -1;          // bytes; -1: as 127.0.0.1
    long long total_bandwidth = -1;   // -1: as 127.0.0.1
    long long current_bandwidth = -1;
    std::vector<std::string> fail;    // this host's own rules
    std::vector<std::string> delay;
  };

  // One host's titles and call log.
  class View {
   public:
    View(const ContentManager& cm, std::string address, std::string title_dir)
        : cm_(cm), address_(std::move(address)), title_dir_(std::move(title_dir)) {}
    const std::string& host() const { return address_; }
    const std::string& title_dir() const { return title_dir_; }
    std::string title_path(const std::string& name) const { return title_dir_ + "/" + name; }
    void put_title(const std::string& name, const std::string& bytes) const;
    bool has_title(const std::string& name) const;
    std::string title(const std::string& name) const;
    std::vector<std::string> titles() const;  // sorted, the hidden room left out
    std::string log() const;
    bool wait_log(const std::string& needle, Millis timeout = 10s) const;

   private:
    const ContentManager& cm_;
    std::string address_, title_dir_;
  };

  struct Options {
    std::string title_dir;             // empty: a new temporary directory
    long long capacity = -1;           // bytes; -1: the file system's free space
    long long total_bandwidth = -1;    // -1: the program's default (100000000)
    long long current_bandwidth = -1;  // -1: the program's default (0)
    std::vector<std::string> fail;     // "PROC=STATUS" or "PROC=STATUS:COUNT"
    std::vector<std::string> delay;    // "PROC=MILLISECONDS" or "PROC=MS:COUNT"
    std::vector<std::string> trickle;  // "PROC=MS[:COUNT]": the reply a byte every MS
    long long reset_create_after = -1;  // bytes; -1: never
    long long reset_open_after = -1;    // bytes; -1: never
    long long pause_open_after = -1;    // bytes an opened session sends, then stalls
    long long pause_create_after = -1;  // bytes a created session reads, then stops reading
    std::vector<std::string> args;      // further cm_standin options, as given
    std::vector<Host> hosts;            // besides 127.0.0.1
    // Where it runs: on a host of bed::Hosts it is that host's video server,
    // on the host's address in place of 127.0.0.1, with the host's rpcbind.
    Place place;
  };

  ContentManager();
  explicit ContentManager(Options options);

  // host(), port() (on every host), title_dir(), title_path(), put_title(),
  // log_path(), log(), wait_log(), stop(), kill() and process() are
  // RpcStandin's.
  std::vector<std::string> hosts() const;  // host() (127.0.0.1) first
  // The host by address; throws std::out_of_range for one not served.
  View at(const std::string& address) const;
  bool has_title(const std::string& name) const;
  std::string title(const std::string& name) const;  // its bytes

 private:
  std::vector<std::pair<std::string, std::string>> more_;  // address, title directory
};

}  // namespace bed
