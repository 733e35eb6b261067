// VFS_proxy_client_i.cpp -- one gateway client: conversions, the library
// call, the answer converted back, and the gateway's exception on failure.
#include "VFS_proxy_client_i.h"

#include "cm_enum.h"
#include "conversions.h"
#include "detached.h"
#include "host_address.h"
#include "trace.h"
#include "upload.h"

#include <sstream>

namespace {

// Writes lower-case hex with no prefix; for example, 255 gives "ff".
std::string hex(int value) {
  std::ostringstream os;
  os << std::hex << value;
  return os.str();
}

VFS_proxy::VFS_proxy_exception gateway_error(vfs_CMStatus code, const std::string& reason) {
  return VFS_proxy::VFS_proxy_exception(code, reason.c_str());
}

// A heap answer of the library, given back with its release function.
template <typename T, int (*Free)(T*)>
struct Answer {
  T* p = nullptr;
  ~Answer() {
    // Runs on every exit, including when raise_status throws, so no library answer is left
    // unreleased.
    if (p) Free(p);
  }
};

}  // namespace

VFS_proxy_client_i::VFS_proxy_client_i(const std::string& host) {
  trace("VFS_proxy_client_i::VFS_proxy_client_i(" + host + ")");
  int status = cmClientCreate(host.c_str(), &cmHandle);
  if (status != 0) {
    // Cleared so the destructor does not close a handle that was never made.
    cmHandle = nullptr;
    // The library status is converted to the gateway's enum before it is thrown.
    throw gateway_error(get_vfs_CMStatus(status), "Cannot connect to server.");
  }
  // This dotted address becomes both the target host and the content-manager host of each session
  // started by cmCreate_in.
  pszVFSIPAddress = dotted_address_of(host, default_address());
  trace("VFS_proxy_client_i::pszVFSIPAddress = " + pszVFSIPAddress);
}

VFS_proxy_client_i::~VFS_proxy_client_i() {
  if (cmHandle) cmClientClose(cmHandle);
}

// Never returns: every path throws.
void VFS_proxy_client_i::raise_status(int status) {
  // The library's text may live in a buffer of this thread: copied at once.
  const char* text = ::cmErrorMsg(cmHandle, status);
  // A null text becomes an empty reason instead of being passed to the exception.
  throw gateway_error(get_vfs_CMStatus(status), text ? text : "");
}

void VFS_proxy_client_i::cmRpcGetTimeout(vfs_CMTime& timeout) {
  trace("VFS_proxy_client_i::cmRpcGetTimeout()");
  CMTime t{0, 0};
  int status = ::cmRpcGetTimeout(cmHandle, &t);
  if (status != 0) {
    trace("Timeout got with error!");
    raise_status(status);
  }
  trace("Timeout got correctly: sec=" + std::to_string(t.sec) + " , nsec=" + std::to_string(t.nsec));
  timeout = get_vfs_CMTime(t);
  trace("Just before return...");
}

void VFS_proxy_client_i::cmRpcSetTimeout(const vfs_CMTime& timeout) {
  trace("VFS_proxy_client_i::cmRpcSetTimeout()");
  CMTime t = get_CMTime(timeout);
  trace("Trying set timeout to " + std::to_string(t.sec) + ", " + std::to_string(t.nsec));
  int status = ::cmRpcSetTimeout(cmHandle, &t);
  if (status != 0) raise_status(status);
}

void VFS_proxy_client_i::cmOpen(const vfs_CMOpenIn& openIn, vfs_CMOpenOut& openOut) {
  trace("VFS_proxy_client_i::cmOpen()");
  // in.rec is the library record built from openIn, and it is what the library call receives.
  CmOpenIn in(openIn);
  trace("Parameters for cmOpen(): ");
  trace(std::string("\tname: ") + in.rec.name);
  trace("\tflag: " + hex(in.rec.flag));
  trace("\toffset: " + std::to_string(in.rec.offset));
  trace("\ttype: " + std::to_string(cm_enum_value(in.rec.type)));
  trace("\tspeed: " + std::to_string(in.rec.speed));
  trace("\tterminateDate: not processed");
  trace(std::string("\tinfo: ") + in.rec.info);
  CMOpenOut out{};
  int status = ::cmOpen(cmHandle, &in.rec, &out);
  if (status != 0) raise_status(status);
  // Reached only on status 0, when the library has filled out.
  fill_open_out(out, openOut);
}

