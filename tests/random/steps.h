// steps.h -- the steps of the randomized test of the copy path, drawn from
// a seed: the user's operations (inserts, copies, transfers, removals,
// registrations) interleaved with faults (koru_server killed, a gateway
// killed and started again under its name, a content-manager call answered
// late or refused, an archive stopped, files placed on a server before it is
// registered). Plain values only: the same seed and count give the same
// steps on every machine; the bed that carries them out is elsewhere.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace rnd {

// The servers of the bed: two archives (the emulator, vsftpd) and two video
// servers (two hosts of one content manager).
extern const std::vector<std::string> kServers;  // A1 A2 V1 V2
inline bool is_archive(const std::string& server) { return server[0] == 'A'; }

enum class Kind {
  insert,             // movie m<movie> inserted, its bytes sent by the test
  copy,               // m<movie> copied to server; the source chosen by pick
  transfer,           // the same, the source removed after the copy
  remove_copy,        // one of m<movie>'s copies removed, chosen by pick
  remove_movie,       // m<movie> removed from the catalogue
  register_server,    // server registered
  unregister_server,  // server unregistered
  place_file,         // file (size bytes from seed) put on server, not registered now
  settle,             // waits until every copy has ended
  kill_server,        // koru_server killed (-9) after pause_ms, started again
  gateway_down,       // server's gateway killed (-9): its name stays bound
  gateway_up,         // it is started again under its name (-e)
  archive_down,       // server's FTP daemon killed
  archive_up,         // it is started again
  cm_late,            // the next call of proc on server's host (every host: none)
                      // is answered after koru_server's call time-out
  cm_refused,         // the next such call is refused (1, FAILED)
};

// The names of the kinds a run may leave out: each fault's ("kill",
// "gateway", "archive", "late", "refused", "placed") and each operation's
// ("insert", "copy", "transfer", "remove", "registration").
std::string group_of(Kind kind);
extern const std::vector<std::string> kGroups;

struct Step {
  Kind kind = Kind::settle;
  int movie = -1;
  std::string server;  // cm rules: empty for every video host
  unsigned pick = 0;   // a choice made when the step runs, among what is there then
  std::string file;
  std::size_t size = 0;
  unsigned seed = 0;  // of the bytes
  std::string proc;
  int pause_ms = 0;
};

std::string text(const Step& step);
std::string movie_name(int movie);

// The steps of a run: a start (files placed on the servers, then each
// registered), count steps drawn from the seed, and an end that brings back
// every gateway and archive that is down. Kinds of the groups in left_out
// are never drawn.
std::vector<Step> make_steps(unsigned seed, int count, const std::set<std::string>& left_out);

// The suite's runs (tests/random/CMakeLists.txt names them): a run each of
// these seeds, of this many steps, unless the environment says otherwise.
std::vector<unsigned> suite_seeds();
int suite_steps();

// The run's settings, from the environment's texts (null: unset):
// KORU_RANDOM_SEED, seeds separated by commas ("fresh": one drawn by
// fresh()); KORU_RANDOM_STEPS, the steps of each run (1-1000);
// KORU_RANDOM_LEAVE_OUT, groups separated by commas.
struct Settings {
  std::vector<unsigned> seeds;
  int steps = 0;
  std::set<std::string> left_out;
  std::string error;  // empty when every setting was good
};
Settings read_settings(const char* seeds, const char* steps, const char* left_out,
                       const std::vector<unsigned>& default_seeds, int default_steps,
                       const std::function<unsigned()>& fresh);

}  // namespace rnd
