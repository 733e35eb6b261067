// storage_server.h -- the records of registered storage servers (archive
// servers and video servers) and the two registries that hold them.
#pragma once

#include "stored_file.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

enum class ServerKind { archive, video };

// A server's state: one value, not a set of bits.
namespace server_status {
constexpr int idle = 0, not_attached = 1, invalid = 2, busy = 4;
}

// The gateway's object reference; defined by the broker edge, so that the
// model stays free of the broker.
struct Gateway;

// A registration serial no other server record of this process has had.
std::uint64_t new_server_serial();

struct StorageServer {
  // The registration this record stands for: work carried on after an
  // unlocked section finds its server by it, never by a name that may stand
  // for another registration since.
  const std::uint64_t serial = new_server_serial();
  ServerKind kind = ServerKind::archive;
  std::string name;
  std::string reference;  // the gateway's naming-service name, as typed
  int status = server_status::not_attached;
  std::int64_t total_capacity = 0;    // megabytes, video servers only
  std::int64_t current_capacity = 0;  // megabytes, video servers only
  // Null when there is nothing to find the gateway by; a gateway known by
  // its name alone (no object yet) when it did not answer at the start.
  std::shared_ptr<Gateway> gateway;
  // Loaded while its gateway did not answer: invalid until the gateway is
  // found under its name within the run.
  bool awaiting_gateway = false;
  // The records of the copies held here, in the order they were added;
  // changed through add_file, take_file, rename_file and clear_files only,
  // which keep the index by name.
  std::vector<std::unique_ptr<StoredFile>> files;

  // Appends the record and points it back at this server (a video server
  // marks it as one of its own for the trace of its end).
  StoredFile* add_file(std::unique_ptr<StoredFile> f);
  // Takes that record (by identity) out of the list and detaches it; null
  // when it is not listed here.
  std::unique_ptr<StoredFile> take_file(const StoredFile* f);
  // Gives that record (by identity) another stored name, in the index too.
  void rename_file(StoredFile* f, const std::string& new_name);
  // The first record of that stored name, or null.
  StoredFile* find_file(const std::string& file_name) const;
  StoredFile* find_serial(std::uint64_t file_serial) const;
  bool holds(const std::string& file_name) const { return find_file(file_name) != nullptr; }
  // Video servers: current = total - the sum of the lengths (64-bit); returns
  // the sum.
  std::int64_t calculate_capacity();
  // Lets every record go (the caller has detached them).
  void clear_files();

 private:
  // Name -> its records in list order, so that a lookup by name does not
  // walk a list of many thousand copies (a load looks up every copy).
  std::unordered_map<std::string, std::vector<StoredFile*>> by_name_;
  // Serial -> record: the scheduler finds each copy again by its serial.
  std::unordered_map<std::uint64_t, StoredFile*> by_serial_;
};

// The status a client sees: 0, 1 and 4 as they are, anything else invalid.
int reported_status(int status);

// The capacity a client sees: the low 32 bits of the 64-bit value.
std::int32_t reported_capacity(std::int64_t megabytes);

// The free space a gateway reports, joined from its two words (the low one
// unsigned), in megabytes.
std::int64_t joined_free_space(std::int32_t high, std::int32_t low);

// A registration's maximum disk space applied to the capacity the server
// reported: false when the maximum is above it (compared as signed 64-bit).
bool apply_maximum(std::int64_t maximum, StorageServer& server);

struct ServerRegistry {
  std::vector<std::unique_ptr<StorageServer>> archives;  // registration order
  std::vector<std::unique_ptr<StorageServer>> videos;

  std::vector<std::unique_ptr<StorageServer>>& list(ServerKind kind) {
    return kind == ServerKind::archive ? archives : videos;
  }
  const std::vector<std::unique_ptr<StorageServer>>& list(ServerKind kind) const {
    return kind == ServerKind::archive ? archives : videos;
  }
  // The first server of that name in the kind's registry, or null.
  StorageServer* find(ServerKind kind, const std::string& name) const;
  // The server of that registration serial, while it is registered; null
  // once it has left the registry.
  StorageServer* find_by_serial(ServerKind kind, std::uint64_t serial) const;
  // Takes the first server of that name out of its registry; null if none.
  std::unique_ptr<StorageServer> take(ServerKind kind, const std::string& name);
  // The server (of either kind) of that name, archives first, or null.
  StorageServer* find_any(const std::string& name) const;
};
