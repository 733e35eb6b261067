// VFS_proxy_client_i.h -- the servant of one gateway client: its own
// content-manager connection, each operation mapped onto the library call of
// the same name.
#pragma once

#include "VFS_proxy.hh"
#include "cm_client.h"

#include <string>

class VFS_proxy_client_i {
 public:
  // Connects to the content manager on host and looks its address up;
  // raises VFS_proxy::VFS_proxy_exception when no connection can be made.
  explicit VFS_proxy_client_i(const std::string& host);
  ~VFS_proxy_client_i();
  VFS_proxy_client_i(const VFS_proxy_client_i&) = delete;
  VFS_proxy_client_i& operator=(const VFS_proxy_client_i&) = delete;

  void cmRpcGetTimeout(vfs_CMTime& timeout);
  void cmRpcSetTimeout(const vfs_CMTime& timeout);
  void cmOpen(const vfs_CMOpenIn& openIn, vfs_CMOpenOut& openOut);
  void cmCreate(const vfs_CMCreateIn& createIn, vfs_CMCreateOut& createOut);
  void cmCreate_in(lock_manager_ptr lm, const vfs_CMCreateIn& createIn, const char* sourceIP,
                   CORBA::UShort sourcePort);
  void cmSessionStat(const vfs_CMSessionHandle& handle, vfs_CMSessionStatus_out sessionStatus);
  void cmSessionList(vfs_CMSessionList_out sessionList);
  void cmSessionAbort(const vfs_CMSessionHandle& handle);
  void cmClose(const vfs_CMSessionHandle& handle);
  void cmSetAcl(const vfs_CMTitleACLSet& titleAclSet);
  void cmGetAcl(const char* titleName, vfs_CMACL_out acl);
  void cmSetSessionAcl(const vfs_CMSessionACLSet& sessionAclSet);
  void cmGetSessionAcl(const vfs_CMSessionHandle& handle, vfs_CMACL_out acl);
  void cmContentList(vfs_CMContentList_out contentList);
  void cmRename(const vfs_CMRenameIn& renameIn);
  void cmDelete(const char* titleName);
  void cmTitleStat(const char* titleName, vfs_CMTitleStatOut_out titleStatOut);
  void cmStat(vfs_CMStatOut& statOut);
  char* cmErrorMsg(vfs_CMStatus code);
  char* getVFSIPAddress();

 private:
  // Raises the gateway's exception for a library status, with its text.
  [[noreturn]] void raise_status(int status);

  std::string pszVFSIPAddress;
  CmHandle* cmHandle = nullptr;
};

using VFS_proxy_clientVFS_proxy_client_i = POA_VFS_proxy_client_tie<VFS_proxy_client_i>;
