// conversions.cpp -- interface records to content-manager records and back.
#include "conversions.h"

#include "cm_enum.h"

#include <cstring>

namespace {

// Each half is first widened as unsigned, so a negative low cannot sign-extend over high; for
// example high 1 and low -1 give 0x1FFFFFFFF, which is 8589934591.
int64_t join64(CORBA::Long high, CORBA::Long low) {
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
                              static_cast<uint32_t>(low));
}

// The top 32 bits go to high and the bottom 32 to low, each read back as signed, so -1 splits into
// high -1 and low -1, and join64 restores it.
void split64(int64_t value, CORBA::Long& high, CORBA::Long& low) {
  const uint64_t bits = static_cast<uint64_t>(value);
  high = static_cast<CORBA::Long>(static_cast<uint32_t>(bits >> 32));
  low = static_cast<CORBA::Long>(static_cast<uint32_t>(bits));
}

const char* text_or_empty(const char* s) { return s ? s : ""; }

}  // namespace

// Every type other than CMFILETYPE_2, unknown values included, is reported as type 1.
vfs_CMFileType get_vfs_CMFileType(int type) {
  return type == CMFILETYPE_2 ? vfs_CMFILETYPE_2 : vfs_CMFILETYPE_1;
}

// Only the low seven bits survive; for example 0x1FF becomes 0x7F.
CORBA::Short get_vfs_CMFlags(CMFlags flags) {
  return static_cast<CORBA::Short>(flags & kCmFlagBits);
}

char* get_vfs_CMFormat(const char* format) { return CORBA::string_dup(text_or_empty(format)); }

// A negative offset keeps its sign in high, so get_CMOffset gives back the same value.
vfs_CMOffset get_vfs_CMOffset(CMOffset offset) {
  vfs_CMOffset out;
  split64(offset, out.high, out.low);
  return out;
}

vfs_CMSize get_vfs_CMSize(CMSize size) {
  vfs_VAR_CMSize var;
  split64(size, var.high, var.low);
  vfs_CMSize out;
  out.var(var);
  return out;
}

// A status from zero up to the last named interface status passes through unchanged; a negative or
// larger one becomes FAILED.
vfs_CMStatus get_vfs_CMStatus(int status) {
  if (status >= 0 && status <= static_cast<int>(vfs_CMSTATUS_INDEX_FILE_OPEN_ERROR))
    return static_cast<vfs_CMStatus>(status);
  return vfs_CMSTATUS_FAILED;
}

// Setting var selects that arm, so the result never carries a constant.
vfs_CMTime get_vfs_CMTime(const CMTime& time) {
  vfs_VAR_CMTime var;
  var.sec = time.sec;
  var.nsec = time.nsec;
  vfs_CMTime out;
  out.var(var);
  return out;
}

vfs_CMAccessOp get_vfs_CMAccessOp(int op) {
  return op == CMACCESSOP_ADD ? vfs_CMACCESSOP_ADD : vfs_CMACCESSOP_REMOVE;
}

CMFileType get_CMFileType(vfs_CMFileType type) {
  return type == vfs_CMFILETYPE_2 ? CMFILETYPE_2 : CMFILETYPE_1;
}

// The same mask applies in this direction, so bits above the seventh never reach the library.
CMFlags get_CMFlags(CORBA::Short flags) { return static_cast<CMFlags>(flags) & kCmFlagBits; }

std::string get_CMFormat(const char* format) { return text_or_empty(format); }

CMOffset get_CMOffset(const vfs_CMOffset& offset) { return join64(offset.high, offset.low); }

// Only the var arm carries a size; every constant arm gives 0 whatever its value.
CMSize get_CMSize(const vfs_CMSize& size) {
  if (size._d() == vfs_DISC_VAR) return join64(size.var().high, size.var().low);
  return 0;  // CMPLAYSIZE_DEFAULT
}

// The enumerator's value is handed to the library unchanged.
int get_CMStatus(vfs_CMStatus status) { return static_cast<int>(status); }

// A var time is copied field by field; the MAXTIME constant becomes the largest signed 32-bit
// second with the last nanosecond, and every other constant becomes zero.
CMTime get_CMTime(const vfs_CMTime& time) {
  if (time._d() == vfs_DISC_VAR) return CMTime{time.var().sec, time.var().nsec};
  if (time.constant() == vfs_CMTIME_MAXTIME) return CMTime{2147483647, 999999999};
  return CMTime{0, 0};  // CMTIME_ZERO, and CMTIME_CURRENT has the same value
}

