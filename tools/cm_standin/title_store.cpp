// title_store.cpp -- titles as files, sessions, access lists and the server
// status of the stand-in content manager.
#include "title_store.h"

#include "cm_prot.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace standin {

namespace {

// The open flag bit that makes a session exclusive: open refuses a title when either the new
// request or any session already on that name carries it, so two sessions without it can share a
// title.
constexpr int32_t flag_exclusive = 4;
// Compared field by field in create; a match is replaced with std::time, so the stored nsec of
// such a createDate stays 0.
const Time now_is_zero{0, 0};

// Scrambles x's bits with an added constant, two xor-shift-and-multiply rounds and a final
// xor-shift; make_handle uses it so the handle tail depends on both the seed and the session
// number.
uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// Size as stat reports it, following links; 0 when stat fails, so open's offset check and
// title_status treat a missing file the same as an empty one.
int64_t file_size(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

// True only for an existing regular file after following links; a directory or a failed stat gives
// false, which is how stored() tells a title from anything else in the directory.
bool is_file(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

const char* end_name(End end) {
  switch (end) {
    case End::none: return "none";
    case End::eof: return "eof";
    case End::reset: return "reset";
    case End::peer_closed: return "peer-closed";
    case End::cancel: return "cancel";
    case End::cut: return "cut";
    case End::file_error: return "file-error";
    case End::error: return "error";
  }
  // Reached only for a value outside the enumerators the switch lists.
  return "error";
}

int close_status(End received) {
  switch (received) {
    // No connection counts as success: the title is kept as the empty file create made in advance.
    case End::none:
    case End::eof: return CMSTATUS_SUCCESS;
    case End::file_error: return CMSTATUS_DATA_FILE_CREATE_ERROR;
    default: return CMSTATUS_FAILED;
  }
}

// The '\0' test matters because a std::string can hold an embedded NUL that c_str() would cut the
// path at, so the name checked would differ from the file actually touched.
bool valid_title_name(const std::string& name) {
  return !name.empty() && name.size() <= 255 && name[0] != '.' &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// Integer division drops any partial unit: 100000 free bytes give 2 units (93500 bytes), and the
// negative count server_status can pass under a set capacity gives 0.
int64_t free_units(int64_t free_bytes) { return free_bytes <= 0 ? 0 : free_bytes / unit_bytes; }

int64_t allocated_bytes(int64_t bytes) {
  // Rounds up to whole blocks: 5000 bytes give (5000 + 4095) / 4096 = 2 blocks, so 8192; 4096
  // stays 4096; 0 or less gives 0.
  return bytes <= 0 ? 0 : (bytes + block_bytes - 1) / block_bytes * block_bytes;
}

Handle make_handle(uint64_t number, uint64_t seed) {
  Handle h{};
  // Bytes 0 to 2 are fixed: 'H', a zero byte and 0xFF.
  h[0] = 'H';
  h[1] = 0x00;
  h[2] = 0xFF;
  // Bytes 3 to 10 hold number big-endian, so number 1 gives seven zero bytes then 0x01, and two
  // sessions of one run never share a handle.
  for (int i = 0; i < 8; ++i) h[3 + i] = static_cast<unsigned char>(number >> (56 - 8 * i));
  // With the same number, a different seed gives a different tail.
  uint64_t r = mix(seed ^ mix(number));
  // Fills bytes 11 to 28 (18 bytes) from r, lowest byte first, and remixes r before bytes 11, 19
  // and 27 so each stretch of up to 8 bytes comes from a fresh value.
  for (size_t i = 11; i < handle_len - 1; ++i) {
    if ((i - 11) % 8 == 0) r = mix(r);
    h[i] = static_cast<unsigned char>(r >> (8 * ((i - 11) % 8)));
  }
  // The last byte, 29, is always zero.
  h[handle_len - 1] = 0x00;
  return h;
}

int apply_acl(std::vector<AclEntry>& list, const std::vector<AclEntry>& changes) {
  // Every change is checked before any is applied, so one bad entry leaves list exactly as it was.
  for (const AclEntry& c : changes)
    if ((c.access & ~7) != 0 || (c.operation != 0 && c.operation != 1)) return CMSTATUS_BAD_ARGS;
  for (const AclEntry& c : changes) {
    // Names must match exactly, and the first entry with that name is the one changed.
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const AclEntry& e) { return e.name == c.name; });
    if (it == list.end()) {
      // Removing bits from a name that is not in the list changes nothing.
      if (c.operation == 1) continue;
      // A new name starts with no bits and is appended, so entries keep the order in which their
      // names were first added.
      it = list.insert(list.end(), AclEntry{c.name, 0, 0});
    }
    // Add ORs the bits in and remove clears them: {"a", 6} with a remove of 2 becomes {"a", 4}.
    it->access = c.operation == 0 ? (it->access | c.access) : (it->access & ~c.access);
    // An entry left with 0 bits is dropped, so adding 0 bits for a new name leaves no entry. The
    // iterator is looked up afresh for each change, so an erased one is never used again.
    if (it->access == 0) list.erase(it);
  }
  return CMSTATUS_SUCCESS;
}

TitleStore::TitleStore(Config config, DataPlane& plane)
    : dir_(config.dir), incoming_dir_(config.dir + "/.incoming"), config_(config), plane_(plane) {
  std::error_code ec;
  // Any error here is ignored; the is_directory test that follows decides, and it throws when the
  // path could not be made or is not a directory.
  fs::create_directories(dir_, ec);
  if (!fs::is_directory(dir_)) throw std::runtime_error("not a directory: " + dir_);
  // Bytes of sessions from an earlier run never became titles.
  fs::remove_all(incoming_dir_, ec);
  // create_directory returns false when the directory still exists, so a remove_all that failed
  // also ends in this throw.
  if (!fs::create_directory(incoming_dir_, ec))
    throw std::runtime_error("cannot make " + incoming_dir_ + ": " + ec.message());
}

TitleStore::~TitleStore() {
  // Each channel is stopped before the sessions and their channels are destroyed; cancel returns
  // only once no more bytes move.
  for (Session& s : sessions_)
    if (s.channel) s.channel->cancel();
}

TitleStore::Session* TitleStore::find(const Handle& handle) {
  // A linear scan comparing all 30 handle bytes; handles are unique within a run because each
  // comes from a fresh number.
  for (Session& s : sessions_)
    if (s.handle == handle) return &s;
  return nullptr;
}

const TitleStore::Session* TitleStore::find(const Handle& handle) const {
  return const_cast<TitleStore*>(this)->find(handle);
}

bool TitleStore::stored(const std::string& name) const { return is_file(path_of(name)); }

bool TitleStore::creating(const std::string& name) const {
  // Counts only sessions that are writing the name, not readers.
  return std::any_of(sessions_.begin(), sessions_.end(),
                     [&](const Session& s) { return s.creating && s.name == name; });
}

bool TitleStore::in_use(const std::string& name) const {
  // True for any session on the name, whether it is reading or creating.
  return std::any_of(sessions_.begin(), sessions_.end(),
                     [&](const Session& s) { return s.name == name; });
}

TitleStore::Info TitleStore::info_of(const std::string& name) const {
  // Only titles closed by this store during this run have their request's metadata in info_.
  auto it = info_.find(name);
  if (it != info_.end()) return it->second;
  // A file put into the directory by hand: what the file system knows.
  Info info;
  struct stat st{};
  // Only createDate is filled, from the file's modification time; the other fields keep Info's
  // defaults, such as speed 1 and the largest terminateDate. A failed stat leaves {0, 0}.
  if (::stat(path_of(name).c_str(), &st) == 0) info.createDate.sec = static_cast<int32_t>(st.st_mtime);
  return info;
}

Answer<SessionOut> TitleStore::create(const CreateRequest& r) {
  if (!valid_title_name(r.name)) return {CMSTATUS_BAD_TITLE_NAME, {}};
  if (r.type != CMFILETYPE_1 && r.type != CMFILETYPE_2) return {CMSTATUS_BAD_FILE_TYPE, {}};
  // Refuses a name that is already on disk or still being written by another session, so two
  // creators never share one.
  if (stored(r.name) || creating(r.name)) return {CMSTATUS_TITLE_ALREADY_EXISTS, {}};

  Session s;
  // Numbers start at 1 and are never reused within a run, even when a later step fails, so a
  // failed create leaves a gap.
  const uint64_t number = ++next_;
  s.handle = make_handle(number, config_.seed);
  s.creating = true;
  s.name = r.name;
  s.flag = r.flag;
  s.playsize = r.playsize;
  // Incoming bytes go to a file named by the session number, e.g. number 7 writes into
  // .incoming/7, until close renames it into place.
  s.incoming = incoming_dir_ + "/" + std::to_string(number);
  // The empty file is made before the channel, so close has a file to rename even when nobody
  // connects.
  if (!std::ofstream(s.incoming, std::ios::binary | std::ios::trunc))
    return {CMSTATUS_DATA_FILE_CREATE_ERROR, {}};
  s.info.format = r.format;
  s.info.info = r.info;
  s.info.speed = r.speed;
  s.info.rate = r.rate;
  s.info.createDate = r.createDate;
  // The current time is sent as {0, 0}.
  if (r.createDate.sec == now_is_zero.sec && r.createDate.nsec == now_is_zero.nsec)
    s.info.createDate.sec = static_cast<int32_t>(std::time(nullptr));
  s.info.terminateDate = r.terminateDate;
  s.channel = plane_.receive(s.handle, s.incoming);
  if (!s.channel) {
    std::error_code ec;
    // Without a channel there is no session, and the empty incoming file is removed.
    fs::remove(s.incoming, ec);
    return {CMSTATUS_FAILED, {}};
  }
  s.port = s.channel->port();
  SessionOut out{s.handle, s.port};
  // The session is recorded only after every step has succeeded; out is built first because s is
  // moved.
  sessions_.push_back(std::move(s));
  return {CMSTATUS_SUCCESS, out};
}

Answer<SessionOut> TitleStore::open(const OpenRequest& r) {
  if (!valid_title_name(r.name)) return {CMSTATUS_BAD_TITLE_NAME, {}};
  if (r.type != CMFILETYPE_1 && r.type != CMFILETYPE_2) return {CMSTATUS_BAD_FILE_TYPE, {}};
  // A title that is still being written cannot be read.
  if (creating(r.name)) return {CMSTATUS_TITLE_BUSY, {}};
  // A name with no stored file gets the bad-name status rather than a status of its own.
  if (!stored(r.name)) return {CMSTATUS_BAD_TITLE_NAME, {}};
  // The offset may equal the size, for a session that sends nothing; for an empty title, 0 is the
  // only accepted offset.
  if (r.offset < 0 || r.offset > file_size(path_of(r.name))) return {CMSTATUS_BAD_ARGS, {}};
  // Sessions creating this name were refused above, so only reading sessions are checked here.
  for (const Session& other : sessions_)
    if (other.name == r.name && ((r.flag & flag_exclusive) || (other.flag & flag_exclusive)))
      return {CMSTATUS_TITLE_BUSY, {}};

  Session s;
  const uint64_t number = ++next_;
  s.handle = make_handle(number, config_.seed);
  s.name = r.name;
  s.flag = r.flag;
  s.playsize = r.playsize;
  // The channel reads the stored file itself, starting at offset.
  s.channel = plane_.send(s.handle, path_of(r.name), r.offset);
  if (!s.channel) return {CMSTATUS_FAILED, {}};
  s.port = s.channel->port();
  SessionOut out{s.handle, s.port};
  sessions_.push_back(std::move(s));
  return {CMSTATUS_SUCCESS, out};
}

Answer<SessionState> TitleStore::session_status(const Handle& handle) const {
  const Session* s = find(handle);
  if (!s) return {CMSTATUS_NO_SUCH_SESSION, {}};
  // With playsize 0, a created session that has received 1000 bytes reports 1000.
  SessionState st;
  st.flag = s->flag;
  st.port = s->port;
  st.name = s->name;
  // The size asked for, else the bytes the session holds so far.
  st.playsize = s->playsize > 0 ? s->playsize
                                : file_size(s->creating ? s->incoming : path_of(s->name));
  return {CMSTATUS_SUCCESS, st};
}

std::vector<SessionEntry> TitleStore::sessions() const {
  std::vector<SessionEntry> out;
  for (const Session& s : sessions_) out.push_back({s.handle, s.name});
  return out;
}

int TitleStore::abort(const Handle& handle) {
  Session* s = find(handle);
  if (!s) return CMSTATUS_NO_SUCH_SESSION;
  // Cancelled before the incoming file is removed, so nothing is still being appended to it.
  s->channel->cancel();
  if (s->creating) {
    std::error_code ec;
    fs::remove(s->incoming, ec);
  }
  // The pointer's distance from the vector's start is the session's index for erase.
  sessions_.erase(sessions_.begin() + (s - sessions_.data()));
  return CMSTATUS_SUCCESS;
}

int TitleStore::close(const Handle& handle) {
  Session* s = find(handle);
  if (!s) return CMSTATUS_NO_SUCH_SESSION;
  int status = CMSTATUS_SUCCESS;
  if (s->creating) {
    // finish waits until the receive has ended; how it ended decides whether the bytes become the
    // title.
    status = close_status(s->channel->finish());
    std::error_code ec;
    // Only a clean end is renamed into the title directory, and only then does info_ get the
    // request's metadata.
    if (status == CMSTATUS_SUCCESS) {
      fs::rename(s->incoming, path_of(s->name), ec);
      // A failed rename also becomes the create error, so the incoming bytes are removed below.
      if (ec) status = CMSTATUS_DATA_FILE_CREATE_ERROR;
    }
    // A partial title is never kept.
    if (status != CMSTATUS_SUCCESS) fs::remove(s->incoming, ec);
    else info_[s->name] = s->info;
  } else {
    // A reading session only stops sending, so its close always returns success.
    s->channel->cancel();
  }
  sessions_.erase(sessions_.begin() + (s - sessions_.data()));
  return status;
}

int TitleStore::set_session_acl(const Handle& handle, const std::vector<AclEntry>& changes) {
  Session* s = find(handle);
  if (!s) return CMSTATUS_NO_SUCH_SESSION;
  return apply_acl(s->acl, changes);
}

Answer<std::vector<AclEntry>> TitleStore::session_acl(const Handle& handle) const {
  const Session* s = find(handle);
  if (!s) return {CMSTATUS_NO_SUCH_SESSION, {}};
  return {CMSTATUS_SUCCESS, s->acl};
}

int TitleStore::set_title_acl(const std::string& name, const std::vector<AclEntry>& changes) {
  // Allowed on a title that is still being created as well as on a stored one; operator[] makes an
  // empty list for a title that has none.
  if (!valid_title_name(name) || !(stored(name) || creating(name))) return CMSTATUS_BAD_TITLE_NAME;
  return apply_acl(title_acl_[name], changes);
}

Answer<std::vector<AclEntry>> TitleStore::title_acl(const std::string& name) const {
  if (!valid_title_name(name) || !(stored(name) || creating(name)))
    return {CMSTATUS_BAD_TITLE_NAME, {}};
  auto it = title_acl_.find(name);
  // A title that was never given a list reads as an empty one, and no map entry is added.
  return {CMSTATUS_SUCCESS, it == title_acl_.end() ? std::vector<AclEntry>{} : it->second};
}

std::vector<std::string> TitleStore::titles() const {
  std::set<std::string> names;
  std::error_code ec;
  // A directory that cannot be read gives an empty scan, not an error.
  for (const fs::directory_entry& e : fs::directory_iterator(dir_, ec)) {
    const std::string name = e.path().filename().string();
    // valid_title_name drops names starting with '.', which also keeps the .incoming directory
    // out; only regular files count.
    if (valid_title_name(name) && e.is_regular_file(ec)) names.insert(name);
  }
  // Titles still being created are listed although their files sit in .incoming; the set sorts
  // names bytewise and keeps each one once.
  for (const Session& s : sessions_)
    if (s.creating) names.insert(s.name);
  return {names.begin(), names.end()};
}

int TitleStore::rename(const std::string& from, const std::string& to) {
  if (!valid_title_name(from) || !valid_title_name(to)) return CMSTATUS_BAD_TITLE_NAME;
  if (!stored(from) && !creating(from)) return CMSTATUS_BAD_TITLE_NAME;
  if (stored(to) || creating(to)) return CMSTATUS_TITLE_ALREADY_EXISTS;
  // Any session on from, reading or creating, blocks the rename, so a title being created always
  // ends here as busy.
  if (in_use(from)) return CMSTATUS_TITLE_BUSY;
  std::error_code ec;
  fs::rename(path_of(from), path_of(to), ec);
  if (ec) return CMSTATUS_FAILED;
  // The metadata and access list move with the file to its new name.
  if (auto it = info_.find(from); it != info_.end()) {
    info_[to] = it->second;
    info_.erase(from);
  }
  if (auto it = title_acl_.find(from); it != title_acl_.end()) {
    title_acl_[to] = it->second;
    title_acl_.erase(from);
  }
  return CMSTATUS_SUCCESS;
}

int TitleStore::remove(const std::string& name) {
  if (!valid_title_name(name)) return CMSTATUS_BAD_TITLE_NAME;
  // Checked before the file, so a title being created gets the busy status, not the bad-name one.
  if (in_use(name)) return CMSTATUS_TITLE_BUSY;
  if (!stored(name)) return CMSTATUS_BAD_TITLE_NAME;
  std::error_code ec;
  fs::remove(path_of(name), ec);
  if (ec) return CMSTATUS_FAILED;
  // The metadata and access list are dropped, so a later title with the same name starts without
  // them.
  info_.erase(name);
  title_acl_.erase(name);
  return CMSTATUS_SUCCESS;
}

Answer<TitleState> TitleStore::title_status(const std::string& name) const {
  if (!valid_title_name(name)) return {CMSTATUS_BAD_TITLE_NAME, {}};
  const Session* making = nullptr;
  // At most one session creates a given name, because create refuses a second one.
  for (const Session& s : sessions_)
    if (s.creating && s.name == name) making = &s;
  if (!making && !stored(name)) return {CMSTATUS_BAD_TITLE_NAME, {}};
  // As a content manager that locks a title while it is written.
  if (making && config_.status_while_written != 0) return {config_.status_while_written, {}};

  const Info info = making ? making->info : info_of(name);
  // A title in progress reports the bytes received so far.
  const int64_t size = file_size(making ? making->incoming : path_of(name));
  TitleState st;
  // 1 while any session, reading or creating, holds the title.
  st.state = in_use(name) ? 1 : 0;
  st.createDate = info.createDate;
  st.terminateDate = info.terminateDate;
  st.format = info.format;
  // A single speed entry: size is the allocation in 4096-byte blocks and playsize the exact bytes,
  // e.g. 5000 bytes report 8192 and 5000.
  st.speeds.push_back(
      {name, info.speed, static_cast<int32_t>(info.rate), allocated_bytes(size), size});
  return {CMSTATUS_SUCCESS, st};
}

int64_t TitleStore::used_bytes() const {
  int64_t used = 0;
  std::error_code ec;
  // Counts regular files in both the title directory and the incoming directory, so bytes still
  // arriving already use space; subdirectories are not counted.
  for (const std::string& dir : {dir_, incoming_dir_})
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
      if (e.is_regular_file(ec)) used += file_size(e.path().string());
  return used;
}

ServerState TitleStore::server_status() const {
  ServerState st;
  st.totalBandwidth = config_.total_bandwidth;
  st.currentBandwidth = config_.current_bandwidth;
  int64_t free_bytes = 0;
  if (config_.capacity >= 0) {
    // With a set capacity, free space is capacity minus bytes used; a result below 0 becomes 0
    // units in free_units.
    free_bytes = config_.capacity - used_bytes();
  } else {
    struct statvfs vfs{};
    // Otherwise, the space free to unprivileged users (available blocks times fragment size); a
    // failed statvfs leaves 0.
    if (::statvfs(dir_.c_str(), &vfs) == 0)
      free_bytes = static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
  }
  st.freeUnits = free_units(free_bytes);
  return st;
}

}  // namespace standin
