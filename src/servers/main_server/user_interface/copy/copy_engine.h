// copy_engine.h -- copies of stored files into storage servers, each in a
// detached worker thread that drives the gateways and waits on a latch of
// its own. The movie data never passes through this process.
//
//   LockHold hold(st.lock);
//   auto f = std::make_unique<StoredFile>(*unique_name(*target, st.catalogue.remote_work, name));
//   f->set_associated_movie(m, m->get_admin_weight(), length);
//   CopyStart c = start_copy(st, CopyOrder{target, std::move(f), source, *m->get_description()});
//   if (c.code == 0) m->add_to_archive_list(c.record);   // or add_to_file_list
//   ...later, without the lock: c.handle->wait(); c.handle->succeeded();
//
// A copy's life, in order, and the file that holds each stage (copy_job.h
// and copy_job.cpp hold the thread's job and the steps the stages share):
//   1. start        copy_start.cpp     start_copy lists the record and starts
//                                      the thread; run_copy picks the direction
//   2. name         copy_start.cpp     claim_name: the target's server asked
//                                      whether it holds the name
//   3. source       copy_source.cpp    what the copy opens on its source, noted,
//                                      closed, or owed alone
//   4. transfer     copy_into_archive.cpp, copy_into_video.cpp: one function
//                                      per direction; copy_transfer.cpp the wait
//                                      for a report and the size check they share
//   5. end          copy_end.cpp       end_copy: the record complete or dropped,
//                                      the save, the wait until it is on disk,
//                                      and what a failed copy owes on its target;
//                                      a failed copy's last line (failure_line)
// The target's journal line begins in claim_name (begin_write, on disk before
// the transfer: noted_before_transfer) and ends in end_copy (end_write; for a
// copy that wrote nothing, end_unwritten_line has ended it on disk first).
// A close on the source has a line of its own: begun in note_source, ended in
// closed_source, or handed to the remote work in owe_source_closes.
#pragma once

#include "server_state.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// The end of one copy: done once its thread has made its last change (and
// saved); succeeded when the new record is complete.
class CopyHandle {
 public:
  bool done() const;
  bool succeeded() const;
  // Never with the server lock held.
  void wait() const;
  bool wait_for(std::chrono::milliseconds limit) const;

  void finish(bool ok);  // the copy thread's last step

 private:
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  bool done_ = false;
  bool ok_ = false;
};

struct CopyOrder {
  StorageServer* target = nullptr;
  // The new record: its name already unique on target, its movies set. It
  // joins target's list marked uploading.
  std::unique_ptr<StoredFile> record;
  // The copy to read from (on an archive or a video server), or null for an
  // upload from the sender that the description's first bitstream names.
  // It must be complete, on a server that is bound and idle or busy.
  const StoredFile* source = nullptr;
  // A private copy for the thread; only its first bitstream is moved.
  MovieDescription description;
};

struct CopyStart {
  // 0 started; -2 no room on the target video server; -3 the source cannot
  // be read (uploading, invalid, or on a server that is not usable); -1 no
  // thread could be started. Otherwise nothing is recorded and no gateway is
  // called.
  int code = 0;
  std::shared_ptr<CopyHandle> handle;
  StoredFile* record = nullptr;  // the new record, listed on the target
};

// A copy that can be read: complete, on a server that is bound and neither
// invalid nor unattached.
bool readable_copy(const StoredFile& f);

// Under the lock. Checks the source and the room on a video server (its free capacity
// counts every record, the new one included), lists the record, counts the
// source as read by one more copy, and starts the thread. The thread finds
// everything again by name and serial number after each gateway call, and
// ends with a save. Before it writes, the target's server is asked whether
// it holds the record's name: base_name is the name the unique-name rule
// made the record's from (the record's own when empty), and a name the
// server holds of its own is passed over for the rule's next one.
CopyStart start_copy(ServerState& st, CopyOrder order, const std::string& base_name = "");

// The worker threads of copies and transfers that have not ended yet; each
// worker holds one of these for its whole life. For tests that must not tear
// the state down under a worker.
class WorkerCount {
 public:
  WorkerCount();
  ~WorkerCount();
  WorkerCount(const WorkerCount&) = delete;
  WorkerCount& operator=(const WorkerCount&) = delete;
  static int running();
};

// Installs the gateway calls of the deferred deletions, the save they wait
// for and the journal's hooks, and starts the remote work's own thread (the
// retries, and the deletions an earlier run owed).
void install_remote_deletion(ServerState& st);
// The same in the two steps of a start: the calls before the state is
// loaded, the thread once the server's name is bound.
void install_remote_calls(ServerState& st);
void start_remote_work(ServerState& st);
