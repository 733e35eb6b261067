// scripted_gateway.h -- a video-server gateway served by the test process
// itself, whose create_client, cmStat, close_client, cmSessionList,
// cmSessionStat, cmSessionAbort, cmClose, cmDelete and getVFSIPAddress
// answer as the test
// says (a value, a gateway user exception or a system exception) and count
// their calls. Bound in the test's naming service, it stands where filegate
// would, for the main server in this process or in its own.
#pragma once

#include "VFS_proxy.hh"
#include "bed.h"
#include "broker.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace ms {

class ScriptedGateway {
 public:
  // How one operation answers.
  struct Answer {
    // system_exception: one that says nothing of the gateway's presence
    // (NO_RESOURCES); timeout: no answer within the call time-out (TIMEOUT);
    // timed_out: the same as the call time-out's TRANSIENT; unreachable: the
    // gateway's process cannot be reached; no_object: it holds no such
    // object, as a process that ended.
    enum Kind { value, user_exception, system_exception, timeout, timed_out, unreachable, no_object } kind =
        value;
    int code = 0;        // the user exception's status
    std::string reason;  // its reason
    static Answer fine() { return {}; }
    static Answer refused(int code, std::string reason) {
      return {user_exception, code, std::move(reason)};
    }
    static Answer broken() { return {system_exception, 0, {}}; }
    static Answer of(Kind k) { return {k, 0, {}}; }
    static Answer vanished() { return of(no_object); }
    static Answer late() { return of(timed_out); }
  };
  struct Script {
    // The status call's three steps; a deletion's answer fine unless set.
    Script() {}
    Script(Answer create, Answer stat, Answer close)
        : create_client(std::move(create)), cm_stat(std::move(stat)), close_client(std::move(close)) {}
    Answer create_client, cm_stat, close_client;
    Answer session_list, session_abort, cm_delete, session_close, session_stat;
    Answer vfs_address;
    std::string address = "127.0.0.1";  // what getVFSIPAddress gives
    // The titles cmSessionList names, a session each (handle: its index in
    // the first byte, the rest zero).
    std::vector<std::string> sessions;
    // What cmSessionStat shows of session k: its title, flags[k] (88, a
    // create's, where not given) and ports[k] (1000 + k where not given); a
    // handle past the list is no such session.
    std::vector<std::int32_t> flags;
    std::vector<std::uint32_t> ports;
    std::int32_t free_high = 0, free_low = 100;  // megabytes
    std::uint32_t total_bandwidth = 60, current_bandwidth = 25;
  };

  struct Calls {
    std::atomic<int> create_client{0}, cm_stat{0}, close_client{0};
    std::atomic<int> session_list{0}, session_abort{0}, cm_delete{0}, session_close{0},
        session_stat{0};
    std::atomic<int> vfs_address{0};
  };

  ScriptedGateway() : entry_(new Entry(*this)) {
    bed::orb();
    ref_ = broker::activate(broker::root_poa(), entry_);
  }
  ~ScriptedGateway() { broker::deactivate(broker::root_poa(), entry_); }

  void set(Script s) {
    std::lock_guard<std::mutex> g(mutex_);
    script_ = std::move(s);
  }
  CORBA::Object_ptr reference() const { return ref_.in(); }
  // Binds (or rebinds) the gateway under a one-component name.
  void bind(bed::NameServer& names, const std::string& id) {
    CosNaming::Name n;
    n.length(1);
    n[0].id = id.c_str();
    n[0].kind = "";
    names.root()->rebind(n, ref_.in());
  }
  Calls calls;

 private:
  Script script() const {
    std::lock_guard<std::mutex> g(mutex_);
    return script_;
  }
  static void answer(const Answer& a) {
    if (a.kind == Answer::user_exception)
      throw VFS_proxy::VFS_proxy_exception(static_cast<vfs_CMStatus>(a.code), a.reason.c_str());
    if (a.kind == Answer::system_exception) throw CORBA::NO_RESOURCES(0, CORBA::COMPLETED_NO);
    if (a.kind == Answer::timeout) throw CORBA::TIMEOUT(0, CORBA::COMPLETED_MAYBE);
    if (a.kind == Answer::timed_out)
      throw CORBA::TRANSIENT(omni::TRANSIENT_CallTimedout, CORBA::COMPLETED_NO);
    if (a.kind == Answer::unreachable) throw CORBA::TRANSIENT(0, CORBA::COMPLETED_NO);
    if (a.kind == Answer::no_object) throw CORBA::OBJECT_NOT_EXIST(0, CORBA::COMPLETED_NO);
  }

