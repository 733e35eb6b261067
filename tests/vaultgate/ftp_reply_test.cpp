// Reading FTP replies out of bytes in any chunking.
#include "ftp_reply.h"

#include "ftp_codes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The replies taken so far and the status the reader gave on its last feed or scan; the tests
// expect incomplete at the end, meaning no reply is held back and nothing was judged bad.
struct Read {
  std::vector<FtpReply> replies;
  ReplyStatus last = ReplyStatus::incomplete;
};

// Feeds text in pieces of chunk bytes and takes every reply that completes.
Read read_in_chunks(const std::string& text, std::size_t chunk) {
  ReplyReader reader;
  Read read;
  // substr clamps the last piece to what is left, so an 11-byte text such as "220 ready\r\n" in
  // chunks of 7 is fed as 7 bytes and then 4.
  for (std::size_t at = 0; at < text.size(); at += chunk) {
    read.last = reader.feed(std::string_view(text).substr(at, chunk));
    // One piece can finish more than one reply (the 150 and 226 case when fed whole), so after
    // each take the reader is asked to scan the bytes it already holds until it reports incomplete
    // or bad.
    while (read.last == ReplyStatus::complete) {
      read.replies.push_back(reader.take());
      read.last = reader.scan();
    }
    // Feeding stops at the first bad status; the test then sees that status and fewer replies than
    // it expects.
    if (read.last == ReplyStatus::bad) break;
  }
  return read;
}

struct ReplyCase {
  // Also used by the suite's name generator, so each case needs a distinct name that is a valid
  // test name.
  const char* name;
  std::string bytes;
  std::vector<std::string> final_lines;  // one per reply
};

