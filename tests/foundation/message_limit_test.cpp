// The message limit's setting as every program reads it, and the note a
// failure past a limit gets.
#include "message_limit.h"

#include <gtest/gtest.h>

namespace {

// Each case gives the text of the setting, the limit it yields and whether a warning is made.
// Unset gives 67108864 with no warning. Both ends, 65536 and 1073741824, are accepted. One past
// either end, empty text, a sign, a leading space, a trailing word or a number too large all fall
// back to 67108864 with a warning.
TEST(MessageLimit, TheSettingIsAWholeNumberOfBytesInItsRange) {
  const std::string bad = " is no number of bytes 65536-1073741824: using 67108864";
  struct Case {
    const char* text;
    unsigned long limit;
    bool warned;
  };
  const Case cases[] = {
      {nullptr, 67108864, false},  {"100000", 100000, false},
      {"65536", 65536, false},     {"1073741824", 1073741824, false},
      {"65535", 67108864, true},   {"1073741825", 67108864, true},
      {"", 67108864, true},        {"-70000", 67108864, true},
      {" 70000", 67108864, true},  {"70000 bytes", 67108864, true},
      {"99999999999", 67108864, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(unset)");
    std::string warning;
    EXPECT_EQ(broker::read_message_limit(c.text, warning), c.limit);
    // The warning quotes the text exactly as given, so for "" it is the variable name, a space,
    // then the rest. Only the chosen branch of the ?: is evaluated, so the unset row never builds
    // a string from a null pointer.
    EXPECT_EQ(warning, c.warned ? "KORU_MESSAGE_LIMIT " + std::string(c.text) + bad : "");
  }
}

// Every non-empty note begins with "; " and names whose limit was passed. PastLimit::none gives
// the empty string.
TEST(MessageLimit, TheNoteSaysWhoseLimit) {
  using broker::PastLimit;
  EXPECT_EQ(broker::past_limit_note(PastLimit::none, 100000), "");
  EXPECT_EQ(broker::past_limit_note(PastLimit::here, 100000),
            "; a message past the limit of 100000 bytes (KORU_MESSAGE_LIMIT)");
  EXPECT_EQ(broker::past_limit_note(PastLimit::other_side, 100000),
            "; a message past the other side's limit (its KORU_MESSAGE_LIMIT; this program's is "
            "100000 bytes)");
  EXPECT_EQ(broker::past_limit_note(PastLimit::broken_off, 100000),
            "; the reply broke off part-way, as one past the sender's limit does (its "
            "KORU_MESSAGE_LIMIT; this program's is 100000 bytes), or a lost connection");
}

}  // namespace
