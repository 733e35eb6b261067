// system_manager_i.cpp -- the storage-server registry: registering and
// unregistering archive and video servers (user id 0 only), listing them
// and reading one server's record.
#include "system_manager_i.h"

#include "calendar.h"
#include "gateway_binding.h"
#include "registered_gateways.h"
#include "names.h"
#include "record_ends.h"
#include "trace.h"

namespace {

// This is the shared refusal of register and unregister when the session's user id is not 0.
const char* kRootOnly = "Sorry, only root can perform system tasks!";

// Any kind that is not archive maps to archive.
ServerKind other(ServerKind k) {
  return k == ServerKind::archive ? ServerKind::video : ServerKind::archive;
}

// The refusals of a name already taken in either registry.
void refuse_taken(const ServerRegistry& reg, ServerKind kind, const std::string& name) {
  // The same-kind registry is checked first, so a name taken in both registries gets the same-kind
  // message.
  const bool archive = kind == ServerKind::archive;
  if (reg.find(kind, name))
    refuse<cant_register>(archive ? "identically named AS already exists"
                                  : "identically named VFS already exists");
  if (reg.find(other(kind), name))
    refuse<cant_register>(archive ? "VFS with identical name is already registered"
                                  : "AS with identical name is already registered");
}

// One entry per stored-copy record, in list order, each also written to
// standard output with its status (and lock time when locked).
template <typename Seq>
void fill_files(const StorageServer& s, Seq& files) {
  // Each entry's lock time is zeroed with RTYPE_ABSOLUTE before it is filled, so an unlocked copy
  // reports all zeros.
  files.length(static_cast<CORBA::ULong>(s.files.size()));
  CORBA::ULong k = 0;
  for (const auto& f : s.files) {
    filedata& d = files[k++];
    d.server_name = s.name.c_str();
    d.file_name = f->name.c_str();
    d.file_stat = static_cast<CORBA::Short>(f->status_bits());
    d.lock_time.res_type = RTYPE_ABSOLUTE;
    d.lock_time.year = d.lock_time.month = d.lock_time.day = 0;
    d.lock_time.hour = d.lock_time.minute = d.lock_time.second = 0;
    d.length = f->length;
    std::string line = f->name + "'s status: " + std::to_string(f->status_bits());
    sched::CalendarFields t;
    // The fields are filled only when the copy is locked, has a lock time, and local_fields
    // converts it. Otherwise the zeros stay and the traced line has no lock time.
    if (f->is_locked() && f->lock_time && sched::local_fields(*f->lock_time, t)) {
      d.lock_time.year = static_cast<CORBA::Short>(t.year);
      d.lock_time.month = static_cast<CORBA::Short>(t.month);
      d.lock_time.day = static_cast<CORBA::Short>(t.day);
      d.lock_time.hour = static_cast<CORBA::Short>(t.hour);
      d.lock_time.minute = static_cast<CORBA::Short>(t.minute);
      d.lock_time.second = static_cast<CORBA::Short>(t.second);
      line += " lock_time: " + sched::time_text(*f->lock_time);
    }
    trace(line);
  }
}

}  // namespace

// The steps are: session, root check, name and reference checks, taken check, binding without the
// lock, a second taken check, then building, enrolling and appending the record. Any refusal
// before the append leaves the registry unchanged.
CORBA::Short system_manager_i::register_server(ServerKind kind, const session_context& ctx,
                                               const char* reference, const char* name,
                                               long long maximum) {
  // The archive flag picks the messages and skips every capacity step.
  const bool archive = kind == ServerKind::archive;
  return changed<cant_register>(st_, [&]() -> CORBA::Short {
    LockHold hold(st_.lock);
    context& c = session_or_refuse<cant_register>(st_, ctx);
    if (c.user_id != 0) refuse<cant_register>(kRootOnly);
    const std::string server_name = name, ref = reference;
    if (auto problem = name_problem(server_name, NameKind::server))
      refuse<cant_register>(bad_name_reason("server", *problem));
    if (auto problem = text_problem(ref)) refuse<cant_register>("Invalid reference: " + *problem);
    refuse_taken(st_.catalogue.servers, kind, server_name);

    BindResult bound;
    {
      // The naming service and the gateway may take up to the call time-out.
      Unlocked unlocked(st_.lock);
      bound = bind_gateway(kind, ref, BindFor::registration);
    }
    // Another registration may have taken the name meanwhile.
    refuse_taken(st_.catalogue.servers, kind, server_name);
    // Only an invalid status is refused. Any other status from the binding is stored as the
    // server's status.
    if (bound.status == server_status::invalid)
      refuse<cant_register>(archive ? "Can't bind to requested AS proxy server"
                                    : "can't bind to requested VFS proxy server");
    auto s = std::make_unique<StorageServer>();
    s->kind = kind;
    s->name = server_name;
    s->reference = ref;
    s->status = bound.status;
    s->gateway = bound.gateway;
    if (!archive) {
      // Capacities come from the gateway's free space only when it answered idle; otherwise they
      // stay as the new record has them before apply_maximum judges the maximum.
      if (bound.status == server_status::idle) s->total_capacity = s->current_capacity = bound.free_space;
      if (!apply_maximum(maximum, *s)) refuse<cant_register>("Available capacity less than requested");
    }
    // From now on a gateway found anew under another server's name is not
    // taken for that one.
    if (s->gateway) s->gateway->enrol(s->name);
    // The record goes at the end of its kind's list, so listings show servers in registration
    // order.
    st_.catalogue.servers.list(kind).push_back(std::move(s));
    save();
  save_registered_at_release(st_);
    return 0;
  });
}

