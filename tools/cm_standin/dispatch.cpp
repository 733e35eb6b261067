// dispatch.cpp -- the stand-in's procedures: records in, store calls, records
// and a log line out.
#include "cm_enum.h"
#include "dispatch.h"
#include "record_values.h"
#include "reply_memory.h"
#include "rule_dir.h"

#include <cstring>

namespace standin {

namespace {

// Builds one AclEntry per wire entry, reading exactly CMACL_len of them: the name goes through
// text() and the operation through cm_enum_value. A zero length gives an empty vector.
std::vector<AclEntry> entries_of(const CMACL& list) {
  std::vector<AclEntry> out;
  for (u_int i = 0; i < list.CMACL_len; ++i)
    out.push_back({text(list.CMACL_val[i].name), list.CMACL_val[i].access,
                   cm_enum_value(list.CMACL_val[i].operation)});
  return out;
}

// Does the reverse of entries_of for a reply. The length and array come from the entries, and each
// name is copied with dup, so the reply owns all its memory and xdr_free of the result type can
// free it.
void fill(CMACL& list, const std::vector<AclEntry>& entries) {
  list.CMACL_len = static_cast<u_int>(entries.size());
  list.CMACL_val = alloc<ACL>(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    list.CMACL_val[i].name = dup(entries[i].name);
    list.CMACL_val[i].access = entries[i].access;
    cm_enum_set(list.CMACL_val[i].operation, entries[i].operation);
  }
}

// Gives the log form of an ACL list. One entry with access 1 and operation 2 gives "[{name=<quoted
// name> access=1 operation=2}]". Entries are joined by commas, and an empty list gives "[]".
std::string acl_text(const std::vector<AclEntry>& entries) {
  std::string out = "[";
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ",";
    out += "{name=" + quoted(entries[i].name) + " access=" + std::to_string(entries[i].access) +
           " operation=" + std::to_string(entries[i].operation) + "}";
  }
  return out + "]";
}

// A new session's handle and port, into the reply and onto the line.
template <typename Out>
void session_out(Out& out, const SessionOut& session, Line& line) {
  // Copies exactly handle_len bytes, so session.handle must hold at least that many.
  std::memcpy(out.handle, session.handle.data(), handle_len);
  out.port = session.port;
  line.raw("handle", handle_hex(session.handle.data())).num("port", session.port);
}

}  // namespace

// Takes the rule files before applying the rules, so a rule dropped into the rules directory
// counts for this very call. apply may wait through sleep_ before it returns the status.
int Dispatcher::refused(int proc) {
  take_rule_files();
  return rules_.apply(proc, sleep_);
}

// A nonzero status from the rules skips work entirely, so the store is never touched for a refused
// call. out and the line's status are set in both cases, and the caller fills the reply's union
// only when this returns 0.
int Dispatcher::answer(Line& line, int proc, CMStatus& out, const std::function<int()>& work) {
  int status = refused(proc);
  if (!status) status = work();
  cm_enum_set(out, status);
  line.arrow().num("status", status);
  return status;
}

// Procedure numbers with no name are logged as "procedure". The counts are cast to long long for
// num().
void Dispatcher::trickled(int proc, std::size_t sent, std::size_t total) {
  const char* name = proc_name(proc);
  log_.write(Line(name ? name : "procedure").num("trickled", static_cast<long long>(sent))
                 .num("of", static_cast<long long>(total)).text());
}

// The flavour is only known after admit has run. Tests that call the procedures directly leave
// flavor_ at -1, so their lines carry no flavour.
void Dispatcher::write(Line& line) {
  if (flavor_ >= 0) line.raw("flavor", flavor_name(flavor_));
  log_.write(line.text());
}

// The flavour is stored before the check, so write() can append it to the line of an admitted
// call. A refused call gets its own line here and is never dispatched.
bool Dispatcher::admit(int proc, int flavor) {
  flavor_ = flavor;
  if (flavor == AUTH_SYS || proc == NULLPROC) return true;
  const char* name = proc_name(proc);
  Line line(name ? name : "procedure");
  // An unnamed procedure still shows which number was called.
  if (!name) line.num("number", proc);
  line.arrow().raw("auth_error", "AUTH_TOOWEAK").raw("flavor", flavor_name(flavor));
  log_.write(line.text());
  return false;
}

