// rpcbind's GETPORT question and the reading of its answers, as plain bytes:
// the call as the RPC layer itself encodes it, and replies as a faulty or
// hostile binder may send them.
#include "binder_question.h"

#include <arpa/inet.h>
#include <rpc/pmap_prot.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using rpc::GetportAnswer;
using rpc::GetportReply;
using Words = std::vector<std::uint32_t>;

// Each word goes out in network byte order, four bytes apiece, as XDR encodes an unsigned integer.
std::string bytes_of(const Words& words) {
  std::string out;
  for (std::uint32_t w : words) {
    const std::uint32_t n = htonl(w);
    out.append(reinterpret_cast<const char*>(&n), 4);
  }
  return out;
}

// body as one record, or cut into fragments of at most `piece` bytes.
std::string record(const std::string& body, std::size_t piece = 0) {
  if (piece == 0) piece = body.size();
  std::string out;
  // Frames body with RPC record marking: each fragment's four-byte header has its top bit set on
  // the last fragment and holds the length in its low bits. A 28-byte body cut at 5 gives
  // fragments of 5,5,5,5,5,3 bytes, the last headed 0x80000003. An empty body still gets one
  // header, 0x80000000: the at == 0 test lets the loop run once and the break stops it.
  for (std::size_t at = 0; at < body.size() || at == 0; at += piece) {
    const std::size_t n = std::min(piece, body.size() - at);
    const bool last = at + n >= body.size();
    out += bytes_of({(last ? 0x80000000u : 0u) | static_cast<std::uint32_t>(n)});
    out += body.substr(at, n);
    if (body.empty()) break;
  }
  return out;
}

constexpr std::uint32_t kXid = 0x5eed0001;

// An accepted reply with an AUTH_NONE verifier and a result of port.
std::string success(std::uint32_t xid, std::uint32_t port) {
  // Seven words, 28 bytes: xid, message type, reply status, verifier flavor and verifier length,
  // accept status, then the port as the result.
  return bytes_of({xid, REPLY, MSG_ACCEPTED, AUTH_NONE, 0, SUCCESS, port});
}

// The call's bytes are those the RPC layer makes of the same message.
TEST(BinderQuestion, TheCallIsTheRpcLayersOwn) {
  const std::string call = rpc::getport_call(kXid, 100243, 1);
  char buffer[256];
  XDR xdrs;
  xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
  rpc_msg msg{};
  msg.rm_xid = kXid;
  msg.rm_direction = CALL;
  msg.rm_call.cb_rpcvers = RPC_MSG_VERSION;
  msg.rm_call.cb_prog = PMAPPROG;
  msg.rm_call.cb_vers = PMAPVERS;
  msg.rm_call.cb_proc = PMAPPROC_GETPORT;
  msg.rm_call.cb_cred = _null_auth;
  msg.rm_call.cb_verf = _null_auth;
  // TCP and port 0 in the mapping, so getport_call must ask for the same protocol for program
  // 100243, version 1.
  pmap asked{100243, 1, IPPROTO_TCP, 0};
  ASSERT_TRUE(xdr_callmsg(&xdrs, &msg));
  ASSERT_TRUE(xdr_pmap(&xdrs, &asked));
  // xdr_getpos gives how many bytes were encoded. Call header and mapping fit well inside the
  // 256-byte buffer.
  const std::string body(buffer, xdr_getpos(&xdrs));
  xdr_destroy(&xdrs);
  EXPECT_EQ(call, record(body));
}

