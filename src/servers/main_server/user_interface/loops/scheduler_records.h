// scheduler_records.h -- the scheduler's store over the server's own
// records: the stored-copy records on the video servers, the movies'
// descriptions, the server's remote work, and the gateways' bandwidth
// figures and what the servers say they hold.
#pragma once

#include "scheduler_gateway.h"
#include "scheduler_store.h"
#include "server_state.h"

#include <mutex>

struct StoredFile;

class RecordStore : public SchedulerStore {
 public:
  explicit RecordStore(ServerState& st) : st_(st) {}

  std::vector<CopyId> video_copies(const movie& m) const override;
  bool info(CopyId id, CopyInfo& out) const override;
  void set_priority(CopyId id, float priority, bool changed) override;
  bool lock(CopyId id, std::int64_t lock_time) override;
  bool unlock(CopyId id) override;
  std::vector<std::vector<StandIn>> stand_ins(CopyId copy) const override;
  sched::ServerView view(const StorageServer& v, std::int64_t now,
                         const std::function<bool(CopyId)>& counts) const override;
  bool movie_size(const movie& m, std::int64_t& out) const override;
  DownloadStart start_download(movie& m, StorageServer& v) override;
  void evict(CopyId id) override;
  void recalc_capacity(StorageServer& v) override;
  sched::Bandwidth bandwidth(const std::string& server,
                             const std::shared_ptr<Gateway>& gateway) override;
  std::vector<Holding> holdings(const std::vector<StandIn>& copies) override;
  void end_questions() override;

 private:
  // The record of that serial on a registered video server, or null.
  StoredFile* find(CopyId id) const;
  ServerState& st_;
  // The pass's questions, asked with the server lock let go; the scheduler's
  // thread alone asks them, the mutex keeps a cycle run from elsewhere apart.
  std::mutex questions_mutex_;
  PassQuestions questions_;
};
