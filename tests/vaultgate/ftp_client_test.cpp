// The FTP client over real connections: a scripted peer for the reply corner
// cases, the archive emulator and vsftpd for the listing and status exchanges.
#include "ftp_archive.h"
#include "ftp_client.h"
#include "scripted_peer.h"
#include "socket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using S = PeerStep;
using Lines = std::vector<std::string>;

// A login as the peer expects it, after the greeting.
std::vector<PeerStep> login(std::vector<PeerStep> after) {
  std::vector<PeerStep> script = {{S::expect, ""}, {S::send, "331 Password please\r\n"},
                                  {S::expect, ""}, {S::send, "230 Logged in\r\n"},
                                  {S::expect, ""}, {S::send, "200 Type set to I\r\n"}};
  script.insert(script.end(), after.begin(), after.end());
  return script;
}

// Puts the greeting first, so a test can vary it and keep the login steps.
std::vector<PeerStep> with_greeting(const std::string& greeting, std::vector<PeerStep> rest) {
  rest.insert(rest.begin(), PeerStep{S::send, greeting});
  return rest;
}

TEST(FtpClient, MultiLineGreetingLoginAndAReplyOneByteAtATime) {
  ScriptedPeer peer(with_greeting(
      "220-Welcome to the archive\r\n220-second line\r\n 220 not the end\r\n"
      "550 nor this\r\n220 ready\r\n",
      login({{S::expect, ""}, {S::send_bytes, "250-CWD\r\n250 done here\r\n"}})));
  FtpConnection c;
  ASSERT_GE(ftpOpen("127.0.0.1", "movies", "s3cret", peer.port(), c), 0);
  std::string final_line;
  // final_line receives the reply's last line without its CR LF.
  EXPECT_EQ(ftpCommand(c, "CWD films", &final_line), 0);
  EXPECT_EQ(final_line, "250 done here");
  ftpClose(c);
  ASSERT_TRUE(peer.done());
  EXPECT_EQ(peer.received(), (Lines{"USER movies", "PASS s3cret", "TYPE I", "CWD films"}));
}

TEST(FtpClient, TwoRepliesInOneReceiveTheSecondReadWithoutWaiting) {
  // The peer closes right after both replies: a client that waited for more
  // would see the close.
  ScriptedPeer peer(with_greeting(
      "220 ready\r\n",
      login({{S::expect, ""}, {S::send, "150 Opening\r\n226 Transfer complete\r\n"},
             {S::close, ""}})));
  FtpConnection c;
  ASSERT_GE(ftpOpen("127.0.0.1", "u", "p", peer.port(), c), 0);
  std::string first, second;
  EXPECT_EQ(ftpCommand(c, "RETR movie", &first), 0);
  EXPECT_EQ(first, "150 Opening");
  ASSERT_TRUE(peer.done());
  // By now the peer has closed, so the second reply can only come from bytes already received
  // together with the first.
  EXPECT_EQ(ftpCheckResponse(c, &second), 0);
  EXPECT_EQ(second, "226 Transfer complete");
  EXPECT_EQ(ftpCheckResponse(c), FTP_IO_ERROR);  // and then the peer is gone
  ftpClose(c);
  EXPECT_EQ(ftpCheckResponse(c), FTP_IO_ERROR);  // a closed connection never waits
  EXPECT_EQ(ftpCommand(c, "NOOP"), FTP_IO_ERROR);
}

// RETR x is sent after login and its reply mapped to a code. A cut connection is FTP_IO_ERROR; a
// line longer than the reply buffer, a non-reply line and a 4xx such as 451 are FTP_BAD_RESPONSE;
// 550 is FTP_NOT_FOUND.
TEST(FtpClient, FailuresEndTheReadWithACode) {
  struct {
    const char* what;
    std::vector<PeerStep> after_login;
    int result;
  } cases[] = {
      {"closed mid-reply", {{S::expect, ""}, {S::send, "226 Transfer comp"}, {S::close, ""}},
       FTP_IO_ERROR},
      {"a line longer than the reply buffer",
       {{S::expect, ""}, {S::send, "226-" + std::string(5000, 'x') + "\r\n226 end\r\n"}},
       FTP_BAD_RESPONSE},
      {"not a reply", {{S::expect, ""}, {S::send, "hello\r\n"}}, FTP_BAD_RESPONSE},
      {"550", {{S::expect, ""}, {S::send, "550 No such file\r\n"}}, FTP_NOT_FOUND},
      {"451", {{S::expect, ""}, {S::send, "451 Local error\r\n"}}, FTP_BAD_RESPONSE},
  };
  for (auto& c : cases) {
    ScriptedPeer peer(with_greeting("220 ready\r\n", login(c.after_login)));
    FtpConnection conn;
    ASSERT_GE(ftpOpen("127.0.0.1", "u", "p", peer.port(), conn), 0) << c.what;
    EXPECT_EQ(ftpCommand(conn, "RETR x"), c.result) << c.what;
    ftpClose(conn);
    EXPECT_TRUE(peer.done()) << c.what;
  }
}

