// remote_deletion.cpp -- a deletion's gateway calls and the retries'
// settings.
#include "remote_deletion.h"

#include "copy_steps.h"
#include "seconds_setting.h"
#include "trace.h"

#include <cstdlib>

using namespace copy_steps;

namespace {

// The sessions a stopped run left open on a title it owed the removal of
// (its copy's reading or writing one), which would keep the title busy for
// as long as the gateway runs: nothing of this run can have opened them.
void abort_sessions_on(VideoClient& client, const std::string& title) {
  vfs_CMSessionList_var sessions;
  if (!run(labelled("cmSessionList"), [&] { client->cmSessionList(sessions.out()); })) return;
  for (CORBA::ULong k = 0; k < sessions->val.length(); ++k) {
    if (title != sessions->val[k].name.in()) continue;
    trace("cmSessionAbort: a session left open on " + title + " when the server stopped");
    run(labelled("cmSessionAbort"), [&] { client->cmSessionAbort(sessions->val[k].handle); });
  }
}

DeletionOutcome remove_from_archive(const Deletion& d) {
  ArchiveClient client;
  if (!client.open(d.gateway, labelled("create_client"))) return DeletionOutcome::failed;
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
  return outcome;
}

DeletionOutcome remove_from_video(const Deletion& d) {
  VideoClient client;
  if (!client.open(d.gateway, labelled("VFS create_client"))) return DeletionOutcome::failed;
  if (d.earlier_run) abort_sessions_on(client, d.file);
  trace("remove_file");
  const Labels labels = plain("cmDelete");
  DeletionOutcome outcome = DeletionOutcome::failed;
  try {
    client->cmDelete(d.file.c_str());
    outcome = DeletionOutcome::done;
  } catch (const VFS_proxy::VFS_proxy_exception& e) {
    trace(labels.user(static_cast<long>(e.code), e.reason.in()));
    // The content manager's answer for a title it does not hold.
    if (e.code == kNoSuchTitle) outcome = DeletionOutcome::done;
  } catch (const CORBA::Exception& e) {
    trace(labels.system + exception_text(e));
  }
  client.close();
  return outcome;
}

// A whole number least-most from text, digits only; a bad one keeps
// fallback, with the warning in the form every setting uses.
int read_count(const char* name, const char* text, int least, int most, int fallback,
               std::vector<std::string>& warnings) {
  if (!text) return fallback;
  long value = 0;
  bool good = *text != '\0';
  for (const char* p = text; good && *p; ++p) {
    good = *p >= '0' && *p <= '9' && value <= most;
    value = value * 10 + (*p - '0');
  }
  if (good && value >= least && value <= most) return static_cast<int>(value);
  warnings.push_back(std::string(name) + " " + text + " is no whole number " +
                     std::to_string(least) + "-" + std::to_string(most) + ": using " +
                     std::to_string(fallback));
  return fallback;
}

constexpr SecondsSetting kDeletionPause{"KORU_DELETION_PAUSE", std::chrono::seconds(30),
                                        std::chrono::seconds(3600)};
constexpr int kDefaultRetries = 6, kMostRetries = 20;

}  // namespace

DeletionOutcome remove_on_server(const Deletion& d) {
  try {
    return d.kind == ServerKind::archive ? remove_from_archive(d) : remove_from_video(d);
  } catch (...) {
    // A deletion never takes its edge down; the file stays owed.
    return DeletionOutcome::failed;
  }
}

RetryLimits read_retry_limits(const char* retries, const char* pause,
                              std::vector<std::string>& warnings) {
  RetryLimits out;
  out.retries =
      read_count("KORU_DELETION_RETRIES", retries, 0, kMostRetries, kDefaultRetries, warnings);
  std::string warning;
  out.pause = read_seconds(kDeletionPause, pause, warning);
  if (!warning.empty()) warnings.push_back(warning);
  return out;
}

RetryLimits retry_limits_from_environment() {
  std::vector<std::string> warnings;
  const RetryLimits out = read_retry_limits(std::getenv("KORU_DELETION_RETRIES"),
                                            std::getenv("KORU_DELETION_PAUSE"), warnings);
  for (const auto& w : warnings) trace(w);
  return out;
}
