// scheduler_records.cpp -- the store over the server's records.
#include "scheduler_records.h"

#include "movie.h"
#include "scheduler_gateway.h"
#include "storage_server.h"

sched::ServerView RecordStore::view(const StorageServer& v, std::int64_t) const {
  sched::ServerView out;
  out.attached = v.status != server_status::not_attached;
  out.valid = v.status != server_status::invalid;
  out.total_capacity = v.total_capacity;
  out.free_bytes = v.current_capacity * sched::kMegabyte;
  return out;
}

sched::Bandwidth RecordStore::bandwidth(const std::string&,
                                        const std::shared_ptr<Gateway>& gateway) {
  return ask_bandwidth(gateway);
}

bool RecordStore::movie_size(const movie& m, std::int64_t& out) const {
  // A movie without a stream has no size: nothing can be placed for it.
  const MovieDescription* d = m.get_description();
  if (!d || d->streams.empty()) return false;
  out = d->streams.front().playsize.bytes();
  return true;
}