// A peer that sends without end meets a limit, never a client that grows
// until memory runs out.
TEST(FtpClient, EveryWaitForMoreOfAPeersBytesHasALimit) {
  struct {
    const char* what;
    std::vector<PeerStep> after_command;
  } cases[] = {
      {"a multi-line reply without its last line", {{S::flood, "250-more to come\r\n"}}},
      {"a listing line without end",
       {{S::send, "150 Here it comes\r\n"}, {S::data_flood, std::string(4096, 'n')}}},
      {"a listing without end",
       {{S::send, "150 Here it comes\r\n"}, {S::data_flood, "movie.mpg\r\n"}}},
  };
  for (const auto& c : cases) {
    std::vector<PeerStep> steps = {{S::expect, ""}, {S::pasv, "127,0,0,1"}, {S::expect, ""}};
    steps.insert(steps.end(), c.after_command.begin(), c.after_command.end());
    ScriptedPeer peer(with_greeting("220 ready\r\n", login(steps)));
    FtpConnection conn;
    ASSERT_GE(ftpOpen("127.0.0.1", "u", "p", peer.port(), conn), 0) << c.what;
    ftpServerResponse names;
    EXPECT_EQ(ftpListFiles(conn, names), FTP_BAD_RESPONSE) << c.what;
    ftpClose(conn);
    EXPECT_TRUE(peer.done()) << c.what;
  }
}

