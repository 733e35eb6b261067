// sm_standin.h -- bed::StreamManager: the stand-in stream manager (ONC RPC
// program 100236, versions 2 and 1, TCP on 127.0.0.1) for one test.
//
// The constructor starts rpcbind when nothing answers on 127.0.0.1:111 (and
// stops it again in the destructor), then the sm_standin program over a
// title directory, and returns once the program is registered with rpcbind;
// it throws std::runtime_error when either does not come up. Clients reach it
// as host() ("127.0.0.1"), e.g. playgateOpen("127.0.0.1", ...). Only one
// stand-in registers per network namespace at a time (each test program has
// its own namespace).
//
//   bed::StreamManager sm;                       // versions 2 and 1, AUTH_SYS
//   bed::StreamManager::Options o;
//   o.versions = "1";                            // a version 1 server only
//   o.auth = "none";                             // none, sys, des, kerberos or a number
//   o.fail = {"msm_player_delete=7"};            // every delete answers 7 ("NO SUCH PLAYER")
//   o.fail = {"msm_player_list=1:1"};            // only the first list answers 1
//   o.delay = {"msm_player_list=3000"};          // the list answers after 3 s
//   o.garble = {"msm_player_list=count"};        // a reply that cannot be decoded:
//                                                // short, count, info or arm
//   o.players = 1000;                            // player-0 ... player-999 from the start
//   bed::StreamManager sm2(o);
//
// Procedures are named by their version 2 client stubs without "_2"
// (msm_server_authtype, msm_player_lookup, msm_player_delete, msm_player_list,
// msm_player_setaccess, msm_player_getaccess, msm_player_setpersistence,
// msm_player_getpersistence, msm_player_setplaylist, msm_player_getplaylist,
// msm_player_setconnect, msm_player_getconnect, msm_player_play,
// msm_player_pause, msm_player_resume, msm_player_getplaystatus,
// msm_title_getstatus, msm_title_list; msm_player_create is 2 of version 1)
// or by number (1 to 18).
//
// Players: a lookup finds by the name the player was made with (its play
// status's info); ids are 12 bytes with a zero byte inside (the sixth) and
// 0xff last. Access lists add and remove bits per name. Playing needs a
// connection with a destination (else 12); pause needs a playing player
// (else 13) and answers where it paused; resume needs a paused one (else 12).
// Titles are the regular files of title_dir() (put_title()), 1.5 Mbit/s, so
// 187500 bytes play one second; the title list gives the names after its
// start name, in byte order.
//
// Procedure 1 (and the null procedure) answers anyone; every other call
// needs the flavour procedure 1 names (none: any), else it gets an RPC
// authentication error (too weak), logged as
//   msm_player_list -> auth_error=AUTH_TOOWEAK version=2 flavor=AUTH_NONE
//
// The call log (log()) has one line per call, written after the call: the
// procedure, its arguments, "->", the answer, then the version and the
// credential flavour, e.g.
//   msm_player_lookup name="a" time={0,0} option=1 -> status=0
//     player=50000000010080c1e3f9ffff version=2 flavor=AUTH_SYS   (one line)
//   msm_player_delete player=5000...ff -> status=7 version=1 flavor=AUTH_SYS
// Ids are 24 hex digits; strings are quoted with \" \\ and \xNN escapes.
// The program's standard output starts with one line holding "registered"
// once it is registered with rpcbind.
#pragma once

#include "bed.h"
#include "rpc_standin.h"

#include <string>
#include <vector>

namespace bed {

class StreamManager : public RpcStandin {
 public:
  struct Options {
    std::string title_dir;            // empty: a new temporary directory
    std::string versions;             // empty: "2,1"
    std::string auth;                 // empty: "sys"
    std::vector<std::string> fail;    // "PROC=STATUS" or "PROC=STATUS:COUNT"
    std::vector<std::string> delay;   // "PROC=MILLISECONDS" or "PROC=MS:COUNT"
    std::vector<std::string> trickle; // "PROC=MS[:COUNT]": the reply a byte every MS
    std::vector<std::string> garble;  // "PROC=KIND"
    long long players = 0;
    std::vector<std::string> args;    // further sm_standin options, as given
  };

  StreamManager();
  explicit StreamManager(Options options);
  // host(), port(), title_dir(), put_title(), log_path(), log(), wait_log(),
  // stop(), kill() and process() are RpcStandin's.
};

}  // namespace bed