class Replies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(Replies, SameRepliesInEveryChunking) {
  const ReplyCase& c = GetParam();
  // The whole text in one piece, then pieces of 1, 2 and 7 bytes, so every line end and code falls
  // across a piece boundary in some run.
  for (std::size_t chunk : {c.bytes.size(), std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
    Read read = read_in_chunks(c.bytes, chunk);
    ASSERT_EQ(read.replies.size(), c.final_lines.size()) << "chunk " << chunk;
    for (std::size_t i = 0; i < c.final_lines.size(); ++i)
      EXPECT_EQ(read.replies[i].final_line, c.final_lines[i]) << "chunk " << chunk;
    EXPECT_EQ(read.last, ReplyStatus::incomplete);
  }
}

// In multiline_greeting, a line with another code, a "220-" line, an indented " 220" and a bare
// "220" all keep the reply open; only "220 " at the start of a line ends it, while a bare "220" on
// its own is a whole reply.
INSTANTIATE_TEST_SUITE_P(
    Ftp, Replies,
    ::testing::Values(
        ReplyCase{"single", "220 ready\r\n", {"220 ready"}},
        ReplyCase{"bare_lf", "230 logged in\n", {"230 logged in"}},
        ReplyCase{"multiline_greeting",
                  "220-Welcome\r\n221 other code\r\n220-still going\r\n 220 indented\r\n"
                  "220\r\n220 last line\r\n",
                  {"220 last line"}},
        ReplyCase{"preliminary_and_completion_together",
                  "150 Opening data connection\r\n226 Transfer complete\r\n",
                  {"150 Opening data connection", "226 Transfer complete"}},
        ReplyCase{"bare_code", "220\r\n", {"220"}},
        ReplyCase{"multiline_then_single", "250-a\r\n250 b\r\n200 c\r\n", {"250 b", "200 c"}}),
    [](const ::testing::TestParamInfo<ReplyCase>& param) { return param.param.name; });

// 550 gives not found; 530, 421 and 451 give a bad response; the 1xx, 2xx and 3xx codes here give
// OK.
TEST(Reply, CodesGiveTheirResults) {
  struct {
    const char* code;
    int result;
  } cases[] = {{"550", FTP_NOT_FOUND}, {"530", FTP_BAD_RESPONSE}, {"421", FTP_BAD_RESPONSE},
               {"451", FTP_BAD_RESPONSE}, {"150", FTP_OK}, {"226", FTP_OK}, {"331", FTP_OK}};
  for (const auto& c : cases) EXPECT_EQ(reply_result(c.code), c.result) << c.code;
}

TEST(Reply, AnUnfinishedLineWaitsForTheRest) {
  ReplyReader reader;
  EXPECT_EQ(reader.feed("220 par"), ReplyStatus::incomplete);
  // A CR without its LF does not end the line; only the following "\n" completes the reply.
  EXPECT_EQ(reader.feed("tial\r"), ReplyStatus::incomplete);
  EXPECT_EQ(reader.feed("\n"), ReplyStatus::complete);
  EXPECT_EQ(reader.take().final_line, "220 partial");
  // Taking the reply empties the buffer, so the whole limit is free again.
  EXPECT_EQ(reader.room(), kReplyBufferLimit);
}

TEST(Reply, ALineThatFillsTheBufferIsBadNotAStall) {
  ReplyReader fits;
  // "220 " (4 bytes), limit − 6 x's and "\r\n" (2 bytes) add up to exactly the limit, so a line
  // that fills the buffer but ends inside it still completes.
  const std::string longest = "220 " + std::string(kReplyBufferLimit - 6, 'x') + "\r\n";
  ASSERT_EQ(longest.size(), kReplyBufferLimit);
  EXPECT_EQ(fits.feed(longest), ReplyStatus::complete);

  ReplyReader reader;
  // "220-" plus limit − 4 x's fills the buffer with no line end; the reader must say bad rather
  // than incomplete, which would wait for bytes that cannot fit, and a later scan keeps saying
  // bad.
  EXPECT_EQ(reader.feed("220-" + std::string(kReplyBufferLimit - 4, 'x')), ReplyStatus::bad);
  EXPECT_EQ(reader.room(), 0u);
  EXPECT_EQ(reader.scan(), ReplyStatus::bad);
}

// A multi-line reply of exactly the limit ends; one byte more is bad.
TEST(Reply, AMultiLineReplyEndsWithinItsTotalLimit) {
  // Builds one reply of 1000-byte "250-" lines while they and the 9-byte last line still fit, then
  // one filler line sized so the total is kReplyTotalLimit plus extra: filler is total − used − 9
  // + extra bytes, and the last line adds 9.
  for (std::size_t extra : {0u, 1u}) {
    const std::string last = "250 end\r\n";
    const std::string line = "250-" + std::string(1000 - 6, 'x') + "\r\n";
    std::string text;
    while (text.size() + line.size() + last.size() <= kReplyTotalLimit) text += line;
    text += "250-" + std::string(kReplyTotalLimit - text.size() - last.size() - 6 + extra, 'y') +
            "\r\n" + last;
    ReplyReader reader;
    ReplyStatus status = ReplyStatus::incomplete;
    for (std::size_t at = 0; at < text.size() && status == ReplyStatus::incomplete;
) {
      // Never feeds more than room(), so the per-buffer limit is never reached and only the total
      // limit can decide the outcome; feeding stops at the first status that is not incomplete.
      const std::size_t n = std::min(reader.room(), text.size() - at);
      status = reader.feed(std::string_view(text).substr(at, n));
      at += n;
    }
    EXPECT_EQ(status, extra ? ReplyStatus::bad : ReplyStatus::complete) << extra;
  }
}

TEST(Reply, BytesWithoutACodeAreNoReply) {
  // Text with no code, a code containing a letter, an empty line and a two-digit code are each bad
  // at once.
  for (const char* text : {"hello there\r\n", "2x0 ok\r\n", "\r\n", "22\r\n"}) {
    ReplyReader reader;
    EXPECT_EQ(reader.feed(text), ReplyStatus::bad) << text;
  }
}

}  // namespace