// A peer that goes quiet: every reply that waits for no transfer ends at the
// connection's limit, and the connection is closed, since a reply that
// came later would be taken for the next one.
TEST(FtpClient, AReplyThatDoesNotComeWithinTheLimitClosesTheConnection) {
  using namespace std::chrono_literals;
  // pasv answers PASV and takes the next command; the peer then falls silent unless more steps
  // follow.
  const std::vector<PeerStep> pasv = {{S::expect, ""}, {S::pasv, "127,0,0,1"}, {S::expect, ""}};
  auto after = [](std::vector<PeerStep> a, const std::vector<PeerStep>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct {
    const char* what;
    std::vector<PeerStep> script;  // the peer falls silent once it has run out
    std::function<int(FtpConnection&)> call;  // after the login, when script holds one
    int result;
  } cases[] = {
      {"greeting", {}, nullptr, FTP_IO_ERROR},
      {"greeting cut short", {{S::send, "220-Welcome\r\n"}}, nullptr, FTP_IO_ERROR},
      {"USER", {{S::send, "220 ready\r\n"}, {S::expect, ""}}, nullptr, FTP_IO_ERROR},
      {"PASS",
       {{S::send, "220 ready\r\n"}, {S::expect, ""}, {S::send, "331 Password\r\n"},
        {S::expect, ""}},
       nullptr, FTP_IO_ERROR},
      {"TYPE",
       {{S::send, "220 ready\r\n"}, {S::expect, ""}, {S::send, "331 Password\r\n"},
        {S::expect, ""}, {S::send, "230 Logged in\r\n"}, {S::expect, ""}},
       nullptr, FTP_IO_ERROR},
      {"DELE", with_greeting("220 ready\r\n", login({{S::expect, ""}})),
       [](FtpConnection& c) { return ftpCommand(c, "DELE a.mpg"); }, FTP_IO_ERROR},
      {"PASV", with_greeting("220 ready\r\n", login({{S::expect, ""}})),
       [](FtpConnection& c) {
         ftpPassiveSocket p;
         return ftpGetPassiveSocket(c, p);
       },
       FTP_PASSIVE_FAILED},
      {"NLST", with_greeting("220 ready\r\n", login(pasv)),
       [](FtpConnection& c) {
         ftpServerResponse names;
         return ftpListFiles(c, names);
       },
       FTP_IO_ERROR},
      {"LIST", with_greeting("220 ready\r\n", login(pasv)),
       [](FtpConnection& c) {
         ftpFileAttributes a;
         return ftpGetFileStatus(c, "a.mpg", a);
       },
       FTP_IO_ERROR},
      {"a listing's completion reply",
       with_greeting("220 ready\r\n",
                     login(after(pasv, {{S::send, "150 Here it comes\r\n"}, {S::data, "a.mpg\r\n"}}))),
       [](FtpConnection& c) {
         ftpServerResponse names;
         return ftpListFiles(c, names);
       },
       FTP_IO_ERROR},
      {"RETR's first reply", with_greeting("220 ready\r\n", login({{S::expect, ""}})),
       [](FtpConnection& c) { return ftpCommand(c, "RETR a.mpg"); }, FTP_IO_ERROR},
      {"a reply cut short", with_greeting("220 ready\r\n", login({{S::expect, ""}, {S::send, "250-one\r\n"}})),
       [](FtpConnection& c) { return ftpCommand(c, "STAGE a.mpg"); }, FTP_IO_ERROR},
      {"the end of a transfer, by the limit given",
       with_greeting("220 ready\r\n", login({{S::expect, ""}, {S::send, "150 Opening\r\n"}})),
       [](FtpConnection& c) {
         if (int r = ftpCommand(c, "RETR a.mpg"); r != FTP_OK) return r;
         c.set_reply_limit(std::chrono::hours(1));  // not the one that counts here
         // Only the 300 ms given to this call can end the wait for the transfer's end, since the
         // connection's own limit is now an hour.
         return ftpCheckResponse(c, 300ms);
       },
       FTP_IO_ERROR},
  };
  // Every case runs with a 300 ms reply limit. Whichever step falls silent, the result must be a
  // timeout, the connection closed, and a later NOOP refused with FTP_IO_ERROR.
  for (auto& k : cases) {
    ScriptedPeer peer(k.script);
    FtpConnection c;
    c.set_reply_limit(300ms);
    const int opened = ftpOpen("127.0.0.1", "u", "p", peer.port(), c);
    // Without call the result is ftpOpen's own. With one, call runs only after a successful open.
    const int result = k.call ? (opened >= 0 ? k.call(c) : opened) : opened;
    EXPECT_EQ(result, k.result) << k.what;
    // reason() keeps the cause as a std::error_code, so a timeout can be told apart from a peer
    // that closed.
    EXPECT_EQ(c.reason(), std::errc::timed_out) << k.what << ": " << c.reason().message();
    EXPECT_FALSE(c.is_open()) << k.what;
    EXPECT_EQ(ftpCommand(c, "NOOP"), FTP_IO_ERROR) << k.what;
    ftpClose(c);
    EXPECT_TRUE(peer.done()) << k.what;
  }
}

TEST(FtpClient, OpenFailures) {
  FtpConnection c;
  // "1.2.3" is not a complete dotted address, so it is FTP_BAD_ADDRESS; a .invalid name never
  // resolves.
  EXPECT_EQ(ftpOpen("1.2.3", "u", "p", 21, c), FTP_BAD_ADDRESS);
  EXPECT_EQ(ftpOpen("no-such-host.invalid", "u", "p", 21, c), FTP_UNKNOWN_HOST);
  // No one listens on a free port, so the connect fails, with connection_refused in reason().
  EXPECT_EQ(ftpOpen("127.0.0.1", "u", "p", bed::free_port(), c), FTP_CONNECT_FAILED);
  EXPECT_EQ(c.reason(), std::errc::connection_refused);
  {
    ScriptedPeer refused(with_greeting(
        "220 ready\r\n", {{S::expect, ""}, {S::send, "331 Password\r\n"}, {S::expect, ""},
                          {S::send, "530 Login incorrect\r\n"}}));
    // A 530 to PASS ends the open with FTP_BAD_RESPONSE and the connection closed; TYPE is never
    // sent.
    EXPECT_EQ(ftpOpen("127.0.0.1", "u", "wrong", refused.port(), c), FTP_BAD_RESPONSE);
    EXPECT_FALSE(c.is_open());
    ASSERT_TRUE(refused.done());
    EXPECT_EQ(refused.received(), (Lines{"USER u", "PASS wrong"}));
  }
  {
    // A 421 greeting fails the open before USER is sent.
    ScriptedPeer busy(with_greeting("421 Too many users\r\n", {}));
    EXPECT_EQ(ftpOpen("127.0.0.1", "u", "p", busy.port(), c), FTP_BAD_RESPONSE);
  }
  {
    // A listener whose queue is full answers no connect: the reply limit ends it.
    std::error_code ec;
    sys::Fd full = sys::tcp_socket(ec);
    ASSERT_TRUE(sys::bind_to(full.get(), 0x7F000001u, 0, ec));
    ASSERT_TRUE(sys::listen_on(full.get(), 0, ec));
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(full.get(), reinterpret_cast<sockaddr*>(&a), &len);
    sys::Fd filler = sys::tcp_socket(ec);
    // filler takes the listener's place in the queue and is never accepted, so the client's
    // connect is the one left waiting.
    ASSERT_TRUE(sys::connect_to(filler.get(), 0x7F000001u, ntohs(a.sin_port), std::chrono::seconds(5), ec));
    // The reply limit also bounds the connect: after 300 ms it is FTP_CONNECT_FAILED with
    // timed_out.
    c.set_reply_limit(std::chrono::milliseconds(300));
    EXPECT_EQ(ftpOpen("127.0.0.1", "u", "p", ntohs(a.sin_port), c), FTP_CONNECT_FAILED);
    EXPECT_EQ(c.reason(), std::errc::timed_out) << c.reason().message();
  }
}

TEST(FtpClient, ACommandWithALineEndIsNeverSent) {
  ScriptedPeer peer(with_greeting("220 ready\r\n",
                                  login({{S::expect, ""}, {S::send, "250 ok\r\n"}})));
  FtpConnection c;
  ASSERT_GE(ftpOpen("127.0.0.1", "u", "p", peer.port(), c), 0);
  // A command containing CR or LF is refused with FTP_IO_ERROR and sends nothing. The connection
  // stays usable: NOOP succeeds and is the last line the peer saw, with no DELE before it.
  EXPECT_EQ(ftpCommand(c, "DELE a\r\nDELE b"), FTP_IO_ERROR);
  EXPECT_EQ(ftpCommand(c, "NOOP"), 0);
  ftpClose(c);
  ASSERT_TRUE(peer.done());
  EXPECT_EQ(peer.received().back(), "NOOP");
}

TEST(FtpClient, OwnDataConnectionsGoToTheControlPeerWhateverThePassiveReplySays) {
  ScriptedPeer peer(with_greeting(
      "220 ready\r\n",
      login({{S::expect, ""}, {S::pasv, "10,9,8,7"}, {S::expect, ""},
             {S::send, "150 Here it comes\r\n"}, {S::data, "a.mpg\r\nb.mpg\r\n"},
             {S::send, "226 Done\r\n"}})));
  FtpConnection c;
  ASSERT_GE(ftpOpen("127.0.0.1", "u", "p", peer.port(), c), 0);
  ftpServerResponse names;
  EXPECT_EQ(ftpListFiles(c, names), 0);
  ASSERT_EQ(names.count, 2);
  EXPECT_EQ(names.lines[0], "a.mpg");
  EXPECT_EQ(names.lines[1], "b.mpg");
  ftpClose(c);
}

// ftpGetPassiveSocket reports the address just as the 227 gave it. A non-227 reply such as 502 is
// FTP_PASSIVE_FAILED.
TEST(FtpClient, PassiveAddressIsReportedAsAnnounced) {
  ScriptedPeer peer(with_greeting(
      "220 ready\r\n",
      login({{S::expect, ""}, {S::send, "227 Entering Passive Mode (10,0,0,7,4,1)\r\n"},
             {S::expect, ""}, {S::send, "502 no passive here\r\n"}})));
  FtpConnection c;
  ASSERT_GE(ftpOpen("127.0.0.1", "u", "p", peer.port(), c), 0);
  ftpPassiveSocket p;
  ASSERT_EQ(ftpGetPassiveSocket(c, p), 0);
  EXPECT_EQ(p.host, "10.0.0.7");
  EXPECT_EQ(p.port, 1025);
  EXPECT_EQ(ftpGetPassiveSocket(c, p), FTP_PASSIVE_FAILED);
  ftpClose(c);
}

// A daemon whose LIST line has no fixed columns is asked SIZE in binary
// mode; only a refusal of that too (or a size past 31 bits) is "no size",
// and a connection that fails says so instead.
TEST(FtpClient, ASizeFromTheStandardCommandWhereTheListingHasNoColumns) {
  // With owner and group names this short, the size is not where the archive's columns would put
  // it. The date comes from the line and the size from SIZE.
  const std::string listed = "-rw-r--r-- 1 ftp ftp 3500000 Dec 16 04:57 m1.mpg\r\n";
  struct {
    const char* what;
    std::vector<PeerStep> after_type;  // the peer's steps once TYPE I came
    int result;
    std::int32_t size;
  } cases[] = {
      {"stated", {{S::send, "200 ok\r\n"}, {S::expect, ""}, {S::send, "213 3500000\r\n"}}, 0,
       3500000},
      {"SIZE refused", {{S::send, "200 ok\r\n"}, {S::expect, ""}, {S::send, "500 Unknown\r\n"}},
       FTP_NO_SIZE, 0},
      {"SIZE not allowed", {{S::send, "200 ok\r\n"}, {S::expect, ""}, {S::send, "550 No\r\n"}},
       FTP_NO_SIZE, 0},
      {"too large", {{S::send, "200 ok\r\n"}, {S::expect, ""}, {S::send, "213 2147483648\r\n"}},
       FTP_NO_SIZE, 0},
      {"TYPE I refused", {{S::send, "504 No binary\r\n"}}, FTP_NO_SIZE, 0},
      {"the peer leaves", {{S::send, "200 ok\r\n"}, {S::expect, ""}, {S::close, ""}},
       FTP_IO_ERROR, 0},
  };
  // Each case runs PASV and LIST m1.mpg with the listed line, then TYPE I; after_type holds the
  // rest from TYPE's reply on. 2147483648 is one past the largest 32-bit signed value, so it is
  // FTP_NO_SIZE.
  for (const auto& c : cases) {
    std::vector<PeerStep> script = {{S::expect, ""}, {S::pasv, "127,0,0,1"}, {S::expect, ""},
                                    {S::send, "150 Here it comes\r\n"}, {S::data, listed},
                                    {S::send, "226 Done\r\n"}, {S::expect, ""}};
    script.insert(script.end(), c.after_type.begin(), c.after_type.end());
    ScriptedPeer peer(with_greeting("220 ready\r\n", login(script)));
    FtpConnection conn;
    ASSERT_GE(ftpOpen("127.0.0.1", "u", "p", peer.port(), conn), 0) << c.what;
    ftpFileAttributes a;
    EXPECT_EQ(ftpGetFileStatus(conn, "m1.mpg", a), c.result) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(a.size, c.size) << c.what;
      // A common long form line never sets in_cache; in these tests only the archive emulator's
      // listing gave 1.
      EXPECT_EQ(a.in_cache, 0) << c.what;
      EXPECT_EQ(a.date, "Dec 16 04:57") << c.what;
    }
    ftpClose(conn);
    ASSERT_TRUE(peer.done()) << c.what;
    Lines sent = peer.received();
    sent.erase(sent.begin(), sent.begin() + 3);  // the login
    Lines expected = {"PASV", "LIST m1.mpg", "TYPE I"};
    if (c.after_type.size() > 1) expected.push_back("SIZE m1.mpg");
    EXPECT_EQ(sent, expected) << c.what;
  }
}

