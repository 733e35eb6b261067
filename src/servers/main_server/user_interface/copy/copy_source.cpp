// copy_source.cpp -- what a copy opens on its source (its client object, its
// session on a title): noted in the journal before the transfer, closed
// after it, and what it could not close owed alone, the file kept.
#include "copy_job.h"

#include "late_answer.h"
#include "server_state.h"

#include <algorithm>
#include <cstdio>

using namespace copy_steps;

namespace copy_life {

namespace {

vfs_CMOpenIn open_in(const Job& j) {
  const StreamDescription& b = j.description.streams.front();
  vfs_CMOpenIn in;
  in.name = j.source_name.c_str();
  in.flag = 25;
  in.offset.high = 0;
  in.offset.low = 0;
  in.type = vfs_CMFILETYPE_1;
  in.speed = b.speed;
  in.terminateDate.constant(vfs_CMTIME_MAXTIME);
  const int n = std::snprintf(nullptr, 0, "%s-> %s File %s, %d speed opened for read\n", "mmvfs",
                              "Data", j.source_name.c_str(), b.speed);
  std::string info(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  std::snprintf(info.data(), info.size() + 1, "%s-> %s File %s, %d speed opened for read\n",
                "mmvfs", "Data", j.source_name.c_str(), b.speed);
  in.info = info.c_str();
  in.playsize.constant(vfs_CMTIME_ZERO);
  return in;
}

// A source's session that a late answer to its open made: owed alone, as
// one the copy could not close.
void owe_late_session(ServerState* st, ServerKind kind, std::uint64_t serial,
                      const std::string& server, const std::string& file, const std::shared_ptr<Gateway>& gateway,
                      const vfs_CMOpenOut& opened) {
  trace("cmOpen of " + file + " on " + server +
        " answered after the copy stopped waiting: its session is ended");
  LockHold hold(st->lock);
  StorageServer* s = server_again(*st, kind, serial);
  if (!s) {
    trace("Forgetting what a copy opened on " + file + " on " + server +
          ", owed by this run: the server is unregistered");
    return;
  }
  Deletion d = deletion_on(*s, file);
  if (!d.gateway) d.gateway = gateway;
  d.keeps_file = true;
  d.before.closes.push_back(target_closes::session_close(opened.handle, opened.port));
  st->catalogue.remote_work.push(st->lock, std::move(d));
}

}  // namespace

// c opened on the source's file: noted in the journal, owed until closed.
void note_source(Job& j, Close c) {
  LockHold hold(j.st->lock);
  StorageServer* s = server_again(*j.st, j.source_kind, j.source_server);
  if (!s) return;  // unregistered meanwhile: nothing is owed there any more
  j.st->catalogue.remote_work.begin_close(*s, j.source_name, c);
  j.source_owed.closes.push_back(std::move(c));
}

void note_source_session(Job& j, const vfs_CMOpenOut& opened) {
  j.source_session.hold(j.source_gateway ? j.source_gateway->reference() : "", opened.handle);
  note_source(j, target_closes::session_close(opened.handle, opened.port));
}

// What the source's close noted is on disk before the transfer begins: a
// stop during the transfer leaves it to the next start. False: the
// transfer is not started.
bool sync_before_transfer(Job& j) { return noted_before_transfer(j); }

// A close of the source done: its line ends.
void closed_source(Job& j, Close::What what, const std::string& token) {
  auto& closes = j.source_owed.closes;
  const auto it = std::find_if(closes.begin(), closes.end(), [&](const Close& c) {
    return c.what == what && c.token == token;
  });
  if (it == closes.end()) return;
  j.st->catalogue.remote_work.end_close(it->work);
  closes.erase(it);
}

// The source's session closed, or owed when the content manager did not
// say it ended.
void close_source_session(Job& j, VideoClient& client, const vfs_CMSessionHandle& handle) {
  if (!target_closes::close_session(client, handle)) return;
  j.source_session.release();
  closed_source(j, Close::session, target_closes::session_close(handle, 0).token);
}

// At the copy's end: what it could not close on its source is owed alone,
// and tried again as a deletion is; the file stays.
void owe_source_closes(Job& j) {
  j.source_session.release();
  if (j.source_owed.closes.empty()) return;
  LockHold hold(j.st->lock);
  StorageServer* s = server_again(*j.st, j.source_kind, j.source_server);
  if (!s) {
    // Unregistered meanwhile: what was owed there is forgotten with it.
    trace("Forgetting what a copy opened on " + j.source_name + " on " + j.source +
          ", owed by this run: the server is unregistered");
    for (const Close& c : j.source_owed.closes) j.st->catalogue.remote_work.end_close(c.work);
    j.source_owed.closes.clear();
    return;
  }
  Deletion d = deletion_on(*s, j.source_name);
  if (!d.gateway) d.gateway = j.source_gateway;
  d.keeps_file = true;
  d.before = std::move(j.source_owed);
  j.source_owed = OwedCloses{};
  j.st->catalogue.remote_work.push(j.st->lock, std::move(d));
}

// The source's title opened, its answer received even after the call
// time-out: a session that the content manager made for it later is owed.
bool open_source(Job& j, VideoClient& client, vfs_CMOpenOut& opened, const Labels& labels) {
  const VFS_proxy_client_var c = VFS_proxy_client::_duplicate(client.client.in());
  const vfs_CMOpenIn in = open_in(j);
  ServerState* const st = j.st;
  const ServerKind kind = j.source_kind;
  const std::uint64_t serial = j.source_server;
  const std::string server = j.source, file = j.source_name;
  const std::shared_ptr<Gateway> gateway = j.source_gateway;
  return run(labels, [&] {
    opened = late_answer::made<vfs_CMOpenOut, VFS_proxy_client>(
        "cmOpen of " + file + " on " + server, c.in(),
        [in](VFS_proxy_client_ptr own) {
          vfs_CMOpenOut out;
          own->cmOpen(in, out);
          return out;
        },
        [st, kind, serial, server, file, gateway](vfs_CMOpenOut late) {
          owe_late_session(st, kind, serial, server, file, gateway, late);
        });
  });
}

}  // namespace copy_life