CMAccessOp get_CMAccessOp(vfs_CMAccessOp op) {
  return op == vfs_CMACCESSOP_ADD ? CMACCESSOP_ADD : CMACCESSOP_REMOVE;
}

// Exactly CM_SESSION_HANDLELEN bytes are copied, zeros included; no terminator is sought or added.
void copy_handle(const vfs_CMSessionHandle& from, CMSessionHandle to) {
  std::memcpy(to, from.handle, CM_SESSION_HANDLELEN);
}

void copy_handle(const CMSessionHandle from, vfs_CMSessionHandle& to) {
  std::memcpy(to.handle, from, CM_SESSION_HANDLELEN);
}

// The text stops at the first zero byte, so a handle starting "ab" then zero gives "ab"; a handle
// with no zero yields all its bytes.
std::string handle_text(const vfs_CMSessionHandle& handle) {
  const char* bytes = reinterpret_cast<const char*>(handle.handle);
  const void* zero = std::memchr(bytes, 0, CM_SESSION_HANDLELEN);
  size_t len = zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes)
                    : static_cast<size_t>(CM_SESSION_HANDLELEN);
  return std::string(bytes, len);
}

// The division truncates: 100 units are 4,675,000 bytes, which divided by 1,048,576 give 4.
int64_t free_megabytes(CMSize units) {
  // The product is taken wide: a count near the top of 64 bits must not wrap.
  return static_cast<int64_t>(static_cast<__int128>(units) * ulSMCUnitSpace / kMegabyte);
}

// Compares the sender's stated len with the real length of its sequence.
bool acl_length_matches(const vfs_CMACL& acl) { return acl.len == acl.val.length(); }

// name_ and info_ are built in the initializer list before the body runs, so rec's pointers aim at
// finished strings; a null input text becomes an empty string.
CmOpenIn::CmOpenIn(const vfs_CMOpenIn& in)
    : name_(text_or_empty(in.name)), info_(text_or_empty(in.info)) {
  rec.name = name_.data();
  rec.flag = get_CMFlags(in.flag);
  rec.offset = get_CMOffset(in.offset);
  rec.type = get_CMFileType(in.type);
  rec.speed = in.speed;
  rec.terminateDate = get_CMTime(in.terminateDate);
  rec.info = info_.data();
  rec.playsize = get_CMSize(in.playsize);
}

// As in CmOpenIn, rec points into the three owned strings; a null format also becomes empty
// through get_CMFormat.
CmCreateIn::CmCreateIn(const vfs_CMCreateIn& in)
    : name_(text_or_empty(in.name)), format_(get_CMFormat(in.format)), info_(text_or_empty(in.info)) {
  rec.name = name_.data();
  rec.flag = get_CMFlags(in.flag);
  rec.type = get_CMFileType(in.type);
  rec.speed = in.speed;
  rec.format = format_.data();
  rec.rate = in.rate;
  rec.createDate = get_CMTime(in.createDate);
  rec.terminateDate = get_CMTime(in.terminateDate);
  rec.info = info_.data();
  rec.playsize = get_CMSize(in.playsize);
}

CmRenameIn::CmRenameIn(const vfs_CMRenameIn& in)
    : old_(text_or_empty(in.oldName)), new_(text_or_empty(in.newName)) {
  rec.oldName = old_.data();
  rec.newName = new_.data();
}

// The library length is the sequence length, never in.len, and an empty list gives a null array;
// reserve keeps names_ from reallocating while names are added, so each data() pointer stays put.
CmAcl::CmAcl(const vfs_CMACL& in) {
  const CORBA::ULong n = in.val.length();
  names_.reserve(n);
  entries_.resize(n);
  for (CORBA::ULong i = 0; i < n; ++i) {
    names_.emplace_back(text_or_empty(in.val[i].name));
    entries_[i].access = in.val[i].access;
    entries_[i].operation = get_CMAccessOp(in.val[i].operation);
  }
  // Pointers are taken once every name is in place.
  for (CORBA::ULong i = 0; i < n; ++i) entries_[i].name = names_[i].data();
  rec.CMACL_len = n;
  rec.CMACL_val = n ? entries_.data() : nullptr;
}