// Only a listing line that names the file tells its size or date. With
// none, a name that a glob reads is asked by MLST, then every name by SIZE,
// and a size from SIZE takes its date from MDTM; a file is absent only when
// SIZE says 550, or when a plain name's listing was answered and SIZE is
// not known. A pattern name that nothing could report is absent when the
// directory's NLST, read whole, does not hold it; otherwise the status
// fails without claiming the file absent.
TEST(FtpClient, TheStatusWhenNoListingLineNamesTheFile) {
  // unknown answers an unsupported command; nothing is a listing whose data connection carries no
  // line.
  const std::vector<PeerStep> unknown = {{S::send, "500 Unknown command.\r\n"}};
  const std::vector<PeerStep> nothing = {
      {S::send, "150 Here it comes\r\n"}, {S::data, ""}, {S::send, "226 0 matches total\r\n"}};
  // Builds an NLST answer from its data lines and a final reply, 226 by default.
  auto names = [](const std::string& lines, const std::string& end = "226 Done\r\n") {
    return std::vector<PeerStep>{{S::send, "150 Here it comes\r\n"}, {S::data, lines},
                                 {S::send, end}};
  };
  struct {
    const char* what;
    std::string name;
    std::vector<PeerStep> listing;  // after LIST
    std::vector<PeerStep> mlst;     // after MLST; none: not asked
    std::vector<PeerStep> size;     // after SIZE (TYPE I is accepted first); none: not asked
    std::vector<PeerStep> mdtm;     // after MDTM; none: not asked
    std::vector<PeerStep> nlst;     // after NLST (PASV is answered first); none: not asked
    int result;
    std::int32_t bytes;
    std::string date;
    // Expected true only for pattern names whose NLST listed the name, was refused, was cut short,
    // or was never asked for a hidden name. A plain name's refused listing fails without it.
    bool unanswered;
  } cases[] = {
      {"inetutils' line for a missing file", "gone.mpg",
       {{S::send, "150 Here it comes\r\n"}, {S::data, "gone.mpg: No such file or directory\r\n"},
        {S::send, "226 Transfer complete.\r\n"}},
       {}, {{S::send, "550 gone.mpg: No such file or directory.\r\n"}}, {}, {}, FTP_NOT_FOUND, 0,
       "", false},
      {"the line of another file, the date by MDTM", "b.mpg",
       {{S::send, "150 Here it comes\r\n"},
        {S::data, "-rw-r--r-- 1 ftp ftp 5 Jan 01 10:00 a.mpg\r\n"},
        {S::send, "226 Transfer complete.\r\n"}},
       {}, {{S::send, "213 7\r\n"}}, {{S::send, "213 20200101100000\r\n"}}, {}, FTP_OK, 7,
       "Jan  1  2020", false},
      {"an empty listing and no SIZE", "c.mpg",
       {{S::send, "150 Here it comes\r\n"}, {S::data, ""}, {S::send, "226 Done\r\n"}}, {},
       unknown, {}, {}, FTP_NOT_FOUND, 0, "", false},
      {"a refused listing and no SIZE", "c.mpg", {{S::send, "450 c.mpg: busy\r\n"}}, {}, unknown,
       {}, {}, FTP_BAD_RESPONSE, 0, "", false},
      {"a pattern name that NLST lists", "a b.mpg", nothing, unknown, unknown, {},
       names("other.mpg\r\na b.mpg\r\n"), FTP_BAD_RESPONSE, 0, "", true},
      {"a pattern name that NLST does not list", "a b.mpg", nothing, unknown, unknown, {},
       names(".\r\n..\r\nab.mpg\r\na\r\nb.mpg\r\n"), FTP_NOT_FOUND, 0, "", false},
      {"a pattern name in an empty directory", "a b.mpg", nothing, unknown, unknown, {},
       {{S::send, "550 No files found.\r\n"}}, FTP_NOT_FOUND, 0, "", false},
      {"a pattern name, NLST refused", "a b.mpg", nothing, unknown, unknown, {},
       {{S::send, "550 Permission denied.\r\n"}}, FTP_BAD_RESPONSE, 0, "", true},
      {"a pattern name, NLST cut short", "a b.mpg", nothing, unknown, unknown, {},
       names("a.mpg\r\n", "226-Output truncated to 1 matches\r\n226 1 matches total\r\n"),
       FTP_BAD_RESPONSE, 0, "", true},
      // Daemons leave such names out of NLST.
      {"a hidden pattern name", ".a b.mpg", nothing, unknown, unknown, {}, {}, FTP_BAD_RESPONSE, 0,
       "", true},
      {"a pattern name, SIZE alone, MDTM refused", "a*.mpg", nothing, unknown,
       {{S::send, "213 11\r\n"}}, {{S::send, "550 a*.mpg: not a plain file.\r\n"}}, {}, FTP_OK, 11,
       std::string(12, ' '), false},
      {"MLST without a size", "a b.mpg", nothing,
       {{S::send, "250-Begin\r\n type=file;modify=20200101100000; a b.mpg\r\n250 End.\r\n"}},
       {{S::send, "213 9\r\n"}}, {}, {}, FTP_OK, 9, "Jan  1  2020", false},
      {"MLST of another name", "a b.mpg", nothing,
       {{S::send, "250-Begin\r\n type=file;size=4;modify=20200101100000; a\r\n250 End.\r\n"}},
       {{S::send, "550 Can't check for file existence\r\n"}}, {}, {}, FTP_NOT_FOUND, 0, "", false},
  };
  for (const auto& c : cases) {
    std::vector<PeerStep> script = {{S::expect, ""}, {S::pasv, "127,0,0,1"}, {S::expect, ""}};
    script.insert(script.end(), c.listing.begin(), c.listing.end());
    Lines expected = {"PASV", "LIST " + c.name};
    if (!c.mlst.empty()) {
      script.push_back({S::expect, ""});
      script.insert(script.end(), c.mlst.begin(), c.mlst.end());
      expected.push_back("MLST " + c.name);
    }
    if (!c.size.empty()) {
      script.insert(script.end(), {{S::expect, ""}, {S::send, "200 ok\r\n"}, {S::expect, ""}});
      script.insert(script.end(), c.size.begin(), c.size.end());
      expected.insert(expected.end(), {"TYPE I", "SIZE " + c.name});
    }
    if (!c.mdtm.empty()) {
      script.push_back({S::expect, ""});
      script.insert(script.end(), c.mdtm.begin(), c.mdtm.end());
      expected.push_back("MDTM " + c.name);
    }
    if (!c.nlst.empty()) {
      script.insert(script.end(), {{S::expect, ""}, {S::pasv, "127,0,0,1"}, {S::expect, ""}});
      script.insert(script.end(), c.nlst.begin(), c.nlst.end());
      expected.insert(expected.end(), {"PASV", "NLST"});
    }
    ScriptedPeer peer(with_greeting("220 ready\r\n", login(script)));
    FtpConnection conn;
    ASSERT_GE(ftpOpen("127.0.0.1", "u", "p", peer.port(), conn), 0) << c.what;
    ftpFileAttributes a;
    bool unanswered = false;
    // The optional fourth argument reports whether the status was left undecided.
    EXPECT_EQ(ftpGetFileStatus(conn, c.name, a, &unanswered), c.result) << c.what;
    EXPECT_EQ(unanswered, c.unanswered) << c.what;
    if (c.result == FTP_OK) {
      EXPECT_EQ(a.size, c.bytes) << c.what;
      // An MLST or MDTM time of 20200101100000 becomes "Jan  1  2020": month, day padded to two,
      // and the year in place of the time. With MDTM refused, the date is twelve blanks.
      EXPECT_EQ(a.date, c.date) << c.what;
      EXPECT_EQ(a.in_cache, 0) << c.what;
    }
    ftpClose(conn);
    ASSERT_TRUE(peer.done()) << c.what;
    Lines sent = peer.received();
    sent.erase(sent.begin(), sent.begin() + 3);  // the login
    EXPECT_EQ(sent, expected) << c.what;
  }
}