void VFS_proxy_client_i::cmCreate(const vfs_CMCreateIn& createIn, vfs_CMCreateOut& createOut) {
  trace("VFS_proxy_client_i::cmCreate out()");
  CmCreateIn in(createIn);
  trace("Parameters for cmCreate():");
  trace(std::string("\tname: ") + in.rec.name);
  trace("\tflag: " + hex(in.rec.flag));
  trace("\ttype: " + std::to_string(cm_enum_value(in.rec.type)));
  trace("\tspeed: " + std::to_string(in.rec.speed));
  trace(std::string("\tformat: ") + in.rec.format);
  trace("\trate: " + std::to_string(in.rec.rate));
  trace("\tcreateDate: not processed");
  trace("\tterminateDate: not processed");
  trace(std::string("\tinfo: ") + in.rec.info);
  trace("\tplaysize: " + std::to_string(in.rec.playsize));
  CMCreateOut out{};
  int status = ::cmCreate(cmHandle, &in.rec, &out);
  if (status != 0) {
    // The text is fetched and traced here, before raise_status fetches it again, because an RPC
    // text lasts only until this thread's next cmErrorMsg.
    const char* text = ::cmErrorMsg(cmHandle, status);
    trace(std::string("VFS_proxy_client_i::cmCreate(") + in.rec.name + ") failed," +
          (text ? text : ""));
    raise_status(status);
  }
  fill_create_out(out, createOut);
}

void VFS_proxy_client_i::cmCreate_in(lock_manager_ptr lm, const vfs_CMCreateIn& createIn,
                                     const char* sourceIP, CORBA::UShort sourcePort) {
  trace("VFS_proxy_client_i::cmCreate in()");
  vfs_CMCreateOut created;
  // The session is created first; everything below depends on its handle and port.
  cmCreate(createIn, created);  // its exception reaches the caller; lm is untouched

  auto record = std::make_unique<thr_aux>();
  record->from_host = sourceIP ? sourceIP : "";
  record->from_port = sourcePort;
  record->to_host = pszVFSIPAddress;
  record->to_port = created.port;
  // The record holds its own reference to the lock manager, duplicated by the CORBA rules,
  // separate from the caller's lm.
  record->lm = lock_manager::_duplicate(lm);
  record->cm_host = pszVFSIPAddress;
  record->session = created;
  // The handle twice, on purpose: once as received, once as handed on.
  trace("handle in : " + handle_text(record->session.handle));
  trace("handle in2 : " + handle_text(record->session.handle));
  // The detached thread receives the record describing the new session.
  if (!sys::start_detached(thr_fun_cmCreate_in, record)) {
    // No thread, no release: the caller learns it from the exception, and
    // the session is not left open. A failed abort must not skip the close.
    try {
      cmSessionAbort(created.handle);
    } catch (const VFS_proxy::VFS_proxy_exception&) {
    }
    try {
      cmClose(created.handle);
    } catch (const VFS_proxy::VFS_proxy_exception&) {
    }
    // The reason given is the library's table text for THREAD CREATE ERROR.
    throw gateway_error(vfs_CMSTATUS_THREAD_CREATE_ERROR,
                        ::cmErrorMsg(cmHandle, CMSTATUS_THREAD_CREATE_ERROR));
  }
}

