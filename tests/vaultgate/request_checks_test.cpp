// Names and addresses that may, or may not, go into an FTP command line.
#include "request_checks.h"

#include <gtest/gtest.h>

namespace {

TEST(RequestChecks, FileNames) {
  // Dots inside a name, a leading dot and a space are allowed; ".." is refused only as a whole
  // path component.
  for (const char* ok : {"movie.mpg", "dir/movie.mpg", "a..b", "...", ".hidden", "x/.y", "a b"})
    EXPECT_EQ(file_name_problem(ok), "") << ok;
  for (const std::string bad :
       {"a\rb", "a\nb", "movie\r\nDELE other", "..", "../x", "x/..", "a/../b", "/etc/passwd",
        "/"}) {
    EXPECT_NE(file_name_problem(bad), "") << bad;
  }
}

TEST(RequestChecks, Addresses) {
  EXPECT_EQ(address_problem("127.0.0.2", 1), "");
  EXPECT_EQ(address_problem("255.255.255.255", 65535), "");
  // Only a dotted quad with four parts is accepted: a host name, three parts, trailing space or
  // CRLF, empty text and commas are refused.
  for (const char* bad : {"localhost", "1.2.3", "127.0.0.1 ", "127.0.0.1\r\n", "", "1,2,3,4"})
    EXPECT_NE(address_problem(bad, 2000), "") << bad;
  // Port 0 is refused; 1 and 65535 are the ends of the accepted range.
  EXPECT_NE(address_problem("127.0.0.2", 0), "");
}

}  // namespace
