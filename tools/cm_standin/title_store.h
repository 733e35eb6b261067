// title_store.h -- the stand-in's titles (the files of one directory) and its
// open sessions. No sockets here: each session's data port comes from a
// DataPlane, so the store runs in tests with a plane of their own.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace standin {

constexpr size_t handle_len = 30;
using Handle = std::array<unsigned char, handle_len>;

constexpr int64_t unit_bytes = 46750;  // one unit of the server status' free space

// How a data connection ended, as the call log names it (end_name).
enum class End {
  none,         // no connection came
  eof,          // the writer's end of data, or the whole title sent
  reset,        // the --reset-*-after fault fired
  peer_closed,  // the peer reset the connection, or it failed
  cancel,       // the session was aborted or closed first
  cut,          // the writer had not ended its data when the close-wait ran out
  file_error,   // the title's file could not be read or written
  error,        // waiting on the connection failed
};
const char* end_name(End end);
// A created session's close: 0 when the receive ended at the writer's end of
// data or nobody connected; 22 (DATA FILE CREATE ERROR) when the bytes could
// not be written; 1 (FAILED) for any other end. Non-zero drops the bytes.
int close_status(End received);

// One session's data port, with a thread of its own behind it.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual uint32_t port() const = 0;
  // The writer of a created session is done: a connection still waiting is
  // taken and read to its end (for a bounded time). Returns once no more
  // bytes move, with how the receive ended.
  virtual End finish() = 0;
  // Stops at once; returns once no more bytes move.
  virtual void cancel() = 0;
};

class DataPlane {
 public:
  virtual ~DataPlane() = default;
  // A port whose one connection's bytes are appended to path; null when none
  // could be made.
  virtual std::unique_ptr<Channel> receive(const Handle& handle, const std::string& path) = 0;
  // A port that delivers path's bytes from offset into one connection.
  virtual std::unique_ptr<Channel> send(const Handle& handle, const std::string& path,
                                        int64_t offset) = 0;
};

struct Time {
  int32_t sec = 0;
  int32_t nsec = 0;
};

struct AclEntry {
  std::string name;
  int32_t access = 0;     // bits 1 administer, 2 read, 4 write
  int32_t operation = 0;  // 0 add the bits, 1 remove them
};

struct CreateRequest {
  std::string name;
  int32_t flag = 0;
  int32_t type = 1;
  int16_t speed = 0;
  std::string format;
  uint32_t rate = 0;
  Time createDate, terminateDate;
  std::string info;
  int64_t playsize = 0;
};

struct OpenRequest {
  std::string name;
  int32_t flag = 0;
  int64_t offset = 0;
  int32_t type = 1;
  int16_t speed = 0;
  Time terminateDate;
  std::string info;
  int64_t playsize = 0;
};

struct SessionOut {
  Handle handle{};
  uint32_t port = 0;
};

struct SessionState {
  int32_t flag = 0;
  int64_t playsize = 0;
  uint32_t port = 0;
  std::string name;
};

struct SessionEntry {
  Handle handle{};
  std::string name;
};

struct SpeedState {
  std::string name;
  int16_t speed = 0;
  int32_t rate = 0;
  int64_t size = 0;
  int64_t playsize = 0;
};

struct TitleState {
  int32_t state = 0;  // 0 idle, 1 in use by the content manager
  Time createDate, terminateDate;
  std::string format;
  std::vector<SpeedState> speeds;
};

struct ServerState {
  uint32_t totalBandwidth = 0;
  uint32_t currentBandwidth = 0;
  uint32_t statusValue = 0;
  int64_t freeUnits = 0;
};

// A status (0 success, else the content manager's refusal) and, on 0, a value.
template <typename T>
struct Answer {
  int status = 0;
  T value{};
};

// A name that can be a file of the title directory: not empty, at most 255
// bytes, no '/', and not starting with '.' (the store's own files do).
bool valid_title_name(const std::string& name);
// Free bytes as whole units of 46,750 bytes; nothing free below zero.
int64_t free_units(int64_t free_bytes);
// A title's allocation as its status tells it in size (playsize is its
// bytes): whole blocks of block_bytes, as a disk gives them out.
constexpr int64_t block_bytes = 4096;
int64_t allocated_bytes(int64_t bytes);
// The handle of session `number`: it holds zero bytes and high bytes (so a
// client that copies only up to a zero byte, or sign-extends, is caught),
// and differs between runs through `seed`.
Handle make_handle(uint64_t number, uint64_t seed);
// Applies access-list changes (add or remove the bits of each named entry);
// entries left with no bits go. Status 3 for bits outside 7 or an operation
// other than 0 and 1, and then nothing changes.
int apply_acl(std::vector<AclEntry>& list, const std::vector<AclEntry>& changes);

class TitleStore {
 public:
  struct Config {
    std::string dir;
    int64_t capacity = -1;  // bytes; -1: the file system's free space
    uint32_t total_bandwidth = 0;
    uint32_t current_bandwidth = 0;
    uint64_t seed = 0;
    int status_while_written = 0;  // title_status of a title being created; 0: its status
  };

  // Makes the directory and its hidden room for incoming bytes (emptied);
  // throws std::runtime_error when it cannot.
  TitleStore(Config config, DataPlane& plane);
  ~TitleStore();
  TitleStore(const TitleStore&) = delete;
  TitleStore& operator=(const TitleStore&) = delete;

  Answer<SessionOut> create(const CreateRequest& request);
  Answer<SessionOut> open(const OpenRequest& request);
  Answer<SessionState> session_status(const Handle& handle) const;
  std::vector<SessionEntry> sessions() const;
  int abort(const Handle& handle);
  int close(const Handle& handle);
  int set_session_acl(const Handle& handle, const std::vector<AclEntry>& changes);
  Answer<std::vector<AclEntry>> session_acl(const Handle& handle) const;
  int set_title_acl(const std::string& name, const std::vector<AclEntry>& changes);
  Answer<std::vector<AclEntry>> title_acl(const std::string& name) const;
  std::vector<std::string> titles() const;
  int rename(const std::string& from, const std::string& to);
  int remove(const std::string& name);
  Answer<TitleState> title_status(const std::string& name) const;
  ServerState server_status() const;

  std::string path_of(const std::string& name) const { return dir_ + "/" + name; }

 private:
  struct Info {
    std::string format, info;
    int16_t speed = 1;
    uint32_t rate = 0;
    Time createDate, terminateDate{2147483647, 999999999};
  };
  struct Session {
    Handle handle{};
    bool creating = false;
    std::string name;
    int32_t flag = 0;
    int64_t playsize = 0;
    std::string incoming;  // a created session's bytes until close
    Info info;
    std::vector<AclEntry> acl;
    std::unique_ptr<Channel> channel;
    uint32_t port = 0;
  };

  Session* find(const Handle& handle);
  const Session* find(const Handle& handle) const;
  bool stored(const std::string& name) const;
  bool creating(const std::string& name) const;
  bool in_use(const std::string& name) const;
  int64_t used_bytes() const;
  Info info_of(const std::string& name) const;

  std::string dir_, incoming_dir_;
  Config config_;
  DataPlane& plane_;
  uint64_t next_ = 0;
  std::vector<Session> sessions_;  // in the order they were made
  std::map<std::string, Info> info_;
  std::map<std::string, std::vector<AclEntry>> title_acl_;
};

}  // namespace standin
