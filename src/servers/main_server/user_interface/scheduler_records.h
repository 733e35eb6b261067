// scheduler_records.h -- the scheduler's store over the server's own
// records. Video-server copies are not kept by this server yet, so every
// movie has none: placements find nothing to download from.
#pragma once

#include "scheduler_store.h"

class RecordStore : public SchedulerStore {
 public:
  std::vector<CopyId> video_copies(const movie&) const override { return {}; }
  bool info(CopyId, CopyInfo&) const override { return false; }
  void set_priority(CopyId, float, bool) override {}
  bool lock(CopyId, std::int64_t) override { return false; }
  bool unlock(CopyId) override { return false; }
  sched::ServerView view(const StorageServer& v, std::int64_t now) const override;
  bool movie_size(const movie& m, std::int64_t& out) const override;
  DownloadStart start_download(movie&, StorageServer&) override {
    return DownloadStart::no_archive;
  }
  void evict(CopyId) override {}
  void recalc_capacity(StorageServer&) override {}
  sched::Bandwidth bandwidth(const std::string& server,
                             const std::shared_ptr<Gateway>& gateway) override;
};
