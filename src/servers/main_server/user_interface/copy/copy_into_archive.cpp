// copy_into_archive.cpp -- the transfers into an archive server: from an
// outside sender, from a video server's title, from another archive.
#include "copy_job.h"

using namespace copy_steps;

namespace copy_life {

namespace {

// The target half shared by the outside sender and the other archive: the
// archive's daemon takes the file from ip:port. When stored is given, a
// store that ended well is followed by the question of its stored size.
bool store_into_archive(Job& j, const std::string& ip, CORBA::UShort port,
                        StoredSize* stored = nullptr) {
  trace("add_file_thread_fun start");
  if (!target_usable(j)) {
    fail(j, "Can't add a file into *INVALID* AS proxy server");
    drop_target(j);
    return false;
  }
  ArchiveClient& client = j.archive_target;
  bool ok = false;
  const bool opened = client.open(j.target_gateway, labelled("create_client"));
  if (!opened) step_failed(j, "no client of " + j.target + "'s gateway");
  if (opened && claim_name(j, on_archive(client))) {
    mark_busy(j);
    lock_manager_i* latch = nullptr;
    lock_manager_var lm;
    const bool made = new_latch(lm, latch);
    Start start = Start::failed;
    if (made) start = run_start(plain("store_file"), [&] {
      client->store_file(lm.in(), j.target_name.c_str(), ip.c_str(), port);
    });
    if (start == Start::failed) {
      step_failed(j, made ? "store_file failed" : "no latch for store_file");
      retire(latch);
    } else {
      ok = await_report(j, start, latch, client.client.in(), "store_file",
                        [&] { return look_at_archive_file(client, j.target_name); }) ==
           lm_success;
      if (!ok) step_failed(j, "store_file: the archive's transfer failed");
      trace(ok ? "add_file_thread_fun lm_success" : "add_file_thread_fun lm_failed");
      if (ok && stored) *stored = archive_size(client, j.target_name);
    }
  }
  // The copy's end removes what the store wrote.
  j.store_failed = !ok;
  if (!ok) drop_target(j);
  give_back_target(j, client, ok);
  return ok;
}

}  // namespace

void sender_to_archive(Job& j) {
  if (j.description.streams.empty()) {
    failed_because(j, "the movie has no bitstream to copy");
    return end_copy(j, false, false);
  }
  const StreamDescription& b = j.description.streams.front();
  const bool ok = store_into_archive(j, b.source_ip, b.source_port);
  end_copy(j, ok, false);
}

void video_to_archive(Job& j) {
  if (!target_usable(j)) {
    fail(j, "Can't add a file into *INVALID* AS proxy server");
    return end_copy(j, false, false);
  }
  ArchiveClient& a_client = j.archive_target;
  VideoClient& v_client = j.video_source;
  bool ok = false;
  const bool a_ok = a_client.open(j.target_gateway, two_gateway_labels("AS create_client"));
  const bool v_ok = a_ok && v_client.open(j.source_gateway, two_gateway_labels("VFS create_client"));
  if (!v_ok) step_failed(j, "no client of " + (a_ok ? j.source : j.target) + "'s gateway");
  if (v_ok) note_source_client(j, v_client);
  if (a_ok && v_ok) {
    trace("add_file_from_vfs_thread_fun:: mattr.bitstreams.length() = " +
          std::to_string(j.description.streams.size()));
    if (j.description.streams.empty()) failed_because(j, "the movie has no bitstream to copy");
    if (!j.description.streams.empty() &&
        source_present(j, "Sorry, can't find this file on requested VFS") &&
        claim_name(j, on_archive(a_client))) {
      mark_busy(j);
      j.source_size = title_size(v_client, j.source_name);
      take_failure();  // a size the source does not tell fails nothing here
      vfs_CMOpenOut opened;
      CORBA::String_var address;
      const bool open_ok = open_source(j, v_client, opened, labelled("cmOpen"));
      if (open_ok) note_source_session(j, opened);
      const bool address_ok =
          open_ok && run(labelled("cmOpen"), [&] { address = v_client->getVFSIPAddress(); });
      if (!address_ok) step_failed(j, "cmOpen of " + j.source_name + " on " + j.source + " failed");
      if (address_ok) {
        lock_manager_i* latch = nullptr;
        lock_manager_var lm;
        const bool made = new_latch(lm, latch);
        Start start = Start::failed;
        if (made && sync_before_transfer(j)) start = run_start(plain("store_file"), [&] {
          a_client->store_file(lm.in(), j.target_name.c_str(), address.in(),
                               static_cast<CORBA::UShort>(opened.port));
        });
        if (start == Start::failed) {
          step_failed(j, made ? "store_file failed" : "no latch for store_file");
          retire(latch);
        } else {
          ok = await_report(j, start, latch, a_client.client.in(), "store_file",
                            [&] { return look_at_archive_file(a_client, j.target_name); }) ==
               lm_success;
          if (!ok) step_failed(j, "store_file: the archive's transfer failed");
          trace(ok ? "add_file_from_vfs_thread_fun lm_success"
                   : "add_file_from_vfs_thread_fun lm_failed");
          // The daemon answers a sender's end of data alike, whole or cut.
          if (ok) ok = whole(j, archive_size(a_client, j.target_name));
        }
      }
      // The source's session is closed on every path that opened it.
      if (open_ok) close_source_session(j, v_client, opened.handle);
    }
  }
  if (!ok) drop_target(j);
  give_back_target(j, a_client, ok);
  give_back_source(j, v_client);
  owe_source_closes(j);
  end_copy(j, ok, true);
}

void archive_to_archive(Job& j) {
  bool source_invalid = false;
  {
    LockHold hold(j.st->lock);
    StorageServer* s = server_again(*j.st, j.source_kind, j.source_server);
    source_invalid = !s || s->status == server_status::invalid;
  }
  if (source_invalid) {
    fail(j, "Can't add a file from *INVALID* AS proxy server");
    return end_copy(j, false, false);
  }
  ArchiveClient& client = j.archive_source;
  bool ok = false;
  const bool opened = client.open(j.source_gateway, labelled("create_client"));
  if (!opened) step_failed(j, "no client of " + j.source + "'s gateway");
  if (opened) note_source_client(j, client);
  if (opened && j.description.streams.empty()) failed_because(j, "the movie has no bitstream to copy");
  if (opened && !j.description.streams.empty() &&
      source_present(j, "Sorry, can't find this file on requested AS")) {
    j.source_size = archive_size(client, j.source_name);
    const bool noted = sync_before_transfer(j);
    lock_manager_i* latch = nullptr;
    lock_manager_var lm;
    const bool made = noted && new_latch(lm, latch);
    CORBA::String_var ip;
    CORBA::UShort port = 0;
    const bool started = made && run(plain("retrieve_file_out"), [&] {
      client->retrieve_file_out(lm.in(), j.source_name.c_str(), ip.out(), port);
    });
    if (!started) {
      step_failed(j, made ? "retrieve_file_out failed" : "no latch for retrieve_file_out");
      retire(latch);
    } else {
      // The target's daemon connects to the source's passive port: the
      // target half runs first, then the source reports the end of its send.
      StoredSize stored;
      const bool target_ok = store_into_archive(j, ip.in(), port, &stored);
      bool source_ok = false;
      if (j.wrote) {
        // The target's transfer has ended, so it grows no more, whatever
        // size it can state: a source that never reports holds the copy
        // only for the growth bound.
        const TargetLook ended{Written::there, StoredSize::of(0), ""};
        source_ok = wait_bounded(latch, client.client.in(), j.limits, "retrieve_file_out",
                                 [&] { return ended; }) == lm_success;
      } else {
        retire(latch);  // nobody will fetch what the source offers
      }
      if (!source_ok) step_failed(j, "retrieve_file_out: the source archive's transfer failed");
      trace(source_ok ? "add_file_from_as_thread_fun lm_success"
                      : "add_file_from_as_thread_fun lm_failed");
      ok = target_ok && source_ok && whole(j, stored);
    }
  }
  if (!ok) drop_target(j);
  give_back_source(j, client);
  owe_source_closes(j);
  end_copy(j, ok, false);
}

}  // namespace copy_life
