// work_journal.h -- the lines of the journal of remote work: what the server
// has begun on a storage server and not finished (a target a copy writes, a
// stored file it owes a deletion), kept beside the save file so that the
// next start finishes what a stop or a crash cut short. One line a change:
// "+" an id and the piece of work when it begins, "-" the id when it ends.
// A piece of work names its server as it was: its registry name and its
// gateway's naming-service name, so that nothing owed to it is ever carried
// out on another server registered later under that name. What a failed
// copy opened on its target and has not closed yet (a content manager's
// session, a gateway's client object) is a piece of its own, owed before
// the removal of the file it names. What a copy opens on its source (its
// session, its client object) is a piece of its own too, begun before the
// transfer: a close owed on a file that stays.
#pragma once

#include "storage_server.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class WorkKind {
  write,        // a copy writes the file
  deletion,     // the file's deletion is owed
  end_session,  // a session a failed copy opened on the file
  give_back,    // a client object a failed copy got from the gateway
  close_session,  // a session a copy opened on a file that stays (its source)
  close_client,   // a client object a copy got for a file that stays
};

// Whether the piece is a removal of its file (a write or a deletion),
// rather than a close owed before it.
bool removes_file(WorkKind what);
// Whether the piece is a close owed on a file that stays: carried out on
// its own, never followed by a removal.
bool keeps_file(WorkKind what);

struct Work {
  std::uint64_t id = 0;
  WorkKind what = WorkKind::deletion;
  ServerKind kind = ServerKind::archive;
  std::string server;     // the server's name
  std::string file;       // the stored name on it
  std::string reference;  // its gateway's naming-service name then; empty
                          // in a line of the earlier form, which had none
  // A close's own: the session handle's 30 bytes, or the client object's
  // reference in its string form.
  std::string detail{};
  // A session's data port; 0 in a line of the earlier form, which had none.
  std::uint32_t port = 0;
};

// The session handle's length.
constexpr std::size_t kHandleBytes = 30;
// A handle's bytes in lower-case hex, as its journal line and trace lines
// name it.
std::string handle_hex(const std::string& bytes);

// "+ID\tWHAT\tKIND\tSERVER\tFILE\tGATEWAY\n", WHAT "write" or "delete";
// the names escaped so that none holds a tab or a line end. The earlier
// form, without GATEWAY (written still for a server whose gateway has no
// name), is read too. A close has a field more, and GATEWAY always:
// "+ID\tend-session\tVFS\tSERVER\tFILE\tGATEWAY\tHANDLE\n", the handle's 30
// bytes in 60 hex digits, or "+ID\tgive-back\tKIND\tSERVER\tFILE\tGATEWAY\tREF\n"
// with the client object's reference. A close owed on a file that stays
// has the same fields under its own word: "close-session" (a handle) and
// "close-client" (a reference), and FILE may be empty there (a client
// object got for no file). A session whose data port is known has it after
// the handle, in decimal: "...\tGATEWAY\tHANDLE\tPORT\n"; a session line
// without it (the earlier form) is read with port 0.
std::string begun_line(const Work& w);
// "-ID\n".
std::string ended_line(std::uint64_t id);

struct JournalRead {
  std::vector<Work> open;          // begun and not ended, by id
  std::uint64_t last_id = 0;       // the highest id met
  std::vector<std::string> notes;  // lines passed over, "LINE: why"
};

// The work a journal's text leaves open. A last line without its line end
// (cut by a crash as it was written) is passed over without a note.
JournalRead read_journal(std::string_view text);

// The open work of an earlier run, sorted against the catalogue loaded at
// start: one piece a stored name (the first that names it). Each names the
// gateway it is owed on.
struct EarlierWork {
  std::vector<Work> owed;          // removals to carry out now
  std::vector<Work> closes;        // owed before those removals, each before its file's
  std::vector<Work> kept;          // on servers that cannot be asked now: a later start's
  std::vector<Work> alone;         // closes owed on files that stay, to carry out now
  std::vector<std::string> notes;  // work let go, and why
};
// A name the loaded catalogue lists on its server is its record's: nothing
// is removed (a save may have landed after the copy ended well, or a new
// record holds the name again). Work on a server that is not registered,
// or whose name now stands for another gateway (the server it was owed on
// was unregistered, and another registered under its name), is let go. A
// line of the earlier form stands for the gateway registered under its
// server's name now, as the earlier version read it. An archive server
// that is invalid, or a server without a gateway, cannot be asked now; one
// whose gateway did not answer at this start is asked within the run. A
// close goes with its file's removal: owed, kept or let go with it (a
// close whose file no removal names is let go too). A close owed on a file
// that stays is sorted by its own server as a removal is, and carried out
// alone: whatever the catalogue lists there.
EarlierWork sort_earlier_work(const std::vector<Work>& open, const ServerRegistry& servers);
