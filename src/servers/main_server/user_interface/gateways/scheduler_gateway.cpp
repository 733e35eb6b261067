// scheduler_gateway.cpp -- the bandwidths from the video server's status,
// and the stored files' status as their servers state it: an archive's
// listing once a pass, a status for the files it lists.
#include "scheduler_gateway.h"

#include "gateway_binding.h"

using namespace copy_steps;

// Only the status's ok and its two bandwidth figures are carried over.
sched::Bandwidth ask_bandwidth(const std::shared_ptr<Gateway>& gateway) {
  const VideoStatus s = ask_video_status(gateway);
  sched::Bandwidth out;
  out.ok = s.ok;
  out.total = s.total_bandwidth;
  out.current = s.current_bandwidth;
  return out;
}

Holding holding_of(StoredSize size, std::int32_t megabytes) {
  // The source's exact size is not known here: the record's megabytes decide.
  switch (compare_sizes(size, StoredSize{}, megabytes)) {
    case SizeCheck::whole:
    case SizeCheck::unstated:
      return Holding::holds;
    case SizeCheck::differs:
      return Holding::other_size;
    case SizeCheck::unknown:
      break;
  }
  return Holding::unanswered;
}

namespace {

// One file's status on an archive; reachable false once the gateway failed.
Holding archive_holding(ArchiveClient& client, const StoredName& f, bool& reachable) {
  const Labels labels = labelled("get_file_status");
  try {
    file_status_var st = client->get_file_status(f.file.c_str());
    return holding_of(StoredSize::of(static_cast<std::int64_t>(st->Size)), f.megabytes);
  } catch (const AS_proxy::AS_proxy_exception& e) {
    // kArchiveNoSize is taken as a size too large to state, which holding_of then compares with
    // the record's megabytes.
    if (e.code == kArchiveNotFound) return Holding::absent;
    if (e.code == kArchiveNoSize) return holding_of(StoredSize::over_limit(), f.megabytes);
    // Other archive errors answer unanswered but leave the gateway reachable, so the remaining
    // files are still asked.
    trace(labels.user(e.code, e.reason.in()));
  } catch (const CORBA::Exception& e) {
    trace(labels.system + exception_text(e));
    // A broker exception marks the gateway unreachable, which stops the caller's loop.
    reachable = false;
  }
  return Holding::unanswered;
}

// One title's status on a video server, the same way.
Holding title_holding(VideoClient& client, const StoredName& f, bool& reachable) {
  const Labels labels = labelled("cmTitleStat");
  try {
    vfs_CMTitleStatOut_var title;
    client->cmTitleStat(f.file.c_str(), title.out());
    if (const auto bytes = title_bytes(title.in()))
      return holding_of(StoredSize::of(*bytes), f.megabytes);
    // A status with no byte count falls through to unanswered.
    trace("cmTitleStat: " + f.file + ": no size in the title's status");
  } catch (const VFS_proxy::VFS_proxy_exception& e) {
    const long code = static_cast<long>(e.code);
    if (code == kNoSuchTitle) return Holding::absent;
    trace(labels.user(code, e.reason.in()));
  } catch (const CORBA::Exception& e) {
    trace(labels.system + exception_text(e));
    reachable = false;
  }
  return Holding::unanswered;
}

// The archive's listing through the pass's client; no names when it failed.
// A broker failure other than a reply it could not take (MARSHAL, a reply
// past the message limit) is the gateway's: reachable false.
std::optional<std::unordered_set<std::string>> archive_listing(ArchiveClient& client,
                                                               bool& reachable) {
  const Labels labels = labelled("get_list_of_files");
  try {
    AS_proxy_client::file_names_var lines = client->get_list_of_files();
    std::vector<std::string> all;
    all.reserve(lines->length());
    for (CORBA::ULong i = 0; i < lines->length(); ++i) all.emplace_back(lines[i].in());
    return listed_names(all);
  } catch (const AS_proxy::AS_proxy_exception& e) {
    trace(labels.user(e.code, e.reason.in()));
  } catch (const CORBA::MARSHAL& e) {
    trace(labels.system + exception_text(e));
  } catch (const CORBA::Exception& e) {
    trace(labels.system + exception_text(e));
    reachable = false;
  }
  return std::nullopt;
}

}  // namespace