  // Everything but the status call and a deletion's calls is refused: the
  // main server asks for nothing else of this gateway.
  class Client : public POA_VFS_proxy_client {
   public:
    explicit Client(ScriptedGateway& g) : g_(g) {}
    void cmStat(vfs_CMStatOut& out) override {
      ++g_.calls.cm_stat;
      const Script s = g_.script();
      answer(s.cm_stat);
      out.totalBandwidth = s.total_bandwidth;
      out.currentBandwidth = s.current_bandwidth;
      out.statusValue = 0;
      vfs_VAR_CMSize size;
      size.high = s.free_high;
      size.low = s.free_low;
      out.freeSpace.var(size);
    }
    void cmSessionList(vfs_CMSessionList_out out) override {
      ++g_.calls.session_list;
      const Script s = g_.script();
      answer(s.session_list);
      out = new vfs_CMSessionList;
      out->len = static_cast<CORBA::ULong>(s.sessions.size());
      out->val.length(out->len);
      for (CORBA::ULong k = 0; k < out->len; ++k) {
        std::memset(out->val[k].handle.handle, 0, sizeof out->val[k].handle.handle);
        out->val[k].handle.handle[0] = static_cast<char>(k);
        out->val[k].name = s.sessions[k].c_str();
      }
    }
    void cmSessionStat(const vfs_CMSessionHandle& h, vfs_CMSessionStatus_out out) override {
      ++g_.calls.session_stat;
      const Script s = g_.script();
      answer(s.session_stat);
      const auto k = static_cast<unsigned char>(h.handle[0]);
      if (k >= s.sessions.size())
        throw VFS_proxy::VFS_proxy_exception(vfs_CMSTATUS_NO_SUCH_SESSION, "NO SUCH SESSION");
      out = new vfs_CMSessionStatus;
      out->flag = static_cast<CORBA::Short>(k < s.flags.size() ? s.flags[k] : 88);
      out->playsize.constant(vfs_CMPLAYSIZE_DEFAULT);
      out->port = k < s.ports.size() ? s.ports[k] : 1000 + k;
      out->name = s.sessions[k].c_str();
    }
    void cmSessionAbort(const vfs_CMSessionHandle&) override {
      ++g_.calls.session_abort;
      answer(g_.script().session_abort);
    }
    void cmClose(const vfs_CMSessionHandle&) override {
      ++g_.calls.session_close;
      answer(g_.script().session_close);
    }
    void cmDelete(const char*) override {
      ++g_.calls.cm_delete;
      answer(g_.script().cm_delete);
    }
#define KORU_REFUSED(SIG) \
  void SIG override { throw CORBA::NO_IMPLEMENT(0, CORBA::COMPLETED_NO); }
    KORU_REFUSED(cmRpcGetTimeout(vfs_CMTime&))
    KORU_REFUSED(cmRpcSetTimeout(const vfs_CMTime&))
    KORU_REFUSED(cmOpen(const vfs_CMOpenIn&, vfs_CMOpenOut&))
    KORU_REFUSED(cmCreate(const vfs_CMCreateIn&, vfs_CMCreateOut&))
    KORU_REFUSED(cmCreate_in(lock_manager_ptr, const vfs_CMCreateIn&, const char*, CORBA::UShort))
    KORU_REFUSED(cmSetAcl(const vfs_CMTitleACLSet&))
    KORU_REFUSED(cmGetAcl(const char*, vfs_CMACL_out))
    KORU_REFUSED(cmSetSessionAcl(const vfs_CMSessionACLSet&))
    KORU_REFUSED(cmGetSessionAcl(const vfs_CMSessionHandle&, vfs_CMACL_out))
    KORU_REFUSED(cmContentList(vfs_CMContentList_out))
    KORU_REFUSED(cmRename(const vfs_CMRenameIn&))
    KORU_REFUSED(cmTitleStat(const char*, vfs_CMTitleStatOut_out))
#undef KORU_REFUSED
    char* cmErrorMsg(vfs_CMStatus) override { throw CORBA::NO_IMPLEMENT(0, CORBA::COMPLETED_NO); }
    char* getVFSIPAddress() override {
      ++g_.calls.vfs_address;
      const Script s = g_.script();
      answer(s.vfs_address);
      return CORBA::string_dup(s.address.c_str());
    }

   private:
    ScriptedGateway& g_;
  };

  class Entry : public POA_VFS_proxy {
   public:
    explicit Entry(ScriptedGateway& g) : g_(g) {}
    VFS_proxy_client_ptr create_client() override {
      ++g_.calls.create_client;
      answer(g_.script().create_client);
      CORBA::Object_var obj = broker::activate(broker::root_poa(), new Client(g_));
      return VFS_proxy_client::_narrow(obj.in());
    }
    void close_client(VFS_proxy_client_ptr client) override {
      ++g_.calls.close_client;
      if (auto* c = broker::local_servant_as<Client>(broker::root_poa(), client)) {
        broker::deactivate(broker::root_poa(), c);
        c->_remove_ref();
      }
      answer(g_.script().close_client);
    }

   private:
    ScriptedGateway& g_;
  };

  mutable std::mutex mutex_;
  Script script_;
  Entry* entry_;
  CORBA::Object_var ref_;
};

}  // namespace ms
