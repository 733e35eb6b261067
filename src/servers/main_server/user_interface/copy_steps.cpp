// copy_steps.cpp -- gateway steps shared by the copies and the deletions.
#include "copy_steps.h"

#include "trace.h"

#include <cstdlib>
#include <sstream>

namespace copy_steps {

// User exceptions print their name alone; _downcast gives null for anything that is not a system
// exception, so only those add " minor " and the minor code.
std::string exception_text(const CORBA::Exception& e) {
  std::ostringstream os;
  os << e._name();
  if (const auto* s = CORBA::SystemException::_downcast(&e)) os << " minor " << s->minor();
  return os.str();
}

// The label is captured by value, so the Labels stay usable after the caller's string is gone:
// label "cmTitleStat", code 5 and reason "busy" give "Error: 5: cmTitleStat: busy".
Labels labelled(const std::string& label) {
  return Labels{[label](long code, const std::string& reason) {
                  return "Error: " + std::to_string(code) + ": " + label + ": " + reason;
                },
                "Exception during :" + label + ": "};
}

Labels plain(const std::string& op) {
  return Labels{[](long code, const std::string& reason) {
                  return "Error: " + std::to_string(code) + ": " + reason;
                },
                "Exception during " + op + ":"};
}

// Both gateway user exceptions are caught before CORBA::Exception so they are written with their
// code and reason, not as broker text; exceptions of other types pass on to the caller.
bool run(const Labels& labels, const std::function<void()>& call) {
  try {
    call();
    return true;
  } catch (const AS_proxy::AS_proxy_exception& e) {
    trace(labels.user(e.code, e.reason.in()));
  } catch (const VFS_proxy::VFS_proxy_exception& e) {
    trace(labels.user(static_cast<long>(e.code), e.reason.in()));
  } catch (const CORBA::Exception& e) {
    trace(labels.system + exception_text(e));
  }
  return false;
}

WaitLimits WaitLimits::from_environment() {
  WaitLimits w;
  if (const char* v = std::getenv("KORU_COPY_LIMIT")) {
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    // Only a whole decimal number from 1 to 99999999 with nothing after it is taken: "600" gives a
    // 600-second limit, while "600s" or "0" leave no limit.
    if (end != v && *end == '\0' && n > 0 && n < 100000000) w.overall = std::chrono::seconds(n);
  }
  return w;
}

// With a limit of 3, three silent probes give counts 1 and 2 (false), then 3 (true); a present or
// unclear probe between them resets the count to 0, and gone answers true without counting.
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
  try {
    return watched->_non_existent() ? Probe::gone : Probe::present;
  } catch (const CORBA::TIMEOUT& e) {
    why = exception_text(e);
    return Probe::silent;
  } catch (const CORBA::TRANSIENT& e) {
    why = exception_text(e);
    // A call time-out can arrive as TRANSIENT with this minor code, so it counts as silence, not
    // as a gateway that is gone.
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

void retire(lock_manager_i* latch) {
  latch->release(lm_failed);
  latch->wait();
}

lock_manager_status wait_bounded(lock_manager_i* latch, CORBA::Object_ptr watched,
                                 const WaitLimits& limits, const std::string& what) {
  const auto start = std::chrono::steady_clock::now();
  int silent = 0;
  for (;;) {
    lock_manager_status status = lm_failed;
    if (latch->wait_for(limits.slice, status)) return status;
    std::string why;
    const Probe found = probe(watched, why);
    // silent + 1 is printed because counts_as_gone has not yet added this probe to the row.
    if (found == Probe::silent)
      trace(what + ": the gateway did not answer in time (" + why + "), " +
            std::to_string(silent + 1) + " in a row");
    if (counts_as_gone(found, silent, limits.silent_probes)) {
      if (found == Probe::silent)
        trace(what + ": the gateway has not answered " + std::to_string(silent) +
              " probes in a row: counted as gone");
      else
        trace(what + ": the gateway no longer answers");
      retire(latch);
      return lm_failed;
    }
    // Checked only after a slice and a probe, so the wait can run past overall by up to one slice
    // plus one probe's call time-out.
    if (limits.overall.count() > 0 && std::chrono::steady_clock::now() - start >= limits.overall) {
      trace(what + ": no end of the transfer within the limit");
      retire(latch);
      return lm_failed;
    }
  }
}

bool holds_whole(std::optional<std::int64_t> target_bytes,
                 std::optional<std::int64_t> source_bytes, std::int32_t source_megabytes) {
  if (!target_bytes || *target_bytes < 0) return false;
  if (source_bytes) return *target_bytes == *source_bytes;
  // Without a source byte count, the target is compared in megabytes rounded down: 5,767,168 bytes
  // give 5, which matches a source of 5 megabytes.
  return *target_bytes / 1048576 == source_megabytes;
}

std::optional<std::int64_t> archive_size(ArchiveClient& client, const std::string& name) {
  std::optional<std::int64_t> out;
  run(labelled("get_file_status"), [&] {
    file_status_var st = client->get_file_status(name.c_str());
    out = static_cast<std::int64_t>(st->Size);
  });
  return out;
}

std::optional<std::int64_t> title_bytes(const vfs_CMTitleStatOut& title) {
  const vfs_CMContentDescr& cd = title.contentDescr;
  if (cd.len == 0 || cd.val.length() == 0) return std::nullopt;
  const vfs_CMSize& size = cd.val[0].size;
  if (size._d() != vfs_DISC_VAR) return std::nullopt;
  // low is read as unsigned 32 bits, so a low word with its top bit set adds its full value: high
  // 1 and low 5 give 4,294,967,301 bytes.
  return static_cast<std::int64_t>(size.var().high) * 4294967296LL +
         static_cast<std::uint32_t>(size.var().low);
}

std::optional<std::int64_t> title_size(VideoClient& client, const std::string& name) {
  std::optional<std::int64_t> out;
  run(labelled("cmTitleStat"), [&] {
    vfs_CMTitleStatOut_var title;
    client->cmTitleStat(name.c_str(), title.out());
    out = title_bytes(title.in());
  });
  return out;
}

}  // namespace copy_steps