void Dispatcher::open(const CMOpenIn& in, CMOpenReturn& out) {
  Line line("cm_session_open");
  // The request's fields are logged before the rules run, so a refused call still shows what it
  // asked for.
  line.str("name", in.name).num("flag", in.flag).num("offset", in.offset).num("type", cm_enum_value(in.type))
      .num("speed", in.speed).time("terminateDate", in.terminateDate.sec, in.terminateDate.nsec)
      .str("info", in.info).num("playsize", in.playsize);
  // a keeps its default value when the rules refuse. session_out only reads a.value after a zero
  // status, which means store_.open has filled it.
  Answer<SessionOut> a;
  if (!answer(line, CM_SESSION_OPEN, out.status, [&] {
        OpenRequest r;
        r.name = text(in.name);
        r.flag = in.flag;
        r.offset = in.offset;
        r.type = cm_enum_value(in.type);
        r.speed = in.speed;
        r.terminateDate = time_as<Time>(in.terminateDate);
        r.info = text(in.info);
        r.playsize = in.playsize;
        a = store_.open(r);
        return a.status;
      })) {
    // Only a zero status fills the union's openOut arm; any other status leaves it unset.
    session_out(out.CMOpenReturn_u.openOut, a.value, line);
  }
  write(line);
}

void Dispatcher::create(const CMCreateIn& in, CMCreateReturn& out) {
  Line line("cm_session_create");
  line.str("name", in.name).num("flag", in.flag).num("type", cm_enum_value(in.type)).num("speed", in.speed)
      .str("format", in.format).num("rate", in.rate)
      .time("createDate", in.createDate.sec, in.createDate.nsec)
      .time("terminateDate", in.terminateDate.sec, in.terminateDate.nsec)
      .str("info", in.info).num("playsize", in.playsize);
  Answer<SessionOut> a;
  // The create request is built the same way as in open, field by field, and both dates go through
  // time_as<Time>.
  if (!answer(line, CM_SESSION_CREATE, out.status, [&] {
        CreateRequest r;
        r.name = text(in.name);
        r.flag = in.flag;
        r.type = cm_enum_value(in.type);
        r.speed = in.speed;
        r.format = text(in.format);
        r.rate = in.rate;
        r.createDate = time_as<Time>(in.createDate);
        r.terminateDate = time_as<Time>(in.terminateDate);
        r.info = text(in.info);
        r.playsize = in.playsize;
        a = store_.create(r);
        return a.status;
      })) {
    session_out(out.CMCreateReturn_u.createOut, a.value, line);
  }
  write(line);
}

void Dispatcher::session_status(const char* handle, CMSessionStatusReturn& out) {
  Line line("cm_session_status");
  // The handle is raw bytes, read as unsigned char for the hex form and turned into a Handle by
  // id_from.
  line.raw("handle", handle_hex(reinterpret_cast<const unsigned char*>(handle)));
  Answer<SessionState> a;
  if (!answer(line, CM_SESSION_STATUS, out.status, [&] {
        a = store_.session_status(id_from<Handle>(handle));
        return a.status;
      })) {
    // The union arm is filled only on success. The name is duplicated so the reply owns it, and
    // the line is built from the reply's own fields.
    CMSessionStatus& s = out.CMSessionStatusReturn_u.sessionStatus;
    s.flag = a.value.flag;
    s.playsize = a.value.playsize;
    s.port = a.value.port;
    s.name = dup(a.value.name);
    line.num("flag", s.flag).num("playsize", s.playsize).num("port", s.port).str("name", s.name);
  }
  write(line);
}

