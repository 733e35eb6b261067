// scheduler_gateway.cpp -- the bandwidths from the video server's status,
// and the stored files' status as their servers state it.
#include "scheduler_gateway.h"

#include "gateway_binding.h"

using namespace copy_steps;

// The figures come from one video status exchange: ok is copied as it stands, and total and
// current are copied whatever ok says, so a caller must check ok before trusting them.
sched::Bandwidth ask_bandwidth(const std::shared_ptr<Gateway>& gateway) {
  const VideoStatus s = ask_video_status(gateway);
  sched::Bandwidth out;
  out.ok = s.ok;
  out.total = s.total_bandwidth;
  out.current = s.current_bandwidth;
  return out;
}

// The source's size is passed as an empty StoredSize, so only megabytes judge the stated size. A
// matching or unstated size counts as held, a differing one as another size, and unknown falls out
// of the switch to unanswered.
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
    // Only this code makes a file absent. A size the archive cannot state is judged as over the
    // limit, so it holds only for large records.
    if (e.code == kArchiveNotFound) return Holding::absent;
    if (e.code == kArchiveNoSize) return holding_of(StoredSize::over_limit(), f.megabytes);
    trace(labels.user(e.code, e.reason.in()));
  } catch (const CORBA::Exception& e) {
    trace(labels.system + exception_text(e));
    // A broker failure clears reachable, which stops ask_each before the next file; a proxy
    // exception loses only this file and the loop goes on.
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
    // A status without a size is answered unanswered, but the gateway stays reachable.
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

// Every slot starts unanswered, so a failed open answers each file unanswered, and files after a
// broker failure keep that value. The client is closed only on the path where open succeeded.
template <typename Client, typename Ask>
std::vector<Holding> ask_each(const std::shared_ptr<Gateway>& gateway, const Labels& open_labels,
                              const std::vector<StoredName>& files, Ask ask) {
  std::vector<Holding> out(files.size(), Holding::unanswered);
  Client client;
  if (!client.open(gateway, open_labels)) return out;
  bool reachable = true;
  for (size_t i = 0; i < files.size() && reachable; ++i) out[i] = ask(client, files[i], reachable);
  client.close();
  return out;
}

}  // namespace

std::vector<Holding> ask_holdings(ServerKind kind, const std::shared_ptr<Gateway>& gateway,
                                  const std::vector<StoredName>& files) {
  // No files: no client is opened and no gateway call is made.
  if (files.empty()) return {};
  if (kind == ServerKind::archive)
    return ask_each<ArchiveClient>(gateway, labelled("create_client"), files, archive_holding);
  return ask_each<VideoClient>(gateway, labelled("VFS create_client"), files, title_holding);
}
