// reply_trickle.h -- a reply sent as a broken or hostile peer might: one
// byte at a time, with a verifier as long as the protocol allows, so that
// a client whose wait starts again at each byte would wait for ever.
#pragma once

#include <rpc/rpc.h>

#include <functional>
#include <string>

namespace standin {

// The most a verifier may hold.
constexpr unsigned kMaxVerifier = MAX_AUTH_BYTES;

// A reply record as the RPC layer writes it (record mark, xid, REPLY,
// accepted, the verifier, the rest) with its verifier's body grown to
// kMaxVerifier bytes of zeros; empty when record is no accepted reply in
// one fragment.
std::string padded_verifier(const std::string& record);

// Runs serve, which answers the call on transport through the RPC layer,
// with what it sends caught, then sends that to the caller one byte every
// pause_ms, its verifier padded; stops at the first byte the caller's
// connection does not take (a caller that gave up). Returns how many bytes
// went out and how many there were, for the call log.
struct Trickled {
  std::size_t sent = 0;
  std::size_t total = 0;
};
Trickled trickle_reply(SVCXPRT* transport, long long pause_ms, const std::function<void()>& serve);

}  // namespace standin