// What the bytes say, however they are cut and whatever comes before.
TEST(BinderQuestion, Answers) {
  const std::string ours = success(kXid, 2049);
  // 5004 bytes under another call's xid. Cut at 700, it spans eight fragments, so the reader must
  // pass over a reply spread across many fragments before reaching ours.
  const std::string long_other = bytes_of({kXid + 1}) + std::string(5000, 'x');
  using S = GetportAnswer::State;
  // Port and status default to 0 and RPC_SUCCESS; status is compared only for failed answers.
  // Below, the verifier of length 6 is followed by two words because XDR pads opaque data to four
  // bytes. 401 is over the 400-byte limit RPC puts on an authentication body. "Half of it" keeps
  // 17 bytes: the header and 13 body bytes.
  struct {
    const char* what;
    std::vector<std::string> chunks;
    S state;
    std::uint16_t port = 0;
    enum clnt_stat status = RPC_SUCCESS;
  } cases[] = {
      {"the reply whole", {record(ours)}, S::registered, 2049},
      {"in fragments of 5 bytes", {record(ours, 5)}, S::registered, 2049},
      {"the highest port", {record(success(kXid, 65535))}, S::registered, 65535},
      {"port 0: not registered", {record(success(kXid, 0))}, S::not_registered},
      {"a port past 65535 is none", {record(success(kXid, 65536 + 2049))}, S::failed, 0,
       RPC_CANTDECODERES},
      {"65536", {record(success(kXid, 65536))}, S::failed, 0, RPC_CANTDECODERES},
      {"the highest number", {record(success(kXid, 0xffffffffu))}, S::failed, 0,
       RPC_CANTDECODERES},
      {"another call's reply first", {record(success(kXid - 1, 7)) + record(ours)},
       S::registered, 2049},
      {"only another call's", {record(success(kXid + 1, 7))}, S::more},
      {"another call's long reply, passed over", {record(long_other, 700), record(ours)},
       S::registered, 2049},
      {"ours too long", {record(ours + std::string(GetportReply::kRecordLimit, '\0'))}, S::failed,
       0, RPC_CANTDECODERES},
      {"an empty record, then ours", {record(""), record(ours)}, S::registered, 2049},
      {"a verifier with a body",
       {record(bytes_of({kXid, REPLY, MSG_ACCEPTED, 1, 6, 0, 0, SUCCESS, 111}))}, S::registered,
       111},
      {"a verifier past its limit",
       {record(bytes_of({kXid, REPLY, MSG_ACCEPTED, 1, 401}) + std::string(404, '\0') +
               bytes_of({SUCCESS, 111}))},
       S::failed, 0, RPC_CANTDECODERES},
      {"no result", {record(bytes_of({kXid, REPLY, MSG_ACCEPTED, AUTH_NONE, 0, SUCCESS}))},
       S::failed, 0, RPC_CANTDECODERES},
      {"a call, not a reply", {record(bytes_of({kXid, CALL, 2, 100000, 2, 3}))}, S::failed, 0,
       RPC_CANTDECODERES},
      {"program unavailable",
       {record(bytes_of({kXid, REPLY, MSG_ACCEPTED, AUTH_NONE, 0, PROG_UNAVAIL}))}, S::failed, 0,
       RPC_PROGUNAVAIL},
      {"procedure unavailable",
       {record(bytes_of({kXid, REPLY, MSG_ACCEPTED, AUTH_NONE, 0, PROC_UNAVAIL}))}, S::failed, 0,
       RPC_PROCUNAVAIL},
      {"denied: credentials", {record(bytes_of({kXid, REPLY, MSG_DENIED, AUTH_ERROR, 1}))},
       S::failed, 0, RPC_AUTHERROR},
      {"denied: RPC version", {record(bytes_of({kXid, REPLY, MSG_DENIED, RPC_MISMATCH, 2, 2}))},
       S::failed, 0, RPC_VERSMISMATCH},
      {"half of it", {record(ours).substr(0, 17)}, S::more},
  };
  // Each case runs on a fresh reader twice: chunks fed whole, then one byte per feed. Only the
  // answer to the final feed is checked.
  for (const auto& c : cases) {
    // Whole, and a byte at a time.
    for (bool bytewise : {false, true}) {
      GetportReply reply(kXid);
      GetportAnswer got;
      for (const std::string& chunk : c.chunks) {
        if (!bytewise) {
          got = reply.feed(chunk);
          continue;
        }
        for (char byte : chunk) got = reply.feed(std::string_view(&byte, 1));
      }
      EXPECT_EQ(got.state, c.state) << c.what << (bytewise ? ", bytewise" : "");
      EXPECT_EQ(got.port, c.port) << c.what;
      if (c.state == S::failed) {
        EXPECT_EQ(got.status, c.status) << c.what;
      }
    }
  }
}

// Once the answer is known, what follows changes nothing.
TEST(BinderQuestion, BytesAfterTheAnswerChangeNothing) {
  GetportReply reply(kXid);
  ASSERT_EQ(reply.feed(record(success(kXid, 2049))).port, 2049);
  // A second reply with port 0 and trailing bytes that form no record arrive after the answer is
  // known.
  const GetportAnswer after = reply.feed(record(success(kXid, 0)) + "garbage");
  EXPECT_EQ(after.state, GetportAnswer::registered);
  EXPECT_EQ(after.port, 2049);
}

}  // namespace