void Dispatcher::session_list(CMSessionListReturn& out) {
  Line line("cm_session_list");
  // The work always returns 0, so only a rule can refuse. The store is read afterwards, outside
  // the work, and only when answer returned 0.
  if (!answer(line, CM_SESSION_LIST, out.status, [] { return 0; })) {
    const std::vector<SessionEntry> all = store_.sessions();
    CMSessionList& list = out.CMSessionListReturn_u.sessionList;
    // The list gets one element per session: each handle is copied handle_len bytes wide and each
    // name is duplicated. The same loop builds the logged text.
    list.CMSessionList_len = static_cast<u_int>(all.size());
    list.CMSessionList_val = alloc<SessionList>(all.size());
    std::string shown = "[";
    for (size_t i = 0; i < all.size(); ++i) {
      std::memcpy(list.CMSessionList_val[i].handle, all[i].handle.data(), handle_len);
      list.CMSessionList_val[i].name = dup(all[i].name);
      if (i) shown += ",";
      shown += "{handle=" + handle_hex(all[i].handle.data()) + " name=" + quoted(all[i].name) + "}";
    }
    line.raw("sessions", shown + "]");
  }
  write(line);
}

void Dispatcher::session_abort(const char* handle, CMStatus& out) {
  Line line("cm_session_abort");
  line.raw("handle", handle_hex(reinterpret_cast<const unsigned char*>(handle)));
  answer(line, CM_SESSION_ABORT, out, [&] { return store_.abort(id_from<Handle>(handle)); });
  write(line);
}

void Dispatcher::session_close(const char* handle, CMStatus& out) {
  Line line("cm_session_close");
  line.raw("handle", handle_hex(reinterpret_cast<const unsigned char*>(handle)));
  answer(line, CM_SESSION_CLOSE, out, [&] { return store_.close(id_from<Handle>(handle)); });
  write(line);
}

void Dispatcher::session_acl_set(const CMSessionACLSet& in, CMStatus& out) {
  // The wire list is converted once, so the line logs exactly the vector that the store receives.
  const std::vector<AclEntry> changes = entries_of(in.list);
  Line line("cm_session_acl_set");
  line.raw("handle", handle_hex(reinterpret_cast<const unsigned char*>(in.handle)))
      .raw("list", acl_text(changes));
  answer(line, CM_SESSION_ACL_SET, out,
         [&] { return store_.set_session_acl(id_from<Handle>(in.handle), changes); });
  write(line);
}

void Dispatcher::session_acl_get(const char* handle, CMSessionACLReturn& out) {
  Line line("cm_session_acl_get");
  line.raw("handle", handle_hex(reinterpret_cast<const unsigned char*>(handle)));
  Answer<std::vector<AclEntry>> a;
  if (!answer(line, CM_SESSION_ACL_GET, out.status, [&] {
        a = store_.session_acl(id_from<Handle>(handle));
        return a.status;
      })) {
    // The ACL is written into the reply only on success, and is then logged in the same form as
    // the setters log theirs.
    fill(out.CMSessionACLReturn_u.acl, a.value);
    line.raw("list", acl_text(a.value));
  }
  write(line);
}

void Dispatcher::title_acl_set(const CMTitleACLSet& in, CMStatus& out) {
  const std::vector<AclEntry> changes = entries_of(in.list);
  Line line("cm_title_acl_set");
  line.str("content", in.content).raw("list", acl_text(changes));
  // The content name is converted with text() before the store sees it.
  answer(line, CM_TITLE_ACL_SET, out, [&] { return store_.set_title_acl(text(in.content), changes); });
  write(line);
}

void Dispatcher::title_acl_get(const char* name, CMTitleACLReturn& out) {
  Line line("cm_title_acl_get");
  line.str("name", name);
  Answer<std::vector<AclEntry>> a;
  if (!answer(line, CM_TITLE_ACL_GET, out.status, [&] {
        a = store_.title_acl(text(name));
        return a.status;
      })) {
    fill(out.CMTitleACLReturn_u.acl, a.value);
    line.raw("list", acl_text(a.value));
  }
  write(line);
}

