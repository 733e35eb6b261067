// copy_steps.cpp -- gateway steps shared by the copies and the deletions.
#include "copy_steps.h"

#include "trace.h"

#include <cstdlib>
#include <sstream>

namespace copy_steps {

std::string exception_text(const CORBA::Exception& e) {
  std::ostringstream os;
  os << e._name();
  if (const auto* s = CORBA::SystemException::_downcast(&e)) os << " minor " << s->minor();
  return os.str();
}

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
    if (end != v && *end == '\0' && n > 0 && n < 100000000) w.overall = std::chrono::seconds(n);
  }
  return w;
}

namespace {

// TRANSIENT, COMM_FAILURE and OBJECT_NOT_EXIST mean the gateway is gone;
// any other failure of the question says nothing about it.
bool gone(CORBA::Object_ptr watched) {
  try {
    return watched->_non_existent();
  } catch (const CORBA::TRANSIENT&) {
    return true;
  } catch (const CORBA::COMM_FAILURE&) {
    return true;
  } catch (const CORBA::OBJECT_NOT_EXIST&) {
    return true;
  } catch (const CORBA::Exception&) {
    return false;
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
  for (;;) {
    lock_manager_status status = lm_failed;
    if (latch->wait_for(limits.slice, status)) return status;
    if (gone(watched)) {
      trace(what + ": the gateway no longer answers");
      retire(latch);
      return lm_failed;
    }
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