// list_ is built before the body, so copying its rec hands the library a pointer into list_'s own
// entries, valid as long as this object lives.
CmTitleAclSet::CmTitleAclSet(const vfs_CMTitleACLSet& in)
    : content_(text_or_empty(in.content)), list_(in.list) {
  rec.content = content_.data();
  rec.list = list_.rec;
}

CmSessionAclSet::CmSessionAclSet(const vfs_CMSessionACLSet& in) : list_(in.list) {
  copy_handle(in.handle, rec.handle);
  rec.list = list_.rec;
}

// Only the handle and the port are carried over.
void fill_open_out(const CMOpenOut& from, vfs_CMOpenOut& to) {
  copy_handle(from.handle, to.handle);
  to.port = from.port;
}

void fill_create_out(const CMCreateOut& from, vfs_CMCreateOut& to) {
  copy_handle(from.handle, to.handle);
  to.port = from.port;
}

vfs_CMSessionStatus to_vfs(const CMSessionStatus& from) {
  vfs_CMSessionStatus to;
  to.flag = get_vfs_CMFlags(from.flag);
  to.playsize = get_vfs_CMSize(from.playsize);
  to.port = from.port;
  to.name = CORBA::string_dup(text_or_empty(from.name));
  return to;
}

// Each of the CMSessionList_len entries gets its handle copied whole and its name duplicated, a
// null name becoming empty.
vfs_CMSessionList to_vfs(const CMSessionList& from) {
  vfs_CMSessionList to;
  to.len = from.CMSessionList_len;
  to.val.length(from.CMSessionList_len);
  for (u_int i = 0; i < from.CMSessionList_len; ++i) {
    copy_handle(from.CMSessionList_val[i].handle, to.val[i].handle);
    to.val[i].name = CORBA::string_dup(text_or_empty(from.CMSessionList_val[i].name));
  }
  return to;
}

// access is narrowed to a short, and any operation other than add is reported as remove.
vfs_CMACL to_vfs(const CMACL& from) {
  vfs_CMACL to;
  to.len = from.CMACL_len;
  to.val.length(from.CMACL_len);
  for (u_int i = 0; i < from.CMACL_len; ++i) {
    const ACL& e = from.CMACL_val[i];
    to.val[i].name = CORBA::string_dup(text_or_empty(e.name));
    to.val[i].access = static_cast<CORBA::Short>(e.access);
    // The peer may send any value: read as the int on the wire.
    to.val[i].operation = get_vfs_CMAccessOp(cm_enum_value(e.operation));
  }
  return to;
}

// Each title name is duplicated, and a null one is sent as an empty string.
vfs_CMContentList to_vfs(const CMContentList& from) {
  vfs_CMContentList to;
  to.len = from.CMContentList_len;
  to.val.length(from.CMContentList_len);
  for (u_int i = 0; i < from.CMContentList_len; ++i)
    to.val[i] = CORBA::string_dup(text_or_empty(from.CMContentList_val[i]));
  return to;
}

// Both dates come back in the var arm, and each content entry's size and playsize are split into
// high and low halves.
vfs_CMTitleStatOut to_vfs(const CMTitleStatOut& from) {
  vfs_CMTitleStatOut to;
  to.state = static_cast<CORBA::Short>(from.state);
  to.createDate = get_vfs_CMTime(from.createDate);
  to.terminateDate = get_vfs_CMTime(from.terminateDate);
  to.format = get_vfs_CMFormat(from.format);
  const CMContentDescr& d = from.contentDescr;
  to.contentDescr.len = d.CMContentDescr_len;
  to.contentDescr.val.length(d.CMContentDescr_len);
  for (u_int i = 0; i < d.CMContentDescr_len; ++i) {
    const ContentDescr& e = d.CMContentDescr_val[i];
    vfs_ContentDescr& o = to.contentDescr.val[i];
    o.name = CORBA::string_dup(text_or_empty(e.name));
    o.speed = e.speed;
    o.rate = e.rate;
    o.size = get_vfs_CMSize(e.size);
    o.playsize = get_vfs_CMSize(e.playsize);
  }
  return to;
}

// Free space is turned into whole megabytes before it is split, so the caller sees megabytes
// rather than library units.
vfs_CMStatOut to_vfs(const CMStatOut& from) {
  vfs_CMStatOut to;
  to.totalBandwidth = from.totalBandwidth;
  to.currentBandwidth = from.currentBandwidth;
  to.statusValue = from.statusValue;
  to.freeSpace = get_vfs_CMSize(free_megabytes(from.freeSpace));
  return to;
}