std::unordered_set<std::string> listed_names(const std::vector<std::string>& lines) {
  std::unordered_set<std::string> out;
  // Each line is trimmed as a copy: "/a/b.mpg\r\n" gives "b.mpg", a line ending in '/' gives
  // nothing and is skipped, and duplicates collapse.
  for (std::string line : lines) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    const auto slash = line.find_last_of('/');
    if (slash != std::string::npos) line.erase(0, slash + 1);
    if (!line.empty()) out.insert(std::move(line));
  }
  return out;
}

template <typename Client>
PassQuestions::Asked<Client>& PassQuestions::of(
    std::map<const Gateway*, std::unique_ptr<Asked<Client>>>& all,
    const std::shared_ptr<Gateway>& gateway, const char* create_label) {
  // operator[] adds a null entry for a gateway not yet met; the shared_ptr kept in the entry keeps
  // the Gateway alive, so the address key stays valid for the pass.
  std::unique_ptr<Asked<Client>>& a = all[gateway.get()];
  if (!a) {
    a = std::make_unique<Asked<Client>>();
    a->gateway = gateway;
    // The client is opened once per gateway per pass; if the open fails, failed stays set and
    // every later ask answers unanswered.
    a->opened = a->client.open(gateway, labelled(create_label));
    a->failed = !a->opened;
  }
  return *a;
}

std::vector<Holding> PassQuestions::ask_archive(ArchiveAsked& a,
                                                const std::vector<StoredName>& files) {
  std::vector<Holding> out(files.size(), Holding::unanswered);
  bool reachable = true;
  if (!a.failed && !a.listed) {
    // listed is set before the call, so a failed listing is not retried in the pass; names then
    // stays empty.
    a.listed = true;
    a.names = archive_listing(a.client, reachable);
  }
  for (size_t i = 0; i < files.size() && reachable; ++i) {
    // With a listing, an unlisted file is absent with no call; with a failed client and no
    // listing, nothing is asked.
    if (a.names && !a.names->count(files[i].file)) {
      out[i] = Holding::absent;
      continue;
    }
    if (!a.failed) out[i] = archive_holding(a.client, files[i], reachable);
  }
  // failed carries over to later ask calls for this gateway in the same pass.
  if (!reachable) a.failed = true;
  return out;
}

std::vector<Holding> PassQuestions::ask_video(VideoAsked& v, const std::vector<StoredName>& files) {
  std::vector<Holding> out(files.size(), Holding::unanswered);
  // A video gateway that already failed is asked nothing and answers unanswered throughout.
  bool reachable = !v.failed;
  for (size_t i = 0; i < files.size() && reachable; ++i)
    out[i] = title_holding(v.client, files[i], reachable);
  if (!reachable) v.failed = true;
  return out;
}

std::vector<Holding> PassQuestions::ask(ServerKind kind, const std::shared_ptr<Gateway>& gateway,
                                        const std::vector<StoredName>& files) {
  // An empty list returns before any client is opened.
  if (files.empty()) return {};
  if (kind == ServerKind::archive) return ask_archive(of(archives_, gateway, "create_client"), files);
  return ask_video(of(videos_, gateway, "VFS create_client"), files);
}

void PassQuestions::end() {
  // Only opened clients are closed; clearing the maps drops the listings, so the next pass lists
  // again.
  for (auto& [g, a] : archives_)
    if (a->opened) a->client.close();
  for (auto& [g, v] : videos_)
    if (v->opened) v->client.close();
  archives_.clear();
  videos_.clear();
}

std::vector<Holding> ask_holdings(ServerKind kind, const std::shared_ptr<Gateway>& gateway,
                                  const std::vector<StoredName>& files) {
  // A one-pass PassQuestions of its own, ended before it goes out of scope.
  PassQuestions q;
  std::vector<Holding> out = q.ask(kind, gateway, files);
  q.end();
  return out;
}