void VFS_proxy_client_i::cmSessionStat(const vfs_CMSessionHandle& handle,
                                       vfs_CMSessionStatus_out sessionStatus) {
  trace("VFS_proxy_client_i::cmSessionStat()");
  CMSessionHandle h;
  copy_handle(handle, h);
  Answer<CMSessionStatus, cmSessionStatFree> a;
  int status = ::cmSessionStat(cmHandle, h, &a.p);
  // A success with no answer counts as CMSTATUS_FAILED, so a null answer is never dereferenced.
  if (status == 0 && !a.p) status = CMSTATUS_FAILED;
  if (status != 0) raise_status(status);
  // The gateway copy is built while a still owns the library answer; a's destructor then frees
  // that answer.
  sessionStatus = new vfs_CMSessionStatus(to_vfs(*a.p));
}

void VFS_proxy_client_i::cmSessionList(vfs_CMSessionList_out sessionList) {
  trace("VFS_proxy_client_i::cmSessionList()");
  Answer<CMSessionList, cmSessionListFree> a;
  int status = ::cmSessionList(cmHandle, &a.p);
  if (status == 0 && !a.p) status = CMSTATUS_FAILED;
  if (status != 0) raise_status(status);
  sessionList = new vfs_CMSessionList(to_vfs(*a.p));
}

void VFS_proxy_client_i::cmSessionAbort(const vfs_CMSessionHandle& handle) {
  trace("VFS_proxy_client_i::cmSessionAbort()");
  CMSessionHandle h;
  copy_handle(handle, h);
  int status = ::cmSessionAbort(cmHandle, h);
  if (status != 0) raise_status(status);
}

void VFS_proxy_client_i::cmClose(const vfs_CMSessionHandle& handle) {
  trace("VFS_proxy_client_i::cmClose()");
  CMSessionHandle h;
  copy_handle(handle, h);
  int status = ::cmClose(cmHandle, h);
  if (status != 0) raise_status(status);
}

void VFS_proxy_client_i::cmSetAcl(const vfs_CMTitleACLSet& titleAclSet) {
  trace("VFS_proxy_client_i::cmSetAcl()");
  // The entries sent are those of the sequence; a len that disagrees is refused.
  if (!acl_length_matches(titleAclSet.list))
    throw gateway_error(vfs_CMSTATUS_BAD_ARGS, "Access list length does not match its entries");
  // Built only after the length check, so it sees just the sequence's entries.
  CmTitleAclSet in(titleAclSet);
  trace(std::string("content: ") + in.rec.content);
  trace("list.len: " + std::to_string(in.rec.list.CMACL_len));
  for (u_int i = 0; i < in.rec.list.CMACL_len; ++i) {
    const ACL& e = in.rec.list.CMACL_val[i];
    trace("\tElement nr " + std::to_string(i));
    trace(std::string("name: ") + e.name);
    trace("access: " + std::to_string(e.access));
    trace("operation: " + std::to_string(cm_enum_value(e.operation)));
  }
  trace("Before the invocation on the SMC server");
  int status = ::cmSetAcl(cmHandle, &in.rec);
  if (status != 0) raise_status(status);
  trace("Done!");
}

void VFS_proxy_client_i::cmGetAcl(const char* titleName, vfs_CMACL_out acl) {
  trace("VFS_proxy_client_i::cmGetAcl()");
  std::string name = titleName ? titleName : "";
  Answer<CMACL, cmGetAclFree> a;
  // A null title becomes the empty name. That name passes the library's null check and reaches the
  // server.
  int status = ::cmGetAcl(cmHandle, name.data(), &a.p);
  if (status == 0 && !a.p) status = CMSTATUS_FAILED;
  if (status != 0) raise_status(status);
  acl = new vfs_CMACL(to_vfs(*a.p));
}

