// binder_question.cpp -- the GETPORT call's bytes, the record marking of the
// replies, and the reply message (RFC 5531) read field by field.
#include "binder_question.h"

#include <rpc/pmap_prot.h>

#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace rpc {

namespace {

// Appends v as four big-endian bytes, the XDR form of an unsigned int: 1 becomes 00 00 00 01.
void put32(std::string& out, std::uint32_t v) {
  const std::uint32_t n = htonl(v);
  out.append(reinterpret_cast<const char*>(&n), 4);
}

// The record mark's top bit flags the record's last fragment; the low 31 bits are that fragment's
// length.
constexpr std::uint32_t kLastFragment = 0x80000000u;
constexpr std::uint32_t kMaxAuthBytes = 400;  // RFC 5531: an opaque_auth body

// Reads 4-byte big-endian words from a record; any read past its end fails.
class Words {
 public:
  explicit Words(std::string_view bytes) : bytes_(bytes) {}
  // With fewer than four bytes left it fails and leaves both v and the position untouched.
  bool next(std::uint32_t& v) {
    if (bytes_.size() < 4) return false;
    std::uint32_t n = 0;
    std::memcpy(&n, bytes_.data(), 4);
    v = ntohl(n);
    bytes_.remove_prefix(4);
    return true;
  }
  bool skip(std::size_t n) {
    if (bytes_.size() < n) return false;
    bytes_.remove_prefix(n);
    return true;
  }

 private:
  std::string_view bytes_;
};

GetportAnswer failed(enum clnt_stat why) {
  GetportAnswer a;
  a.state = GetportAnswer::failed;
  a.status = why;
  return a;
}

// An accepted reply's status other than SUCCESS, as the RPC layer names it.
enum clnt_stat accepted_failure(std::uint32_t stat) {
  switch (stat) {
    case PROG_UNAVAIL: return RPC_PROGUNAVAIL;
    case PROG_MISMATCH: return RPC_PROGVERSMISMATCH;
    case PROC_UNAVAIL: return RPC_PROCUNAVAIL;
    case GARBAGE_ARGS: return RPC_CANTDECODEARGS;
    case SYSTEM_ERR: return RPC_SYSTEMERROR;
    default: return RPC_CANTDECODERES;
  }
}

}  // namespace

// The body is fourteen words, 56 bytes, so the one mark in front is 0x80000038: a single fragment
// that is also the last.
std::string getport_call(std::uint32_t xid, std::uint32_t program, std::uint32_t version) {
  std::string body;
  put32(body, xid);
  put32(body, CALL);
  put32(body, RPC_MSG_VERSION);
  put32(body, PMAPPROG);
  put32(body, PMAPVERS);
  put32(body, PMAPPROC_GETPORT);
  put32(body, AUTH_NONE);  // credentials
  put32(body, 0);
  put32(body, AUTH_NONE);  // verifier
  put32(body, 0);
  put32(body, program);
  put32(body, version);
  put32(body, IPPROTO_TCP);
  put32(body, 0);  // the port asked for: unused
  std::string record;
  put32(record, kLastFragment | static_cast<std::uint32_t>(body.size()));
  return record + body;
}

GetportAnswer read_getport_reply(std::string_view record) {
  Words w(record);
  std::uint32_t xid = 0, type = 0, stat = 0;
  // The xid is read only to step past it; end_record has already matched it against the call's.
  if (!w.next(xid) || !w.next(type) || type != REPLY || !w.next(stat))
    return failed(RPC_CANTDECODERES);
  if (stat == MSG_DENIED) {
    std::uint32_t why = 0;
    if (!w.next(why)) return failed(RPC_CANTDECODERES);
    // For a denied reply only the reason word is read: RPC_MISMATCH and AUTH_ERROR keep their
    // meaning, and any other reason counts as undecodable.
    if (why == RPC_MISMATCH) return failed(RPC_VERSMISMATCH);
    if (why == AUTH_ERROR) return failed(RPC_AUTHERROR);
    return failed(RPC_CANTDECODERES);
  }
  if (stat != MSG_ACCEPTED) return failed(RPC_CANTDECODERES);
  std::uint32_t flavor = 0, length = 0, accepted = 0;
  // The verifier body is padded to whole words (a length of 5 skips 8); a length over 400 is
  // refused before the skip, which also keeps length + 3 from wrapping.
  if (!w.next(flavor) || !w.next(length) || length > kMaxAuthBytes ||
      !w.skip((length + 3) / 4 * 4) || !w.next(accepted))
    return failed(RPC_CANTDECODERES);
  if (accepted != SUCCESS) return failed(accepted_failure(accepted));
  // xdr_u_short's four bytes: a value past 16 bits is no port.
  std::uint32_t port = 0;
  if (!w.next(port) || port > 65535) return failed(RPC_CANTDECODERES);
  GetportAnswer a;
  // Port 0 is the binder's answer for a program that is not registered.
  a.state = port == 0 ? GetportAnswer::not_registered : GetportAnswer::registered;
  a.port = static_cast<std::uint16_t>(port);
  return a;
}

// Input may be split anywhere, even inside a record mark, which header_ collects across calls; the
// loop ends when input runs out or an answer other than more is set, so bytes after an answer are
// ignored.
GetportAnswer GetportReply::feed(std::string_view bytes) {
  while (answer_.state == GetportAnswer::more && !bytes.empty()) {
    if (!in_fragment_) {
      const std::size_t take = std::min<std::size_t>(4 - header_.size(), bytes.size());
      header_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (header_.size() < 4) break;
      std::uint32_t n = 0;
      std::memcpy(&n, header_.data(), 4);
      n = ntohl(n);
      header_.clear();
      last_fragment_ = (n & kLastFragment) != 0;
      left_ = n & ~kLastFragment;
      in_fragment_ = true;
    }
    const std::size_t take = std::min<std::size_t>(left_, bytes.size());
    // Past kRecordLimit the rest of the fragment is still consumed, keeping in step with fragment
    // boundaries, but dropped; over_limit_ then fails the record.
    const std::size_t room = over_limit_ ? 0 : kRecordLimit - record_.size();
    if (take > room) over_limit_ = true;
    record_.append(bytes.substr(0, std::min(take, room)));
    bytes.remove_prefix(take);
    left_ -= static_cast<std::uint32_t>(take);
    // A fragment still missing bytes waits for the next feed.
    if (left_ > 0) break;
    in_fragment_ = false;
    // After a fragment that is not the last, record_ keeps growing so the next fragment's bytes
    // join it.
    if (last_fragment_) end_record();
  }
  return answer_;
}

void GetportReply::end_record() {
  std::uint32_t xid = 0;
  const bool has_xid = record_.size() >= 4;
  if (has_xid) {
    std::memcpy(&xid, record_.data(), 4);
    xid = ntohl(xid);
  }
  // Too short to name a call, or another call's: not ours to read.
  if (has_xid && xid == xid_)
    answer_ = over_limit_ ? failed(RPC_CANTDECODERES) : read_getport_reply(record_);
  // Cleared either way, so after another call's reply answer_ stays more and the next record
  // starts empty.
  record_.clear();
  over_limit_ = false;
}

}  // namespace rpc
