// message_limit.h -- the largest message the broker sends or takes, in
// every program: omniORB's own default (2 MiB) would fail the listing of a
// directory of some 75,000 movies, so it is raised to what the largest
// catalogue needs, and a message past it is named as such.
#pragma once

#include <string>

namespace broker {

// A listing entry of the longest owner and movie names (199 characters
// each) takes some 420 bytes, so 100,000 of them fit with room to spare;
// at the 28 bytes of short names a reply holds over two million.
constexpr unsigned long kDefaultMessageLimit = 64UL << 20;
constexpr unsigned long kLeastMessageLimit = 65536;
constexpr unsigned long kMostMessageLimit = 1UL << 30;
constexpr const char* kMessageLimitSetting = "KORU_MESSAGE_LIMIT";

// KORU_MESSAGE_LIMIT's text: a whole number of bytes from kLeast to kMost.
// Null (unset) gives the default; any other text gives the default and the
// warning "KORU_MESSAGE_LIMIT TEXT is no number of bytes 65536-1073741824:
// using 67108864".
unsigned long read_message_limit(const char* text, std::string& warning);

// Where a message past the limit was met, from omniORB's minor code.
enum class PastLimit {
  none,        // not such a failure
  here,        // a message this program would send or take
  other_side,  // the peer refused what it would send or take
  broken_off,  // a reply that ended part-way: a sender past its limit stops so
};

// What a failure's description gets after it: empty for none, else e.g.
// "; a message past the limit of 65536 bytes (KORU_MESSAGE_LIMIT)".
std::string past_limit_note(PastLimit where, unsigned long limit);

}  // namespace broker
