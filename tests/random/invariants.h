// invariants.h -- what must hold once a randomized run has let its owed
// work finish, checked on plain values: what the user did and the test put
// on the servers (the record), against what the catalogue, the servers and
// the content manager hold at the end (what is seen).
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace rnd {

// One stored copy as the catalogue lists it.
struct Copy {
  std::string server, file;
  bool complete = false;  // neither being written nor invalid
  bool uploading = false;  // being written by a copy
};

struct Seen {
  // Every movie of the catalogue, with its copies.
  std::map<std::string, std::vector<Copy>> movies;
  // Each registered server's listing: stored name, complete or not.
  std::map<std::string, std::map<std::string, bool>> listed;
  // What each server holds, registered or not: file name and bytes.
  std::map<std::string, std::map<std::string, std::string>> files;
  // Each content-manager host's open sessions (their titles).
  std::map<std::string, std::vector<std::string>> sessions;
  // The journal's work begun and not ended.
  std::vector<std::string> open_work;
};

struct Record {
  struct Movie {
    std::string bytes;
    bool removed = false;       // the user removed it, and was told so
    bool was_complete = false;  // a complete copy of it was seen
    std::string exempt;         // why the user's own acts may have left it
                                // without a copy; empty: they did not
  };
  std::map<std::string, Movie> movies;
  // Files the system did not write: placed by the test on a server, or
  // left there by the user's unregistration of it. Server, file, bytes.
  std::map<std::string, std::map<std::string, std::string>> foreign;
  struct Call {
    std::string what;
    double seconds = 0, bound = 0;
  };
  std::vector<Call> calls;
  // Faults seen while the run went (a copy running past its bounds).
  std::vector<std::string> faults;
};

// Every way in which seen breaks what the record says must hold:
// - every copy listed complete holds its movie's bytes;
// - every file on a server is listed there, or is foreign with its own
//   bytes; every foreign file is still there with them;
// - nothing is listed that its server does not hold, and nothing is still
//   being written;
// - no content-manager session is open, no owed work left;
// - every movie the user did not remove is in the catalogue, and has a
//   complete copy once one was seen, unless the user's acts took its
//   copies; no movie the user removed is listed;
// - every call returned within its bound.
std::vector<std::string> violations(const Record& record, const Seen& seen);

// The bound of a call to koru_server, in seconds, from the README's waits:
// each call to a gateway or the naming service it may make waits at most
// KORU_CALL_TIMEOUT (call_timeout); slack covers the rest on a loaded
// machine (the lock, a save's fsync). copies: those of the movie a removal
// drops.
double call_bound(const std::string& operation, int copies, double call_timeout, double slack);

}  // namespace rnd