CORBA::Short system_manager_i::register_AS(const session_context& ctx, const char* reference,
                                           const char* name) {
  trace(std::string("<<register_AS>> , reference ") + reference + " ,name " + name + " called");
  // An archive server gets maximum 0, which register_server never reads for that kind.
  return register_server(ServerKind::archive, ctx, reference, name, 0);
}

CORBA::Short system_manager_i::register_VFS(const session_context& ctx, const char* reference,
                                            const char* name, CORBA::Long maximum_diskspace) {
  trace(std::string("<<register_VFS>> , reference ") + reference + " ,name " + name +
        ",maximum diskspace " + std::to_string(maximum_diskspace) + " called");
  // The CORBA::Long maximum is widened to long long.
  return register_server(ServerKind::video, ctx, reference, name, maximum_diskspace);
}

CORBA::Short system_manager_i::unregister_server(ServerKind kind, const session_context& ctx,
                                                 const char* name) {
  return changed<cant_unregister>(st_, [&]() -> CORBA::Short {
    LockHold hold(st_.lock);
    context& c = session_or_refuse<cant_unregister>(st_, ctx);
    if (c.user_id != 0) refuse<cant_unregister>(kRootOnly);
    // Ownership is taken out of the registry. A server of the other kind with the same name is
    // untouched, and no match gives a null result.
    auto s = st_.catalogue.servers.take(kind, name);
    if (!s) refuse<cant_unregister>(kind == ServerKind::archive ? "AS not found" : "VFS not found");
    // Detached first, so that the copies stay on the server untouched; the
    // work owed on it goes with them, so that nothing of it reaches a server
    // registered later under that name.
    detach_all_files(*s);
    st_.catalogue.remote_work.forget_server(*s);
    if (s->gateway) s->gateway->withdraw();
    // The record is moved to the retired list rather than destroyed.
    st_.catalogue.retired.push_back(std::move(s));
    save();
  save_registered_at_release(st_);
    return 0;
  });
}

CORBA::Short system_manager_i::unregister_AS(const session_context& ctx, const char* name) {
  trace(std::string("<<unregister_AS>>, name ") + name + " called");
  return unregister_server(ServerKind::archive, ctx, name);
}

CORBA::Short system_manager_i::unregister_VFS(const session_context& ctx, const char* name) {
  trace(std::string("<<unregister_VFS>>, name ") + name + " called");
  return unregister_server(ServerKind::video, ctx, name);
}

// This changes nothing, so there is no save. An empty registry is refused rather than answered
// with an empty sequence.
system_manager::server_names* system_manager_i::show_servers(ServerKind kind,
                                                             const session_context& ctx) {
  LockHold hold(st_.lock);
  session_or_refuse<request_invalid>(st_, ctx);
  const auto& l = st_.catalogue.servers.list(kind);
  if (l.empty())
    refuse<request_invalid>(kind == ServerKind::archive ? "No Archive Servers registered!"
                                                        : "No Virtual File Servers registered!");
  // The sequence is handed to the caller, who owns it; no refusal can follow its allocation.
  auto* out = new system_manager::server_names;
  out->length(static_cast<CORBA::ULong>(l.size()));
  for (CORBA::ULong k = 0; k < l.size(); ++k) (*out)[k] = l[k]->name.c_str();
  return out;
}

system_manager::server_names* system_manager_i::show_all_AS(const session_context& ctx) {
  trace("<<show_all_AS>> called");
  return show_servers(ServerKind::archive, ctx);
}

system_manager::server_names* system_manager_i::show_all_VFS(const session_context& ctx) {
  trace("<<show_all_VFS>> called");
  return show_servers(ServerKind::video, ctx);
}

// The caller must hold the lock, which session_or_refuse requires. The returned reference points
// into the registry and is valid only while that hold lasts.
const StorageServer& system_manager_i::server_or_refuse(ServerKind kind,
                                                        const session_context& ctx,
                                                        const char* name) {
  session_or_refuse<request_invalid>(st_, ctx);
  const StorageServer* s = st_.catalogue.servers.find(kind, name);
  if (!s)
    refuse<request_invalid>(kind == ServerKind::archive ? "Can't find this AS"
                                                        : "Can't find this VFS");
  return *s;
}

ASdata* system_manager_i::get_AS_info(const session_context& ctx, const char* name) {
  trace(std::string("<<get_AS_info>> about ") + name + " called");
  // The hold is taken before the lookup, so the record cannot change while it is copied out.
  LockHold hold(st_.lock);
  const StorageServer& s = server_or_refuse(ServerKind::archive, ctx, name);
  auto* out = new ASdata;
  out->name = s.name.c_str();
  out->reference = s.reference.c_str();
  fill_files(s, out->files);
  out->sys_stat = static_cast<CORBA::Short>(reported_status(s.status));
  return out;
}

VFSdata* system_manager_i::get_VFS_info(const session_context& ctx, const char* name) {
  trace(std::string("<<get_VFS_info>> about ") + name + " called");
  LockHold hold(st_.lock);
  const StorageServer& s = server_or_refuse(ServerKind::video, ctx, name);
  auto* out = new VFSdata;
  // A VFS has capacities reported through reported_capacity; the AS answer carries none.
  out->total_capacity = reported_capacity(s.total_capacity);
  out->current_capacity = reported_capacity(s.current_capacity);
  out->name = s.name.c_str();
  out->reference = s.reference.c_str();
  fill_files(s, out->files);
  out->sys_stat = static_cast<CORBA::Short>(reported_status(s.status));
  return out;
}
