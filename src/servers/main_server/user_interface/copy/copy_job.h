// copy_job.h -- what one copy's thread owns, shared by the files of its
// stages (copy_engine.h has their map), and the steps one stage calls in
// another. Internal to the copy engine.
#pragma once

#include "copy_engine.h"
#include "copy_steps.h"
#include "target_closes.h"
#include "trace.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace copy_life {

using copy_steps::ArchiveClient;
using copy_steps::GatewayClient;
using copy_steps::Labels;
using copy_steps::Start;
using copy_steps::StoredSize;
using copy_steps::TargetLook;
using copy_steps::TargetSeen;
using copy_steps::VideoClient;
using copy_steps::WaitLimits;

enum class Direction {
  sender_to_archive,
  video_to_archive,
  archive_to_archive,
  sender_to_video,
  archive_to_video,
  video_to_video
};

// What the thread owns: serial numbers to find things again by (the
// servers' registrations, the records), names for the traces, duplicates of
// the gateway references, a private description.
struct Job {
  ServerState* st = nullptr;
  Direction direction = Direction::sender_to_archive;
  ServerKind target_kind = ServerKind::archive;
  std::string target;
  std::string movie;  // the name of the record's first movie, for the failure's line
  std::uint64_t target_server = 0;  // its registration serial
  std::uint64_t target_file = 0;
  std::string target_name;
  std::string base;  // what the unique-name rule made target_name from
  std::shared_ptr<Gateway> target_gateway;
  bool has_source = false;
  ServerKind source_kind = ServerKind::archive;
  std::string source;
  std::uint64_t source_server = 0;  // its registration serial
  std::uint64_t source_file = 0;
  std::string source_name;  // the source record's own stored name
  std::shared_ptr<Gateway> source_gateway;
  std::int32_t source_length = 0;            // the source record's megabytes
  StoredSize source_size;                    // its stored size, asked at the start
  MovieDescription description;
  std::shared_ptr<CopyHandle> handle;
  WaitLimits limits;
  // The deletions on the target queued before this copy: the room they free
  // is counted for it, so they are carried out before it asks for room.
  std::vector<std::uint64_t> room_tickets;
  // The gateway clients, held here so that every path gives back those
  // still open, a step that raised included.
  ArchiveClient archive_source, archive_target;
  VideoClient video_source, video_target;
  bool wrote = false;        // the transfer into the target started
  bool store_failed = false; // an archive's store (after its start checks) failed
  bool dropped = false;      // the failed copy's target record is gone (drop_target)
  // The target's name in the journal while this copy may write it: begun
  // once its server said it holds nothing there (0 until then).
  std::uint64_t write = 0;
  bool line_ended = false;    // it wrote nothing, and ended that line itself
  bool line_on_disk = false;  // ... and the end is on disk
  // What a failed copy opened on its target and could not close: owed with
  // the removal of what it wrote, and ended before it.
  OwedCloses owed;
  // What this copy opened on its source (its client object, its session),
  // noted in the journal before the transfer: each is here until it is
  // closed, and what is left at the copy's end is owed alone (the file
  // stays).
  OwedCloses source_owed;
  // The sessions it holds open, for as long as it holds them.
  target_closes::HeldSession source_session, target_session;
  // What made the copy fail, named by the line that ends it (the first
  // cause set stays).
  std::string cause;
  WorkerCount counted;
};

// --- copy_job.cpp: the job's things found again, checks before a transfer
Labels two_gateway_labels(const std::string& user_label);
StorageServer* server_again(ServerState& st, ServerKind kind, std::uint64_t serial);
StorageServer* target_again(Job& j);
StoredFile* source_again(Job& j);
StorageServer* target_left(Job& j);
void mark_busy(Job& j);
bool source_present(Job& j, const char* missing);
bool target_usable(Job& j);
// A step decided the copy's failure: its cause is the failure line the step
// wrote (take_failure), or otherwise when it wrote none.
void step_failed(Job& j, const std::string& otherwise);
// A failure the copy found itself: its line written, and its cause.
void fail(Job& j, const std::string& line);
// The same, for a failure that writes no line of its own.
void failed_because(Job& j, const std::string& cause);

// --- copy_start.cpp: the name question, where the journal line begins
// What the target's server says of one name: there, absent, or nothing
// clear (with the failure's line).
using NameQuestion = std::function<TargetLook(const std::string& name)>;
NameQuestion on_archive(ArchiveClient& client);
NameQuestion on_video(VideoClient& client);
bool noted_before_transfer(Job& j);
bool claim_name(Job& j, const NameQuestion& ask);

// --- copy_source.cpp: what a copy opens on its source
void note_source(Job& j, Close c);
void note_source_session(Job& j, const vfs_CMOpenOut& opened);
bool sync_before_transfer(Job& j);
void closed_source(Job& j, Close::What what, const std::string& token);
void close_source_session(Job& j, VideoClient& client, const vfs_CMSessionHandle& handle);
void owe_source_closes(Job& j);
bool open_source(Job& j, VideoClient& client, vfs_CMOpenOut& opened, const Labels& labels);

// --- copy_transfer.cpp: the wait for a report, the size check
bool whole(Job& j, StoredSize target);
void owe_made_late(Job& j);
lock_manager_status await_report(Job& j, Start start, lock_manager_i* latch,
                                 CORBA::Object_ptr watched, const std::string& what,
                                 const TargetSeen& look, bool held = false);

// --- copy_into_archive.cpp, copy_into_video.cpp: the directions
void sender_to_archive(Job& j);
void video_to_archive(Job& j);
void archive_to_archive(Job& j);
void sender_to_video(Job& j);
void archive_to_video(Job& j);
void video_to_video(Job& j);

// --- copy_end.cpp: the end, its save, what it owes
void drop_target_locked(Job& j);
void end_unwritten_line(Job& j);
void drop_target(Job& j);
void end_copy(Job& j, bool ok, bool clear_all);
// "The copy of movie M from S to T failed: C", S a registered server or the
// outside sender of an upload.
std::string failure_line(const Job& j);

template <typename Entry>
void note_source_client(Job& j, GatewayClient<Entry>& c) {
  if (!CORBA::is_nil(c.client))
    note_source(j, Close{Close::client, target_closes::reference_of(c.client.in()), 0});
}

// The source's client given back, or owed when its gateway did not answer.
template <typename Entry>
void give_back_source(Job& j, GatewayClient<Entry>& client) {
  if (CORBA::is_nil(client.client)) return;
  const std::string reference = target_closes::reference_of(client.client.in());
  if (!target_closes::give_back(client)) closed_source(j, Close::client, reference);
}

// The target's client given back. A failed copy whose gateway did not
// answer owes it with the removal of what it wrote (alone, when it wrote
// nothing); a copy that succeeded owes it alone.
template <typename Entry>
void give_back_target(Job& j, GatewayClient<Entry>& client, bool ok) {
  if (ok) return target_closes::give_back_or_owe(client, j.target_gateway);
  if (auto owed = target_closes::give_back(client)) j.owed.closes.push_back(*owed);
}

}  // namespace copy_life
