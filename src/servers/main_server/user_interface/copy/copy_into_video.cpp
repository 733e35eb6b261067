// copy_into_video.cpp -- the transfers into a video server: an upload from
// an outside sender or another video server, a download from an archive;
// the new title's size into its movies.
#include "copy_job.h"

#include "movie.h"

#include <cstdio>
#include <optional>

using namespace copy_steps;

namespace copy_life {

namespace {

// The size of the title a download wrote, once its session is closed: an
// answer that tells none is asked again (status_after_close).
StoredSize closed_title_size(Job& j, VideoClient& client) {
  vfs_CMTitleStatOut_var title;
  if (!status_after_close(client, j.target_name, j.limits, true, j.target_name + " on " + j.target,
                          title))
    return {};
  return StoredSize::of(*title_bytes(title.in()));
}

// The size as the save file writes it: "high  low", or "-1  -1".
std::string size_text(const StreamSize& s) {
  if (!s.count) return "-1  -1";
  return std::to_string(s.high) + "  " + std::to_string(static_cast<std::int32_t>(s.low));
}

StreamSize size_of(const vfs_CMSize& s) {
  StreamSize out;
  if (s._d() == vfs_DISC_VAR) {
    out.count = true;
    out.high = s.var().high;
    out.low = static_cast<std::uint32_t>(s.var().low);
  }
  return out;
}

vfs_CMSize cm_size(const StreamSize& s) {
  vfs_CMSize out;
  if (s.count) {
    vfs_VAR_CMSize v;
    v.high = s.high;
    v.low = static_cast<CORBA::Long>(s.low);
    out.var(v);
  } else {
    out.constant(vfs_CMPLAYSIZE_DEFAULT);
  }
  return out;
}

vfs_CMCreateIn create_in(const Job& j) {
  const StreamDescription& b = j.description.streams.front();
  vfs_CMCreateIn in;
  in.name = j.target_name.c_str();
  in.flag = 88;
  in.type = vfs_CMFILETYPE_1;
  in.speed = b.speed;
  in.format = j.description.format.c_str();
  in.rate = b.rate;
  in.createDate.constant(vfs_CMTIME_CURRENT);
  in.terminateDate.constant(vfs_CMTIME_MAXTIME);
  in.info = b.info.c_str();
  in.playsize = cm_size(b.playsize);
  return in;
}

// The size of an uploaded title goes into its movies' descriptions, and the
// record's length follows the last one.
void take_title_size(StoredFile& f, const vfs_CMTitleStatOut& title) {
  const vfs_CMContentDescr& cd = title.contentDescr;
  const bool has_entry = cd.len > 0 && cd.val.length() > 0;
  const movie* last = nullptr;
  for (movie* m : f.movies) {
    const MovieDescription* current = m->get_description();
    if (!current || current->streams.empty()) continue;
    MovieDescription copy = *current;
    trace(size_text(current->streams.front().playsize));
    if (has_entry) copy.streams.front().playsize = size_of(cd.val[0].playsize);
    trace(size_text(copy.streams.front().playsize));
    m->set_description(std::move(copy));
    trace(size_text(m->get_description()->streams.front().playsize));
    last = m;
  }
  if (last) f.length = last->get_description()->streams.front().playsize.megabytes();
}

// The upload: the target's gateway creates the title and fills it from
// ip:port; on success the title's size goes into its movies.
bool upload_into_video(Job& j, const std::string& ip, CORBA::UShort port) {
  VideoClient& client = j.video_target;
  vfs_CMTitleStatOut_var title;
  bool ok = false;
  const bool opened = client.open(j.target_gateway, labelled("VFS create_client"));
  if (!opened) step_failed(j, "no client of " + j.target + "'s gateway");
  if (opened && j.description.streams.empty())
    failed_because(j, "the movie has no bitstream to copy");
  if (opened && !j.description.streams.empty() && claim_name(j, on_video(client))) {
    mark_busy(j);
    lock_manager_i* latch = nullptr;
    lock_manager_var lm;
    const bool made = new_latch(lm, latch);
    Labels labels{[](long code, const std::string& reason) {
                    return "cmCreate_in Error: " + std::to_string(code) + ": " + reason;
                  },
                  "Exception during cmCreate_in:"};
    Start start = Start::failed;
    if (made) start = run_start(labels, [&] {
      client->cmCreate_in(lm.in(), create_in(j), ip.c_str(), port);
    });
    if (start == Start::failed) {
      step_failed(j, made ? "cmCreate_in failed" : "no latch for cmCreate_in");
      retire(latch);
    } else {
      ok = await_report(j, start, latch, client.client.in(), "cmCreate_in",
                        [&] { return look_at_title(client, j.target_name); }, true) ==
           lm_success;
      if (ok) {
        trace("add_file_thread_fun lm_success");
        // From another server the source's size is known; from an outside
        // sender the title's size is taken as the movie's. An answer that
        // tells none fails nothing: the title is asked again.
        const bool told = status_after_close(client, j.target_name, j.limits, j.has_source,
                                             j.target_name + " on " + j.target, title);
        if (!told && !j.has_source)
          failed_because(j, j.target_name + " on " + j.target + " tells no size after its transfer");
        ok = !j.has_source ? told : whole(j, told ? StoredSize::of(*title_bytes(title.in()))
                                                  : StoredSize{});
      } else {
        step_failed(j, "cmCreate_in: the video server's transfer failed");
        trace("add_file_thread_fun lm_failed");
      }
    }
  }
  if (ok) {
    // The title's size reaches its movies before the client is given back.
    LockHold hold(j.st->lock);
    StorageServer* t = target_again(j);
    StoredFile* f = t ? t->find_serial(j.target_file) : nullptr;
    if (f) take_title_size(*f, title.in());
  }
  // Its session is the gateway's: only a list of the sessions on the title
  // finds it, should the gateway have left it open.
  if (!ok && j.wrote) j.owed.open_sessions = true;
  if (!ok) drop_target(j);
  give_back_target(j, client, ok);
  return ok;
}

// The archive sends the source into the title the create made, through
// its session; the session is closed once the archive reports the end.
// True when it closed and the title holds the whole file; session_open
// says whether the session is still open.
bool archive_sends(Job& j, const vfs_CMCreateOut& created,
                   const std::optional<std::int64_t>& declared, bool& session_open) {
  ArchiveClient& a_client = j.archive_source;
  VideoClient& v_client = j.video_target;
  CORBA::String_var address;
  Labels address_labels = labelled("cmCreate");
  address_labels.system = "Exception during retrieve_file:";
  if (!run(address_labels, [&] { address = v_client->getVFSIPAddress(); })) {
    step_failed(j, "getVFSIPAddress failed");
    return false;
  }
  lock_manager_i* latch = nullptr;
  lock_manager_var lm;
  const bool made = new_latch(lm, latch);
  Labels labels{[](long code, const std::string& reason) {
                  return "Exception during retrieve_file: " + std::to_string(code) + ": " + reason;
                },
                "Exception during retrieve_file:"};
  // A start without an answer fails here as a refused one: the
  // session's abort below stops whatever the archive may send.
  const bool started = made && sync_before_transfer(j) && run(labels, [&] {
    a_client->retrieve_file(lm.in(), j.source_name.c_str(), address.in(),
                            static_cast<CORBA::UShort>(created.port));
  });
  // The source's size is asked while its data flow: the question
  // is a session of its own on the archive, whose log-in (a
  // standard daemon's takes long) would otherwise add to the copy.
  if (started) j.source_size = archive_size(a_client, j.source_name);
  if (!started) {
    step_failed(j, made ? "retrieve_file failed" : "no latch for retrieve_file");
    retire(latch);
    return false;
  }
  if (wait_bounded(latch, a_client.client.in(), j.limits, "retrieve_file", [&] {
        // The title is its session's while the session is open.
        return held_open(
            look_at_created_title(v_client, created.handle, declared, j.target_name));
      }) != lm_success) {
    step_failed(j, "retrieve_file: the archive's transfer failed");
    trace("add_file_from_as_thread_fun lm_failed");
    return false;
  }
  trace("add_file_from_as_thread_fun lm_success");
  const bool closed = run(labelled("cmClose"), [&] { v_client->cmClose(created.handle); });
  session_open = !closed;
  if (!closed) step_failed(j, "cmClose failed");
  return closed && whole(j, closed_title_size(j, v_client));
}

// A failed download aborts its session before the title is deleted,
// where the content manager's status still shows it the copy's; one
// that is not ended yet is owed with the deletion, before it.
void end_created_session(Job& j, const vfs_CMCreateOut& created, bool session_open) {
  j.target_session.release();
  if (session_open &&
      !target_closes::end_shown(j.video_target, created.handle, created.port, j.target_name,
                                j.target, j.target_gateway ? j.target_gateway->reference() : ""))
    j.owed.closes.push_back(target_closes::session_close(created.handle, created.port));
}

// The download from an archive: the target's title created, then filled
// by the archive through the create's session.
bool download_into_video(Job& j) {
  VideoClient& v_client = j.video_target;
  vfs_CMCreateOut created;
  // The size the create declares, which the new session may only give
  // back (its looks then ask the title).
  const StreamSize& playsize = j.description.streams.front().playsize;
  const std::optional<std::int64_t> declared =
      playsize.count ? std::optional<std::int64_t>(playsize.bytes()) : std::nullopt;
  const Start create =
      run_start(labelled("cmCreate"), [&] { v_client->cmCreate(create_in(j), created); });
  if (create == Start::uncertain) {
    // The content manager may yet make the title and its session: both
    // are this copy's own, ended and removed as a failed copy's.
    trace("cmCreate: no answer; " + j.target_name + " on " + j.target +
          " may be made yet, and is removed with its sessions");
    owe_made_late(j);
  }
  if (create != Start::started) {
    step_failed(j, "cmCreate failed");
    return false;
  }
  j.wrote = true;  // the title is ours from here on
  j.target_session.hold(j.target_gateway ? j.target_gateway->reference() : "", created.handle);
  bool session_open = true;
  const bool ok = archive_sends(j, created, declared, session_open);
  end_created_session(j, created, session_open);
  return ok;
}

}  // namespace

void sender_to_video(Job& j) {
  bool ok = false;
  if (!j.description.streams.empty()) {
    const StreamDescription& b = j.description.streams.front();
    ok = upload_into_video(j, b.source_ip, b.source_port);
  } else {
    upload_into_video(j, "", 0);  // traces its client steps, moves nothing
  }
  end_copy(j, ok, false);
}

void archive_to_video(Job& j) {
  ArchiveClient& a_client = j.archive_source;
  VideoClient& v_client = j.video_target;
  bool ok = false;
  const bool a_ok = a_client.open(j.source_gateway, two_gateway_labels("AS create_client"));
  if (a_ok) note_source_client(j, a_client);
  const bool v_ok = a_ok && v_client.open(j.target_gateway, two_gateway_labels("VFS create_client"));
  if (!v_ok) step_failed(j, "no client of " + (a_ok ? j.target : j.source) + "'s gateway");
  if (v_ok && j.description.streams.empty())
    failed_because(j, "the movie has no bitstream to copy");
  if (a_ok && v_ok && !j.description.streams.empty() &&
      source_present(j, "Sorry, can't find this file on requested AS") &&
      claim_name(j, on_video(v_client))) {
    mark_busy(j);
    ok = download_into_video(j);
  }
  if (!ok) drop_target(j);
  give_back_source(j, a_client);
  owe_source_closes(j);
  give_back_target(j, v_client, ok);
  end_copy(j, ok, false);
}

void video_to_video(Job& j) {
  VideoClient& client = j.video_source;
  bool ok = false;
  const bool has_client = client.open(j.source_gateway, labelled("VFS create_client"));
  if (!has_client) step_failed(j, "no client of " + j.source + "'s gateway");
  if (has_client) {
    note_source_client(j, client);
    trace("add_file_from_vfs_thread_fun:: mattr.bitstreams.length() = " +
          std::to_string(j.description.streams.size()));
    if (j.description.streams.empty()) failed_because(j, "the movie has no bitstream to copy");
    if (!j.description.streams.empty()) {
      j.source_size = title_size(client, j.source_name);
      take_failure();  // a size the source does not tell fails nothing here
      vfs_CMOpenOut opened;
      CORBA::String_var address;
      const Labels labels = labelled("cmOpen, getVFSIPAddress");
      const bool open_ok = open_source(j, client, opened, labels);
      if (open_ok) note_source_session(j, opened);
      const bool address_ok =
          open_ok && run(labels, [&] { address = client->getVFSIPAddress(); });
      if (!address_ok) step_failed(j, "cmOpen of " + j.source_name + " on " + j.source + " failed");
      if (address_ok && sync_before_transfer(j)) {
        StreamDescription& b = j.description.streams.front();
        b.source_ip = address.in();
        b.source_port = static_cast<std::uint16_t>(opened.port);
        ok = upload_into_video(j, b.source_ip, b.source_port);
      }
      if (open_ok) close_source_session(j, client, opened.handle);
    }
  }
  if (!ok) drop_target(j);
  give_back_source(j, client);
  owe_source_closes(j);
  end_copy(j, ok, false);
}

}  // namespace copy_life
