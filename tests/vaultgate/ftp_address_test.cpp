// Host texts, passive replies, PORT arguments and the codes' texts.
#include "ftp_address.h"

#include "address.h"
#include "ftp_codes.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

// The port is the fifth number times 256 plus the sixth, so 4,1 is 1025 and 255,255 is 65535. Text
// before the parenthesis and blanks around the port numbers are accepted, and with two groups the
// first one counts.
TEST(Passive, AnnouncedAddressAndPort) {
  struct {
    const char* line;
    const char* host;
    int port;
  } cases[] = {
      {"227 Entering Passive Mode (10,0,0,7,4,1).", "10.0.0.7", 1025},
      {"227 =(127,0,0,1, 4, 1 )", "127.0.0.1", 1025},
      {"227 (255,255,255,255,255,255)", "255.255.255.255", 65535},
      {"227 (1,2,3,4,0,0) (5,6,7,8,1,1)", "1.2.3.4", 0},
  };
  for (const auto& c : cases) {
    ftpPassiveSocket p;
    ASSERT_EQ(parse_passive_reply(c.line, p), FTP_OK) << c.line;
    EXPECT_EQ(p.host, c.host);
    EXPECT_EQ(p.port, c.port);
  }
}

TEST(Passive, RepliesWithoutAUsableAddress) {
  // A NUL inside the host, junk after it, and numbers of more than three
  // digits, as fuzzing found them.
  const std::string nul_host =
      std::string("227 Entering Passive Mode (127,0,0,1") + '\0' + "AAAAAAAAAAAAAAAAAAAAAAAA,195,80)";
  // These fail: missing or reversed parentheses, fewer than six numbers, letters, a number over
  // 255, an empty field, fields of more than three digits, a blank or letters after the host's
  // last number, a host number with a leading zero, a non-227 reply and an empty line.
  for (const std::string line :
       {"227 Entering Passive Mode 10,0,0,7,4,1", "227 (10,0,0,7,4,1", "227 )10,0,0,7,4,1(",
        "227 ()", "227 (4)", "227 (4,1)", "227 (10,0,0,4,1)", "227 (a,b,c,d,4,1)",
        "227 (10,0,0,7,256,1)", "227 (10,0,0,7,4,x)", "227 (10,0,0,7,,1)",
        "227 (1000,0,0,7,4,1)", "502 Passive mode refused.", "",
        "227 (127,0,0,1,0000195,80)", "227 (127,0,0,1,195,0080)", "227 (127,0,0,1 ,195,80)",
        "227 (127,0,0,1AAAA,195,80)", "227 (127,0,0,01,195,80)"}) {
    ftpPassiveSocket p;
    EXPECT_EQ(parse_passive_reply(line, p), FTP_PASSIVE_FAILED) << line;
  }
  ftpPassiveSocket p;
  // The NUL makes the host text stop early, and what follows it must not be read as part of a
  // valid reply.
  EXPECT_EQ(parse_passive_reply(nul_host, p), FTP_PASSIVE_FAILED);
  // Port numbers may keep leading zeros up to three digits: 000 and 080 give 0 * 256 + 80 = 80,
  // unlike the host's "01" above.
  EXPECT_EQ(parse_passive_reply("227 (127,0,0,1,000,080)", p), FTP_OK);  // three digits each
  EXPECT_EQ(p.port, 80);
}

TEST(Port, CommandText) {
  // PORT splits the port the same way: 5000 is 19 * 256 + 136, so "19,136". Ports 0 and 65535 are
  // the bounds.
  EXPECT_EQ(port_command("192.0.2.7", 5000), "PORT 192,0,2,7,19,136");
  EXPECT_EQ(port_command("127.0.0.2", 0), "PORT 127,0,0,2,0,0");
  EXPECT_EQ(port_command("127.0.0.2", 65535), "PORT 127,0,0,2,255,255");
}

// A complete dotted address or a name that resolves is FTP_OK. Text that is not exactly four
// numbers from 0 to 255 is FTP_BAD_ADDRESS, and a name in the reserved .invalid domain, which
// never resolves, is FTP_UNKNOWN_HOST.
TEST(HostAddress, DottedNamesAndFailures) {
  in_addr a{};
  ASSERT_EQ(getHostAddress("127.0.0.2", a), FTP_OK);
  EXPECT_EQ(a.s_addr, inet_addr("127.0.0.2"));
  ASSERT_EQ(getHostAddress("localhost", a), FTP_OK);
  EXPECT_EQ(a.s_addr, inet_addr("127.0.0.1"));
  for (const char* bad : {"1.2.3", "999.1.1.1", "1.2.3.4.5", "127.0.0.1x", "10.0.0.1 "})
    EXPECT_EQ(getHostAddress(bad, a), FTP_BAD_ADDRESS) << bad;
  EXPECT_EQ(getHostAddress("no-such-host.invalid", a), FTP_UNKNOWN_HOST);
  EXPECT_TRUE(sys::is_dotted_ipv4("255.255.255.255"));
  EXPECT_FALSE(sys::is_dotted_ipv4("localhost"));
}

// Codes -1 to -12 each have their own text. Any other value, zero and positive ones included,
// falls back to the same unknown-error text.
TEST(Codes, Texts) {
  EXPECT_STREQ(ftpStrerror(-1), "Bad FTP server response. Wrong password ?");
  EXPECT_STREQ(ftpStrerror(-2), "FTP IO error");
  EXPECT_STREQ(ftpStrerror(-3), "FTP server timeout");
  EXPECT_STREQ(ftpStrerror(-4), "Unable to lookup FTP server host address");
  EXPECT_STREQ(ftpStrerror(-5), "Unable to lookup FTP server host name");
  EXPECT_STREQ(ftpStrerror(-6), "Failed to connect to FTP server");
  EXPECT_STREQ(ftpStrerror(-7), "IO error to local file");
  EXPECT_STREQ(ftpStrerror(-8), "Error setting remote server to passive mode");
  EXPECT_STREQ(ftpStrerror(-9), "Failed to establish data connection to FTP server");
  EXPECT_STREQ(ftpStrerror(-10), "File not found on server");
  EXPECT_STREQ(ftpStrerror(-11), "Cannot get file size.");
  EXPECT_STREQ(ftpStrerror(-12), "Cannot allocate memory for operation.");
  for (int other : {-100, -13, 0, 1})
    EXPECT_STREQ(ftpStrerror(other), "FTP Unknown or unexpected error") << other;
}

}  // namespace