// An empty directory is an empty list, however the daemon says it; any
// other refusal of the listing is the listing's failure.
TEST(FtpClient, NoFilesFoundIsAnEmptyDirectory) {
  struct {
    const char* what;
    std::vector<PeerStep> after_nlst;
    int result;
  } cases[] = {
      {"refused at once", {{S::send, "550 No files found.\r\n"}}, FTP_OK},
      {"at the end", {{S::send, "150 Here\r\n"}, {S::data, ""}, {S::send, "550 No files found.\r\n"}},
       FTP_OK},
      {"no such directory", {{S::send, "550 films: No such file or directory.\r\n"}}, FTP_NOT_FOUND},
      {"not allowed", {{S::send, "550 Permission denied.\r\n"}}, FTP_NOT_FOUND},
      {"a failure", {{S::send, "450 No files found.\r\n"}}, FTP_BAD_RESPONSE},
  };
  // After the listing's answer, a NOOP must get its 200, which shows the client read exactly the
  // listing's replies. "550 No files found.", at once or after 150, is an empty list; other 550s
  // are FTP_NOT_FOUND, and the same text under 450 is a failure.
  for (const auto& c : cases) {
    std::vector<PeerStep> script = {{S::expect, ""}, {S::pasv, "127,0,0,1"}, {S::expect, ""}};
    script.insert(script.end(), c.after_nlst.begin(), c.after_nlst.end());
    script.insert(script.end(), {{S::expect, ""}, {S::send, "200 still here\r\n"}});
    ScriptedPeer peer(with_greeting("220 ready\r\n", login(script)));
    FtpConnection conn;
    ASSERT_GE(ftpOpen("127.0.0.1", "u", "p", peer.port(), conn), 0) << c.what;
    ftpServerResponse names;
    // A leftover line before the call shows that a successful empty listing resets count to 0
    // instead of keeping old lines.
    names.addLine("left over");
    EXPECT_EQ(ftpListFiles(conn, names), c.result) << c.what;
    if (c.result == FTP_OK) {
      EXPECT_EQ(names.count, 0) << c.what;
    }
    EXPECT_EQ(ftpCommand(conn, "NOOP"), FTP_OK) << c.what << ": the connection is in step";
    ftpClose(conn);
    EXPECT_TRUE(peer.done()) << c.what;
  }
}

