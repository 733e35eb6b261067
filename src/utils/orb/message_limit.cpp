// message_limit.cpp -- the message limit's setting and its note.
#include "message_limit.h"

#include <cerrno>
#include <cstdlib>

namespace broker {

// A null text means the setting is unset and gives the default with no warning; warning is written
// only when text was set but refused, and is otherwise left as it was.
unsigned long read_message_limit(const char* text, std::string& warning) {
  if (!text) return kDefaultMessageLimit;
  const std::string value(text);
  // Ten characters at most, each a decimal digit, so signs, spaces and an empty value never reach
  // strtoul: "+65536" or " 65536" fall to the default with the warning.
  bool digits = !value.empty() && value.size() <= 10;
  for (char c : value) digits = digits && c >= '0' && c <= '9';
  const unsigned long n = digits ? std::strtoul(value.c_str(), nullptr, 10) : 0;
  // The range check comes after the digit check, so "65535" is read but, being one short of the
  // least, still gives the default.
  if (digits && n >= kLeastMessageLimit && n <= kMostMessageLimit) return n;
  warning = std::string(kMessageLimitSetting) + " " + value + " is no number of bytes " +
            std::to_string(kLeastMessageLimit) + "-" + std::to_string(kMostMessageLimit) +
            ": using " + std::to_string(kDefaultMessageLimit);
  return kDefaultMessageLimit;
}

std::string past_limit_note(PastLimit where, unsigned long limit) {
  switch (where) {
    case PastLimit::here:
      return "; a message past the limit of " + std::to_string(limit) + " bytes (" +
             kMessageLimitSetting + ")";
    case PastLimit::other_side:
      return std::string("; a message past the other side's limit (its ") +
             kMessageLimitSetting + "; this program's is " + std::to_string(limit) + " bytes)";
    case PastLimit::broken_off:
      return std::string("; the reply broke off part-way, as one past the sender's limit does "
                         "(its ") +
             kMessageLimitSetting + "; this program's is " + std::to_string(limit) +
             " bytes), or a lost connection";
    // PastLimit::none gives the empty note, so a caller can always append the result to a
    // description.
    default:
      return "";
  }
}

}  // namespace broker