void VFS_proxy_client_i::cmSetSessionAcl(const vfs_CMSessionACLSet& sessionAclSet) {
  trace("VFS_proxy_client_i::cmSetSessionAcl()");
  if (!acl_length_matches(sessionAclSet.list))
    throw gateway_error(vfs_CMSTATUS_BAD_ARGS, "Access list length does not match its entries");
  CmSessionAclSet in(sessionAclSet);
  trace("list.len: " + std::to_string(in.rec.list.CMACL_len));
  trace("Before the invocation on the SMC server");
  int status = ::cmSetSessionAcl(cmHandle, &in.rec);
  if (status != 0) raise_status(status);
}

void VFS_proxy_client_i::cmGetSessionAcl(const vfs_CMSessionHandle& handle, vfs_CMACL_out acl) {
  trace("VFS_proxy_client_i::cmGetSessionAcl()");
  CMSessionHandle h;
  copy_handle(handle, h);
  Answer<CMACL, cmGetSessionAclFree> a;
  int status = ::cmGetSessionAcl(cmHandle, h, &a.p);
  if (status == 0 && !a.p) status = CMSTATUS_FAILED;
  if (status != 0) raise_status(status);
  acl = new vfs_CMACL(to_vfs(*a.p));
}

void VFS_proxy_client_i::cmContentList(vfs_CMContentList_out contentList) {
  trace("VFS_proxy_client_i::cmContentList()");
  Answer<CMContentList, cmContentListFree> a;
  int status = ::cmContentList(cmHandle, &a.p);
  if (status == 0 && !a.p) status = CMSTATUS_FAILED;
  if (status != 0) raise_status(status);
  contentList = new vfs_CMContentList(to_vfs(*a.p));
}

void VFS_proxy_client_i::cmRename(const vfs_CMRenameIn& renameIn) {
  CmRenameIn in(renameIn);
  trace(std::string("VFS_proxy_client_i::cmRename(") + in.rec.oldName + "," + in.rec.newName + ")");
  // An empty new name is refused before any call is made.
  if (in.rec.newName[0] == '\0')
    throw gateway_error(vfs_CMSTATUS_BAD_ARGS, "Invalid new title name");
  int status = ::cmRename(cmHandle, &in.rec);
  if (status != 0) raise_status(status);
}

void VFS_proxy_client_i::cmDelete(const char* titleName) {
  std::string name = titleName ? titleName : "";
  trace("VFS_proxy_client_i::cmDelete(" + name + ")");
  int status = ::cmDelete(cmHandle, name.data());
  if (status != 0) raise_status(status);
}

void VFS_proxy_client_i::cmTitleStat(const char* titleName, vfs_CMTitleStatOut_out titleStatOut) {
  std::string name = titleName ? titleName : "";
  trace("VFS_proxy_client_i::cmTitleStat(" + name + ")");
  Answer<CMTitleStatOut, cmTitleStatFree> a;
  int status = ::cmTitleStat(cmHandle, name.data(), &a.p);
  if (status == 0 && !a.p) status = CMSTATUS_FAILED;
  if (status != 0) raise_status(status);
  titleStatOut = new vfs_CMTitleStatOut(to_vfs(*a.p));
}

void VFS_proxy_client_i::cmStat(vfs_CMStatOut& statOut) {
  trace("VFS_proxy_client_i::cmStat()");
  Answer<CMStatOut, cmStatFree> a;
  int status = ::cmStat(cmHandle, &a.p);
  if (status == 0 && !a.p) status = CMSTATUS_FAILED;
  if (status != 0) raise_status(status);
  // Assigned by value into the caller's record, unlike the other heap answers, which are returned
  // as new objects.
  statOut = to_vfs(*a.p);
}

char* VFS_proxy_client_i::cmErrorMsg(vfs_CMStatus code) {
  const char* text = ::cmErrorMsg(cmHandle, get_CMStatus(code));
  // string_dup gives the CORBA caller its own copy, since an RPC text is reused by this thread's
  // next cmErrorMsg.
  return CORBA::string_dup(text ? text : "");
}

// Returns a fresh copy each time, which the caller owns.
char* VFS_proxy_client_i::getVFSIPAddress() { return CORBA::string_dup(pszVFSIPAddress.c_str()); }