// The archive emulator marks in_cache.mpg as cached. Each test gets a 1 MiB cached file, a
// five-byte file not in the cache, and an open connection.
class Archive : public ::testing::Test {
 protected:
  bed::FtpArchive archive{{.cached = {"in_cache.mpg"}}};
  FtpConnection c;
  void SetUp() override {
    archive.put("in_cache.mpg", std::string(1048576, 'm'));
    archive.put("on_tape.mpg", "short");
    ASSERT_GE(ftpOpen(archive.host(), archive.user(), archive.password(), archive.port(), c), 0);
  }
};

TEST_F(Archive, ListingAndStatus) {
  ftpServerResponse names;
  ASSERT_EQ(ftpListFiles(c, names), 0);
  Lines got(names.lines.begin(), names.lines.begin() + names.count);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (Lines{"in_cache.mpg", "on_tape.mpg"}));

  ftpFileAttributes a;
  ASSERT_EQ(ftpGetFileStatus(c, "in_cache.mpg", a), 0);
  EXPECT_EQ(a.in_cache, 1);
  EXPECT_EQ(a.size, 1048576);
  // The date is 12 characters wide, the width of a listing's date.
  EXPECT_EQ(a.date.size(), 12u);
  ASSERT_EQ(ftpGetFileStatus(c, "on_tape.mpg", a), 0);
  EXPECT_EQ(a.in_cache, 0);
  EXPECT_EQ(a.size, 5);
  // The missing file is reported as not found, and the next command shows the connection was not
  // left out of step.
  EXPECT_EQ(ftpGetFileStatus(c, "missing.mpg", a), FTP_NOT_FOUND);
  // The control connection is still in step after the failure.
  EXPECT_EQ(ftpCommand(c, "NOOP"), 0);
  // Its fixed columns tell the size: SIZE is not asked (MLST only whether
  // the name is a directory).
  EXPECT_EQ(bed::command_index(archive.commands(), "SIZE in_cache.mpg"), -1);
}

