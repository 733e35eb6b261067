// The status servant over a scripted peer: a name that a daemon reads as
// patterns, which nothing names but NLST lists, fails with a line that says
// why.
#include "AS_proxy_client_i.h"
#include "scripted_peer.h"

#include <gtest/gtest.h>

namespace {

using S = PeerStep;

// The greeting, then three expects that take the client's three login command lines, the last
// answered with the 200 of a type set to I; the test puts this exchange in its script twice.
const std::vector<PeerStep> kLogin = {
    {S::send, "220 ready\r\n"}, {S::expect, ""}, {S::send, "331 Password please\r\n"},
    {S::expect, ""},            {S::send, "230 Logged in\r\n"},
    {S::expect, ""},            {S::send, "200 Type set to I\r\n"}};

// The first login serves the creation's test session and next accepts the servant's own session.
// There LIST gets an empty listing, MLST 500, SIZE 502, and only NLST lists the name.
TEST(StatusServant, APatternNameThatNothingNamesFailsAndSaysWhy) {
  std::vector<PeerStep> steps = kLogin;
  steps.push_back({S::next, ""});  // after the creation's test login
  steps.insert(steps.end(), kLogin.begin(), kLogin.end());
  steps.insert(steps.end(), {{S::expect, ""}, {S::pasv, "127,0,0,1"}, {S::expect, ""},
                             {S::send, "150 Here\r\n"}, {S::data, ""},
                             {S::send, "226 0 matches total\r\n"},
                             {S::expect, ""}, {S::send, "500 Unknown command\r\n"},
                             {S::expect, ""}, {S::send, "200 ok\r\n"},
                             {S::expect, ""}, {S::send, "502 Not here\r\n"},
                             {S::expect, ""}, {S::pasv, "127,0,0,1"}, {S::expect, ""},
                             {S::send, "150 Here\r\n"}, {S::data, "a b.mpg\r\n"},
                             {S::send, "226 Done\r\n"}});
  ScriptedPeer peer(steps);
  AS_proxy_client_i client({"127.0.0.1", static_cast<unsigned>(peer.port()), "", "u", "p"});
  testing::internal::CaptureStdout();
  // Stays 1 if get_file_status raises nothing, so the check below fails in that case.
  int code = 1;
  try {
    file_status_var st = client.get_file_status("a b.mpg");
  } catch (const AS_proxy::AS_proxy_exception& e) {
    code = e.code;
  }
  const std::string out = testing::internal::GetCapturedStdout();
  // The name was never reported absent, because NLST listed it.
  EXPECT_EQ(code, FTP_BAD_RESPONSE) << "not absent: nothing said so";
  EXPECT_NE(out.find("  a b.mpg: no listing line, MLST or SIZE reply of the archive names it: it "
                     "may read the name's blanks or * ? [ ] { } ~ \\ as patterns\n"),
            std::string::npos)
      << out;
  // done() waits for the script to end, which received() needs before it is read.
  ASSERT_TRUE(peer.done());
  const std::vector<std::string> sent = peer.received();
  // These seven are the expects of the status session's script, in the order the servant tried
  // them.
  EXPECT_EQ(std::vector<std::string>(sent.end() - 7, sent.end()),
            (std::vector<std::string>{"PASV", "LIST a b.mpg", "MLST a b.mpg", "TYPE I",
                                      "SIZE a b.mpg", "PASV", "NLST"}));
}

}  // namespace
