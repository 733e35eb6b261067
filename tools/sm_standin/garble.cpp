// garble.cpp -- the bytes of replies that cannot be decoded.
#include "garble.h"

namespace smstandin {

namespace {

std::string unit(unsigned v) {
  std::string out(4, '\0');
  out[0] = static_cast<char>(v >> 24);
  out[1] = static_cast<char>(v >> 16);
  out[2] = static_cast<char>(v >> 8);
  out[3] = static_cast<char>(v);
  return out;
}

}  // namespace

bool garble_kind_known(const std::string& kind) {
  return kind == "short" || kind == "count" || kind == "info" || kind == "arm";
}

std::string garbled_reply(const std::string& kind) {
  std::string out = unit(0);  // status 0: a value must follow
  if (kind == "count") return out + unit(0xFFFFFFFFu);
  if (kind == "info") return out + unit(129) + std::string(132, 'i');
  if (kind == "arm") {
    // modstamp, isLoop, editStartPosition, editDuration, one item of kind 7.
    for (int i = 0; i < 7; ++i) out += unit(0);
    return out + unit(1) + unit(7);
  }
  return out;
}

}  // namespace smstandin
