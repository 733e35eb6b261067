// dispatch.h -- the stand-in's procedures of both versions on the protocol's
// records: the --fail and --delay rules first, then the player store or the
// title directory, then one line in the call log. No sockets: tests call it
// with records of their own.
#pragma once

#include "call_log.h"
#include "msm_prot.h"
#include "options.h"
#include "player_store.h"
#include "title_dir.h"

#include <functional>

namespace smstandin {

// The call log is the content-manager stand-in's.
using standin::CallLog;
using standin::flavor_name;
using standin::Line;
using standin::quoted;

// Results are filled with heap memory of malloc, as xdr_free expects; the
// caller frees them with xdr_free of the result's type.
class Dispatcher {
 public:
  using Sleep = std::function<void(long long ms)>;
  Dispatcher(PlayerStore& players, const TitleDir& titles, int auth, Rules& rules, CallLog& log,
             Sleep sleep)
      : players_(players), titles_(titles), auth_(auth), rules_(rules), log_(log),
        sleep_(std::move(sleep)) {}

  // Whether a call may go on: the null procedure and procedure 1 answer any
  // caller; the others need the flavour the server asks for (AUTH_SYS for
  // sys, AUTH_DH for des, any for none or a kind of no known number;
  // nothing passes for kerberos). A refusal is logged; an admitted call's
  // line ends with its version and flavour.
  bool admit(int proc, int version, int flavor);
  // Milliseconds between the bytes of this call's reply (0: at once).
  long long trickle_for(int proc) { return rules_.trickle_for(proc); }
  // The line of a trickled reply: "NAME trickled=S of=T".
  void trickled(int proc, int version, std::size_t sent, std::size_t total);

  void authtype(MsmAuthTypeReturn& out);
  void lookup(const msm_player_lookup_2_argument& in, MsmPlayerReturn& out);
  void create_1(const msm_player_create_1_argument& in, MsmPlayerReturn& out);
  void remove(const char* id, MsmReturn& out);
  void list(MsmPlayerListReturn& out);
  void set_access(const msm_player_setaccess_2_argument& in, MsmReturn& out);
  void get_access(const char* id, MsmAccessListReturn& out);
  void set_persistence(const msm_player_setpersistence_2_argument& in, MsmReturn& out);
  void get_persistence(const char* id, MsmPersistenceReturn& out);
  void set_playlist(const msm_player_setplaylist_2_argument& in, MsmReturn& out);
  void set_playlist_1(const msm_player_setplaylist_1_argument& in, MsmReturn& out);
  void get_playlist(const msm_player_getplaylist_2_argument& in, MsmPlaylistReturn& out);
  void get_playlist_1(const msm_player_getplaylist_2_argument& in, MsmPlaylistReturn_1& out);
  void set_connect(const msm_player_setconnect_2_argument& in, MsmReturn& out);
  void get_connect(const char* id, MsmConnectReturn& out);
  void play(const msm_player_play_2_argument& in, MsmReturn& out);
  void pause(const msm_player_pause_2_argument& in, MsmPauseReturn& out);
  void resume(const msm_player_resume_2_argument& in, MsmReturn& out);
  void play_status(const char* id, MsmPlayStatusReturn& out);
  void title_status(const char* name, MsmTitleReturn& out);
  void title_status_1(const char* name, MsmTitleReturn_1& out);
  void title_list(const msm_title_list_2_argument& in, MsmTitleListReturn& out);

 private:
  // Applies the rules of proc: waits, and gives the status to answer instead
  // of the work (0: do the work).
  int refused(int proc);
  // The rules of proc, then work unless they refused; the status is put on
  // line and returned.
  int answer(Line& line, int proc, int& status, const std::function<int()>& work);
  void write(Line& line);
  // Answers a lookup (or a version 1 create) whose arguments line shows.
  void look_up(Line& line, int proc, const char* name, const MsmTime& time, int option,
               MsmPlayerReturn& out);
  // The player a query names once proc's rules let it through; null, with
  // status set, when they refuse or there is no such player.
  const Player* queried(Line& line, int proc, const char* id, int& status);
  // A title's status for either version; the name and the status go on line.
  int title_info(Line& line, const char* name, TitleInfo& info);
  int store_playlist(const char* id, const MsmPlaylist& playlist);
  int load_playlist(const char* id, MsmPlaylist& playlist);

  PlayerStore& players_;
  const TitleDir& titles_;
  int auth_;
  Rules& rules_;
  CallLog& log_;
  Sleep sleep_;
  int flavor_ = -1;   // of the call being served; -1: not known (no admit)
  int version_ = 0;
};

}  // namespace smstandin