// vsftpd lists in the common long form: the size comes from SIZE, a size
// past 31 bits stays "no size", and a name it does not list is not found.
TEST(Vsftpd, ItsListingLineHasNoArchiveColumnsItsSizeComesFromSize) {
  bed::Vsftpd vsftpd;
  vsftpd.put("a.mpg", "12345");
  const std::string long_name = "a_name_long_enough_to_reach_the_size_column.mpg";
  vsftpd.put(long_name, std::string(3500000, 'x'));
  vsftpd.put("large.mpg", "");
  // truncate makes large.mpg 2147483648 bytes without writing data, one past what a 32-bit signed
  // size holds, so its status is FTP_NO_SIZE.
  ASSERT_EQ(::truncate((vsftpd.root() + "/large.mpg").c_str(), 2147483648LL), 0);
  FtpConnection c;
  ASSERT_GE(ftpOpen(vsftpd.host(), vsftpd.user(), vsftpd.password(), vsftpd.port(), c), 0);
  ftpFileAttributes a;
  ASSERT_EQ(ftpGetFileStatus(c, "a.mpg", a), 0);
  EXPECT_EQ(a.size, 5);
  EXPECT_EQ(a.in_cache, 0);
  EXPECT_EQ(a.date.size(), 12u);
  ASSERT_EQ(ftpGetFileStatus(c, long_name, a), 0);
  EXPECT_EQ(a.size, 3500000);
  EXPECT_EQ(ftpGetFileStatus(c, "large.mpg", a), FTP_NO_SIZE);
  EXPECT_EQ(ftpGetFileStatus(c, "missing.mpg", a), FTP_NOT_FOUND);
  const Lines log = vsftpd.commands();
  const int size_at = bed::command_index(log, "SIZE a.mpg");
  ASSERT_GE(size_at, 1);
  EXPECT_EQ(log[static_cast<std::size_t>(size_at) - 1], "TYPE I");
  ftpServerResponse names;
  // The same connection still lists all three files after the status calls, including the one with
  // no size.
  EXPECT_EQ(ftpListFiles(c, names), 0);
  Lines got(names.lines.begin(), names.lines.begin() + names.count);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (Lines{"a.mpg", long_name, "large.mpg"}));
}

}  // namespace