void Dispatcher::title_list(CMContentListReturn& out) {
  Line line("cm_title_list");
  // As in session_list, only the rules can refuse; the names are read after a zero status.
  if (!answer(line, CM_TITLE_LIST, out.status, [] { return 0; })) {
    const std::vector<std::string> names = store_.titles();
    CMContentList& list = out.CMContentListReturn_u.contentList;
    list.CMContentList_len = static_cast<u_int>(names.size());
    list.CMContentList_val = alloc<CMContent>(names.size());
    std::string shown = "[";
    for (size_t i = 0; i < names.size(); ++i) {
      // Each element of the content list is itself a string, so each one is duplicated directly.
      list.CMContentList_val[i] = dup(names[i]);
      if (i) shown += ",";
      shown += quoted(names[i]);
    }
    line.raw("titles", shown + "]");
  }
  write(line);
}

void Dispatcher::title_rename(const CMRenameIn& in, CMStatus& out) {
  Line line("cm_title_rename");
  line.str("oldName", in.oldName).str("newName", in.newName);
  // Both names are logged before the rules run. The store's status is the reply.
  answer(line, CM_TITLE_RENAME, out, [&] { return store_.rename(text(in.oldName), text(in.newName)); });
  write(line);
}

void Dispatcher::title_delete(const char* name, CMStatus& out) {
  Line line("cm_title_delete");
  line.str("name", name);
  // Deleting goes through store_.remove; its status becomes the reply and the line's status.
  answer(line, CM_TITLE_DELETE, out, [&] { return store_.remove(text(name)); });
  write(line);
}

void Dispatcher::title_status(const char* name, CMTitleStatReturn& out) {
  Line line("cm_title_status");
  line.str("name", name);
  Answer<TitleState> a;
  if (!answer(line, CM_TITLE_STATUS, out.status, [&] {
        a = store_.title_status(text(name));
        return a.status;
      })) {
    // The dates are converted with time_as<CMTime>. The reply gets one ContentDescr per speed the
    // store reports, each name duplicated.
    CMTitleStatOut& t = out.CMTitleStatReturn_u.titleStatOut;
    t.state = a.value.state;
    t.createDate = time_as<CMTime>(a.value.createDate);
    t.terminateDate = time_as<CMTime>(a.value.terminateDate);
    t.format = dup(a.value.format);
    const std::vector<SpeedState>& speeds = a.value.speeds;
    t.contentDescr.CMContentDescr_len = static_cast<u_int>(speeds.size());
    t.contentDescr.CMContentDescr_val = alloc<ContentDescr>(speeds.size());
    std::string shown = "[";
    for (size_t i = 0; i < speeds.size(); ++i) {
      ContentDescr& d = t.contentDescr.CMContentDescr_val[i];
      d.name = dup(speeds[i].name);
      d.speed = speeds[i].speed;
      d.rate = speeds[i].rate;
      d.size = speeds[i].size;
      d.playsize = speeds[i].playsize;
      if (i) shown += ",";
      shown += "{name=" + quoted(speeds[i].name) + " speed=" + std::to_string(d.speed) +
               " rate=" + std::to_string(d.rate) + " size=" + std::to_string(d.size) +
               " playsize=" + std::to_string(d.playsize) + "}";
    }
    // The line reads its values back from the filled reply, so it shows what goes on the wire.
    line.num("state", t.state).time("createDate", t.createDate.sec, t.createDate.nsec)
        .time("terminateDate", t.terminateDate.sec, t.terminateDate.nsec)
        .str("format", t.format).raw("speeds", shown + "]");
  }
  write(line);
}

void Dispatcher::status(CMStatReturn& out) {
  Line line("cm_status");
  // As in the other list calls, only the rules can refuse; the server state is read after a zero
  // status.
  if (!answer(line, CM_STATUS, out.status, [] { return 0; })) {
    const ServerState s = store_.server_status();
    CMStatOut& o = out.CMStatReturn_u.statOut;
    o.totalBandwidth = s.totalBandwidth;
    o.currentBandwidth = s.currentBandwidth;
    o.statusValue = s.statusValue;
    // The reply's freeSpace is the store's freeUnits.
    o.freeSpace = s.freeUnits;
    line.num("totalBandwidth", o.totalBandwidth).num("currentBandwidth", o.currentBandwidth)
        .num("statusValue", o.statusValue).num("freeSpace", o.freeSpace);
  }
  write(line);
}

}  // namespace standin
