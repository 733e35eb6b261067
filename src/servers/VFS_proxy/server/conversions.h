// conversions.h -- the rules between the gateway's interface records and the
// content manager's records: one rule per type and direction for single
// values, and the records built from them.
#pragma once

#include "VFS_cm_h.hh"
#include "cm_prot.h"

#include <cstdint>
#include <string>
#include <vector>

// The seven flag bits from read to create; every other bit is dropped.
constexpr int kCmFlagBits = 0x7F;
// Bytes in one unit of the content manager's free space.
constexpr int64_t ulSMCUnitSpace = 46750;
constexpr int64_t kMegabyte = 1048576;

// Towards the interface.
vfs_CMFileType get_vfs_CMFileType(int type);
CORBA::Short get_vfs_CMFlags(CMFlags flags);
char* get_vfs_CMFormat(const char* format);  // a new string
vfs_CMOffset get_vfs_CMOffset(CMOffset offset);
vfs_CMSize get_vfs_CMSize(CMSize size);      // always the arm var
vfs_CMStatus get_vfs_CMStatus(int status);   // outside 0..24: FAILED
vfs_CMTime get_vfs_CMTime(const CMTime& time);  // always the arm var
vfs_CMAccessOp get_vfs_CMAccessOp(int op);

// Towards the content manager.
CMFileType get_CMFileType(vfs_CMFileType type);
CMFlags get_CMFlags(CORBA::Short flags);
std::string get_CMFormat(const char* format);
CMOffset get_CMOffset(const vfs_CMOffset& offset);
CMSize get_CMSize(const vfs_CMSize& size);  // a constant: CMPLAYSIZE_DEFAULT (0)
int get_CMStatus(vfs_CMStatus status);
CMTime get_CMTime(const vfs_CMTime& time);
CMAccessOp get_CMAccessOp(vfs_CMAccessOp op);

// A session handle is 30 significant bytes, copied whole both ways.
void copy_handle(const vfs_CMSessionHandle& from, CMSessionHandle to);
void copy_handle(const CMSessionHandle from, vfs_CMSessionHandle& to);
// The handle for a trace line: its bytes up to the first zero, at most 30.
std::string handle_text(const vfs_CMSessionHandle& handle);

// Free space in whole megabytes from the content manager's units.
int64_t free_megabytes(CMSize units);

// True when an access list's len agrees with its sequence.
bool acl_length_matches(const vfs_CMACL& acl);

// Request records for the library. Each owns the texts its record points
// to, so it is neither copied nor moved.
class CmOpenIn {
 public:
  explicit CmOpenIn(const vfs_CMOpenIn& in);
  CmOpenIn(const CmOpenIn&) = delete;
  CmOpenIn& operator=(const CmOpenIn&) = delete;
  CMOpenIn rec{};

 private:
  std::string name_, info_;
};

class CmCreateIn {
 public:
  explicit CmCreateIn(const vfs_CMCreateIn& in);
  CmCreateIn(const CmCreateIn&) = delete;
  CmCreateIn& operator=(const CmCreateIn&) = delete;
  CMCreateIn rec{};

 private:
  std::string name_, format_, info_;
};

class CmRenameIn {
 public:
  explicit CmRenameIn(const vfs_CMRenameIn& in);
  CmRenameIn(const CmRenameIn&) = delete;
  CmRenameIn& operator=(const CmRenameIn&) = delete;
  CMRenameIn rec{};

 private:
  std::string old_, new_;
};

// An access list, its length taken from the sequence.
class CmAcl {
 public:
  explicit CmAcl(const vfs_CMACL& in);
  CmAcl(const CmAcl&) = delete;
  CmAcl& operator=(const CmAcl&) = delete;
  CMACL rec{};

 private:
  std::vector<std::string> names_;
  std::vector<ACL> entries_;
};

class CmTitleAclSet {
 public:
  explicit CmTitleAclSet(const vfs_CMTitleACLSet& in);
  CmTitleAclSet(const CmTitleAclSet&) = delete;
  CmTitleAclSet& operator=(const CmTitleAclSet&) = delete;
  CMTitleACLSet rec{};

 private:
  std::string content_;
  CmAcl list_;
};

class CmSessionAclSet {
 public:
  explicit CmSessionAclSet(const vfs_CMSessionACLSet& in);
  CmSessionAclSet(const CmSessionAclSet&) = delete;
  CmSessionAclSet& operator=(const CmSessionAclSet&) = delete;
  CMSessionACLSet rec{};

 private:
  CmAcl list_;
};

// Answers of the library as interface records.
void fill_open_out(const CMOpenOut& from, vfs_CMOpenOut& to);
void fill_create_out(const CMCreateOut& from, vfs_CMCreateOut& to);
vfs_CMSessionStatus to_vfs(const CMSessionStatus& from);
vfs_CMSessionList to_vfs(const CMSessionList& from);
vfs_CMACL to_vfs(const CMACL& from);
vfs_CMContentList to_vfs(const CMContentList& from);
vfs_CMTitleStatOut to_vfs(const CMTitleStatOut& from);
vfs_CMStatOut to_vfs(const CMStatOut& from);
