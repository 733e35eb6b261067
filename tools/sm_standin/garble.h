// garble.h -- replies that cannot be decoded, for tests of a client's
// refusal: their bytes as the server sends them after the RPC header.
#pragma once

#include <string>

namespace smstandin {

bool garble_kind_known(const std::string& kind);
// The reply's XDR bytes (a multiple of four): "short" a status 0 and nothing
// more, "count" status 0 and a list count of 2^32 - 1, "info" a play status
// whose text has 129 bytes, "arm" a playlist whose one item is of kind 7.
std::string garbled_reply(const std::string& kind);

}  // namespace smstandin
