// remote_deletion.cpp -- a deletion's gateway calls and the retries'
// settings.
#include "remote_deletion.h"

#include "copy_steps.h"
#include "late_answer.h"
#include "target_closes.h"
#include "server_settings.h"
#include "trace.h"

#include <chrono>
#include <cstdlib>

using namespace copy_steps;

namespace {

// What a copy left open on a file that stays: done once all of it is.
template <typename Client>
DeletionOutcome close_alone(Client& client, Deletion& d) {
  target_closes::carry_out(client, d);
  client.close();
  return d.before.empty() ? DeletionOutcome::done : DeletionOutcome::failed;
}

DeletionOutcome remove_from_archive(Deletion& d) {
  ArchiveClient client;
  if (!client.open(d.gateway, labelled("create_client"))) return DeletionOutcome::failed;
  if (d.keeps_file) return close_alone(client, d);
  target_closes::carry_out(client, d);
  trace("remove_file");
  const Labels labels = labelled("delete_file");
  DeletionOutcome outcome = DeletionOutcome::failed;
  try {
    client->delete_file(d.file.c_str());
    outcome = DeletionOutcome::done;
  } catch (const AS_proxy::AS_proxy_exception& e) {
    trace(labels.user(e.code, e.reason.in()));
    if (e.code == kArchiveNotFound && look_at_archive_file(client, d.file).written == Written::absent)
      outcome = DeletionOutcome::done;
  } catch (const CORBA::Exception& e) {
    trace(labels.system + exception_text(e));
  }
  client.close();
  if (!d.before.empty()) outcome = DeletionOutcome::failed;  // a client object still owed
  return outcome;
}

// Whether a plain "no such title" of d's file leaves it owed: a create
// answered late may make the title yet, until its late bound has passed.
bool may_be_made_yet(Deletion& d) {
  auto& until = d.before.unseen_until;
  if (!until) return false;
  if (std::chrono::steady_clock::now() < *until) {
    trace(d.file + " is not on " + d.server +
          " yet: a create answered late may make it still, so its removal waits");
    return true;
  }
  const auto late = std::chrono::duration_cast<std::chrono::seconds>(late_answer::bounds().late);
  trace(d.file + " on " + d.server + " was not seen within " + std::to_string(late.count()) +
        " s of its create answered late: nothing is left to remove");
  until.reset();
  return false;
}

DeletionOutcome remove_from_video(Deletion& d) {
  VideoClient client;
  if (!client.open(d.gateway, labelled("VFS create_client"))) return DeletionOutcome::failed;
  if (d.keeps_file) return close_alone(client, d);
  // What the copy that wrote the title left open on it would keep it busy.
  if (!target_closes::carry_out(client, d)) {
    client.close();
    return DeletionOutcome::failed;
  }
  trace("remove_file");
  const Labels labels = plain("cmDelete");
  DeletionOutcome outcome = DeletionOutcome::failed;
  try {
    client->cmDelete(d.file.c_str());
    outcome = DeletionOutcome::done;
  } catch (const VFS_proxy::VFS_proxy_exception& e) {
    trace(labels.user(static_cast<long>(e.code), e.reason.in()));
    // The content manager's answer for a title it does not hold.
    if (e.code == kNoSuchTitle && !may_be_made_yet(d)) outcome = DeletionOutcome::done;
    // Sessions it did not open are never ended to make way: the title
    // waits for them.
    if (e.code == vfs_CMSTATUS_TITLE_BUSY)
      trace(d.file + " stays on " + d.server +
            ": it is busy with sessions the server cannot prove its own, which it leaves open; "
            "its removal is tried again later");
  } catch (const CORBA::Exception& e) {
    trace(labels.system + exception_text(e));
  }
  // A title gone has no session left open on it.
  if (outcome == DeletionOutcome::done) d.before.open_sessions = false;
  client.close();
  if (!d.before.empty()) outcome = DeletionOutcome::failed;  // a client object still owed
  return outcome;
}

}  // namespace

RemoteWork::Remover once_noted(std::function<bool()> sync, RemoteWork::Remover remove) {
  return [sync = std::move(sync), remove = std::move(remove)](Deletion& d) {
    if (!sync()) return DeletionOutcome::not_started;
    return remove(d);
  };
}

DeletionOutcome remove_on_server(Deletion& d) {
  try {
    return d.kind == ServerKind::archive ? remove_from_archive(d) : remove_from_video(d);
  } catch (...) {
    // A deletion never takes its edge down; the file stays owed.
    return DeletionOutcome::failed;
  }
}

RetryLimits retry_limits_from_settings() {
  const Settings s = server_settings();
  RetryLimits out;
  out.retries = s.deletion_retries;
  out.pause = s.deletion_pause;
  return out;
}
