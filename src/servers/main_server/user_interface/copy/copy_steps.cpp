// copy_steps.cpp -- gateway steps shared by the copies and the deletions.
#include "copy_steps.h"

#include "broker.h"
#include "server_settings.h"
#include "trace.h"

#include <algorithm>
#include <thread>

namespace copy_steps {

std::string exception_text(const CORBA::Exception& e) { return broker::describe(e); }

// The label sits between the code and the reason: labelled("cmTitleStat").user(5, "busy") gives
// "Error: 5: cmTitleStat: busy", and a CORBA failure's line starts with "Exception during
// :cmTitleStat: ".
Labels labelled(const std::string& label) {
  return Labels{[label](long code, const std::string& reason) {
                  return "Error: " + std::to_string(code) + ": " + label + ": " + reason;
                },
                "Exception during :" + label + ": "};
}

// The same as labelled, but the user line carries no label ("Error: 5: busy"), and op names the
// call only in the system prefix.
Labels plain(const std::string& op) {
  return Labels{[](long code, const std::string& reason) {
                  return "Error: " + std::to_string(code) + ": " + reason;
                },
                "Exception during " + op + ":"};
}

namespace {
// Per thread, so each copy thread's last failure is its own and take_failure never returns another
// copy's line; each write replaces the one before.
thread_local std::string last_failure;
}  // namespace

void write_failure(const std::string& line) {
  trace(line);
  last_failure = line;
}

// The swap leaves the stored line empty, so a second take returns empty until another failure is
// written.
std::string take_failure() {
  std::string line;
  line.swap(last_failure);
  return line;
}

// True only when call returned. Each proxy's own exception is written through labels.user and any
// other CORBA exception through labels.system, the specific ones caught before their base.
// Exceptions outside CORBA pass through to the caller.
bool run(const Labels& labels, const std::function<void()>& call) {
  try {
    call();
    return true;
  } catch (const AS_proxy::AS_proxy_exception& e) {
    write_failure(labels.user(e.code, e.reason.in()));
  } catch (const VFS_proxy::VFS_proxy_exception& e) {
    write_failure(labels.user(static_cast<long>(e.code), e.reason.in()));
  } catch (const CORBA::Exception& e) {
    write_failure(labels.system + exception_text(e));
  }
  return false;
}

namespace {

// A call whose request went out and got no answer: its time-out passed,
// or its gateway's connection ended while it waited (the gateway killed,
// say). The gateway may have carried the call out.
bool unanswered_after_sending(const CORBA::SystemException& e) {
  // A time-out is TIMEOUT, or TRANSIENT with the call-timed-out minor code; COMPLETED_NO rules out
  // only the case where the request surely did nothing, so MAYBE and YES both count.
  const bool timeout = CORBA::TIMEOUT::_downcast(&e) != nullptr ||
                       (CORBA::TRANSIENT::_downcast(&e) != nullptr &&
                        e.minor() == omni::TRANSIENT_CallTimedout);
  const bool cut = CORBA::COMM_FAILURE::_downcast(&e) != nullptr;
  return (timeout || cut) && e.completed() != CORBA::COMPLETED_NO;
}

}  // namespace

// Like run, but a system exception whose request went out unanswered gives uncertain rather than
// failed: the target may have been started.
Start run_start(const Labels& labels, const std::function<void()>& call) {
  try {
    call();
    return Start::started;
  } catch (const AS_proxy::AS_proxy_exception& e) {
    write_failure(labels.user(e.code, e.reason.in()));
  } catch (const VFS_proxy::VFS_proxy_exception& e) {
    write_failure(labels.user(static_cast<long>(e.code), e.reason.in()));
  } catch (const CORBA::SystemException& e) {
    write_failure(labels.system + exception_text(e));
    if (unanswered_after_sending(e)) return Start::uncertain;
  } catch (const CORBA::Exception& e) {
    write_failure(labels.system + exception_text(e));
  }
  return Start::failed;
}

// look is derived from stall through look_pace; the other fields keep their member defaults.
WaitLimits WaitLimits::of(std::chrono::seconds overall, std::chrono::seconds stall) {
  WaitLimits w;
  w.overall = overall;
  w.stall = stall;
  w.look = look_pace(w.stall);
  return w;
}

WaitLimits WaitLimits::from_settings() {
  const Settings s = server_settings();
  return of(s.copy_limit, s.copy_stall);
}

// An absent answer while the copy holds the title open is not believed: it becomes unclear, and
// there or unclear pass unchanged.
TargetLook held_open(TargetLook seen) {
  if (seen.written == Written::absent) seen.written = Written::unclear;
  return seen;
}

// A tenth of stall, kept within 2 s to 30 s: a 10 s stall gives 1 s, raised to 2 s; 100 s gives 10
// s; 600 s gives 60 s, cut to 30 s.
std::chrono::milliseconds look_pace(std::chrono::seconds stall) {
  constexpr std::chrono::milliseconds least{2000}, most{30000};
  const std::chrono::milliseconds tenth = std::chrono::milliseconds(stall) / 10;
  return std::max(least, std::min(most, tenth));
}

// The clock restarts when an exact size exceeds the largest seen, or when the size is too large to
// state. An unknown size on a target not absent returns false without touching the clock; an equal
// size, or an unknown one on an absent target, lets time run. For example, 100, 200, 200 restarts
// at 200, then stalls once limit has passed.
bool GrowthWatch::stalled(const TargetLook& seen, Clock::time_point now, Clock::duration limit) {
  const StoredSize& size = seen.size;
  const bool larger = size.kind == StoredSize::exact && size.bytes > largest_;
  if (size.kind == StoredSize::too_large || larger) {
    if (size.kind == StoredSize::exact) largest_ = size.bytes;
    since_ = now;
  } else if (size.kind == StoredSize::unknown && seen.written != Written::absent) {
    return false;  // no size: nothing is known of its growth
  }
  return now - since_ >= limit;
}

// Gone counts at once; present or unclear resets the run of silences; with silent_limit 3, the
// third silence in a row counts as gone.
bool counts_as_gone(Probe probe, int& silent_in_a_row, int silent_limit) {
  if (probe == Probe::gone) return true;
  if (probe != Probe::silent) {
    silent_in_a_row = 0;
    return false;
  }
  return ++silent_in_a_row >= silent_limit;
}

namespace {

// TRANSIENT, COMM_FAILURE and OBJECT_NOT_EXIST mean the gateway is gone; a
// call time-out means it did not answer in time; any other failure of the
// question says nothing about it. why gets the exception's text.
Probe probe(CORBA::Object_ptr watched, std::string& why) {
  // TIMEOUT is caught before TRANSIENT, and TRANSIENT's own call time-out is silent rather than
  // gone.
  try {
    return watched->_non_existent() ? Probe::gone : Probe::present;
  } catch (const CORBA::TIMEOUT& e) {
    why = exception_text(e);
    return Probe::silent;
  } catch (const CORBA::TRANSIENT& e) {
    why = exception_text(e);
    return e.minor() == omni::TRANSIENT_CallTimedout ? Probe::silent : Probe::gone;
  } catch (const CORBA::COMM_FAILURE& e) {
    why = exception_text(e);
    return Probe::gone;
  } catch (const CORBA::OBJECT_NOT_EXIST& e) {
    why = exception_text(e);
    return Probe::gone;
  } catch (const CORBA::Exception& e) {
    why = exception_text(e);
    return Probe::unclear;
  }
}

}  // namespace

// latch starts at null, so a create_lm that raises before setting it leaves null, which retire
// passes over.
bool new_latch(lock_manager_var& lm, lock_manager_i*& latch) {
  latch = nullptr;
  return run(labelled("create_lm"), [&] { lm = create_lm(latch); });
}

// The latch is released with lm_failed, then waited on, so the caller returns only after it has
// settled.
void retire(lock_manager_i* latch) {
  if (!latch) return;
  latch->release(lm_failed);
  latch->wait();
}

// Each round waits one slice for the report. Without one, it probes the gateway, then checks the
// overall limit, then possibly looks at the target. Each exit without a report writes a failure
// line for take_failure and retires the latch.
lock_manager_status wait_bounded(lock_manager_i* latch, CORBA::Object_ptr watched,
                                 const WaitLimits& limits, const std::string& what,
                                 const TargetSeen& look) {
  const auto start = std::chrono::steady_clock::now();
  GrowthWatch growth(start);
  auto looked = start;
  int silent = 0;
  for (;;) {
    lock_manager_status status = lm_failed;
    if (latch->wait_for(limits.slice, status)) return status;
    std::string why;
    const Probe found = probe(watched, why);
    if (found == Probe::silent)
      trace(what + ": the gateway did not answer in time (" + why + "), " +
            std::to_string(silent + 1) + " in a row");
    if (counts_as_gone(found, silent, limits.silent_probes)) {
      if (found == Probe::silent)
        write_failure(what + ": the gateway has not answered " + std::to_string(silent) +
              " probes in a row: counted as gone");
      else
        write_failure(what + ": the gateway no longer answers");
      retire(latch);
      return lm_failed;
    }
    // An overall limit of zero means no overall limit.
    if (limits.overall.count() > 0 && std::chrono::steady_clock::now() - start >= limits.overall) {
      write_failure(what + ": no end of the transfer within the limit");
      retire(latch);
      return lm_failed;
    }
    // The looks keep their own pace: each may be a session on the target.
    if (found == Probe::silent || std::chrono::steady_clock::now() - looked < limits.look) continue;
    looked = std::chrono::steady_clock::now();
    const TargetLook seen = look();
    if (growth.stalled(seen, std::chrono::steady_clock::now(), limits.stall)) {
      write_failure(what + ": the target has not grown for " + std::to_string(limits.stall.count()) +
            " s and no report came");
      retire(latch);
      return lm_failed;
    }
  }
}

// The megabyte threshold is kStatusSizeLimit in whole megabytes. A target too large to state is
// unstated (not compared) only when the source is too, by exact bytes or by megabytes; otherwise
// it differs.
SizeCheck compare_sizes(StoredSize target, StoredSize source, std::int32_t source_megabytes) {
  const bool large_record = source_megabytes >= kStatusSizeLimit / 1048576;
  switch (target.kind) {
    case StoredSize::unknown:
      return SizeCheck::unknown;
    case StoredSize::too_large:
      if (source.kind == StoredSize::exact)
        return source.bytes >= kStatusSizeLimit ? SizeCheck::unstated : SizeCheck::differs;
      return large_record ? SizeCheck::unstated : SizeCheck::differs;
    case StoredSize::exact:
      break;
  }
  // A negative byte count differs.
  if (target.bytes < 0) return SizeCheck::differs;
  if (source.kind == StoredSize::exact)
    return target.bytes == source.bytes ? SizeCheck::whole : SizeCheck::differs;
  // Without the source's exact bytes, whole megabytes are compared by integer division: 5,300,000
  // bytes is 5 MB, whole against a 5 MB record.
  return target.bytes / 1048576 == source_megabytes ? SizeCheck::whole : SizeCheck::differs;
}

// kArchiveNoSize gives over_limit; any other failure is traced, not written, and gives the default
// StoredSize.
StoredSize archive_size(ArchiveClient& client, const std::string& name) {
  const Labels labels = labelled("get_file_status");
  try {
    file_status_var st = client->get_file_status(name.c_str());
    return StoredSize::of(static_cast<std::int64_t>(st->Size));
  } catch (const AS_proxy::AS_proxy_exception& e) {
    trace(labels.user(e.code, e.reason.in()));
    if (e.code == kArchiveNoSize) return StoredSize::over_limit();
  } catch (const CORBA::Exception& e) {
    trace(labels.system + exception_text(e));
  }
  return {};
}

// failure stays empty when the answer was there or absent; only an answer telling neither fills
// it.
TargetLook look_at_archive_file(ArchiveClient& client, const std::string& name) {
  const Labels labels = labelled("get_file_status");
  TargetLook look;
  try {
    file_status_var st = client->get_file_status(name.c_str());
    look.written = Written::there;
    look.size = StoredSize::of(static_cast<std::int64_t>(st->Size));
  } catch (const AS_proxy::AS_proxy_exception& e) {
    // Too large to state is there all the same; any other failure (no
    // connection to the archive, say) tells nothing.
    if (e.code == kArchiveNoSize) {
      look.written = Written::there;
      look.size = StoredSize::over_limit();
    } else if (e.code == kArchiveNotFound) {
      look.written = Written::absent;
    } else {
      look.failure = labels.user(e.code, e.reason.in());
    }
  } catch (const CORBA::Exception& e) {
    look.failure = labels.system + exception_text(e);
  }
  return look;
}

TargetLook look_at_title(VideoClient& client, const std::string& name) {
  const Labels labels = labelled("cmTitleStat");
  TargetLook look;
  try {
    vfs_CMTitleStatOut_var title;
    client->cmTitleStat(name.c_str(), title.out());
    look.written = Written::there;
    if (const auto held = title_bytes(title.in())) look.size = StoredSize::of(*held);
  } catch (const VFS_proxy::VFS_proxy_exception& e) {
    // Only that answer says the title is not there: a busy title, say, may
    // well be the one being written.
    const long code = static_cast<long>(e.code);
    // Only kNoSuchTitle counts as absent; every other code leaves the look unclear with its
    // failure line.
    if (code == kNoSuchTitle)
      look.written = Written::absent;
    else
      look.failure = labels.user(code, e.reason.in());
  } catch (const CORBA::Exception& e) {
    look.failure = labels.system + exception_text(e);
  }
  return look;
}

namespace {

// A content manager's size, when it is a count: high * 2^32 + low, the low
// word unsigned.
std::optional<std::int64_t> count_of(const vfs_CMSize& size) {
  // A size that is not a count gives nothing. The low word is read unsigned, so high 1, low 5
  // gives 4294967301, and a low word with its top bit set adds rather than subtracts.
  if (size._d() != vfs_DISC_VAR) return std::nullopt;
  return static_cast<std::int64_t>(size.var().high) * 4294967296LL +
         static_cast<std::uint32_t>(size.var().low);
}

}  // namespace

// A playsize equal to the declared size is dropped, so look_at_created_title falls back to the
// title's own status.
std::optional<std::int64_t> session_bytes(const vfs_CMSessionStatus& session,
                                          std::optional<std::int64_t> declared) {
  const std::optional<std::int64_t> bytes = count_of(session.playsize);
  if (bytes && declared && *bytes == *declared) return std::nullopt;
  return bytes;
}

// The session's status comes first; if it raises or gives no usable count, the title is asked by
// name.
TargetLook look_at_created_title(VideoClient& client, const vfs_CMSessionHandle& handle,
                                 std::optional<std::int64_t> declared, const std::string& name) {
  try {
    vfs_CMSessionStatus_var session;
    client->cmSessionStat(handle, session.out());
    if (const auto bytes = session_bytes(session.in(), declared))
      return TargetLook{Written::there, StoredSize::of(*bytes), ""};
  } catch (const CORBA::Exception&) {
    // Its title may still tell.
  }
  return look_at_title(client, name);
}

// Only the first content description is read; an empty one gives no count.
std::optional<std::int64_t> title_bytes(const vfs_CMTitleStatOut& title) {
  const vfs_CMContentDescr& cd = title.contentDescr;
  if (cd.len == 0 || cd.val.length() == 0) return std::nullopt;
  return count_of(cd.val[0].playsize);
}

namespace {

// One question of status_after_close: whether its answer told; a failure
// written unless quiet.
bool told(VideoClient& client, const std::string& name, bool need_size, bool quiet,
          vfs_CMTitleStatOut_var& out) {
  const Labels labels = labelled("cmTitleStat");
  try {
    client->cmTitleStat(name.c_str(), out.out());
    // With need_size, an answer without a count is not told.
    return !need_size || title_bytes(out.in()).has_value();
  } catch (const VFS_proxy::VFS_proxy_exception& e) {
    if (!quiet) trace(labels.user(static_cast<long>(e.code), e.reason.in()));
  } catch (const CORBA::Exception& e) {
    if (!quiet) trace(labels.system + exception_text(e));
  }
  return false;
}

}  // namespace

// The deadline is fixed before the first question, and only that first failure is written. The
// rest are asked quietly, sleeping min(look, time left) between them: a 60 s stall with a 6 s look
// gives about ten more tries.
bool status_after_close(VideoClient& client, const std::string& name, const WaitLimits& limits,
                        bool need_size, const std::string& where, vfs_CMTitleStatOut_var& out) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + limits.stall;
  if (told(client, name, need_size, false, out)) return true;
  trace(where + " tells no size after its transfer: asked again for up to " +
        std::to_string(limits.stall.count()) + " s");
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= until) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(limits.look, until - now));
    if (told(client, name, need_size, true, out)) return true;
  }
}

// A failure is written through run; a failure or an answer with no count leaves the default
// StoredSize.
StoredSize title_size(VideoClient& client, const std::string& name) {
  StoredSize out;
  run(labelled("cmTitleStat"), [&] {
    vfs_CMTitleStatOut_var title;
    client->cmTitleStat(name.c_str(), title.out());
    if (auto bytes = title_bytes(title.in())) out = StoredSize::of(*bytes);
  });
  return out;
}

}  // namespace copy_steps
