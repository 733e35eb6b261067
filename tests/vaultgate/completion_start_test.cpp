// A transfer whose completion thread cannot be started: the operation
// raises, and only a store, whose file the archive may have begun, is
// followed by DELE. Thread creation is refused through refused_threads.
#include "AS_proxy_client_i.h"
#include "refused_threads.h"
#include "scripted_peer.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <functional>

#include <gtest/gtest.h>

namespace {

using S = PeerStep;
using Lines = std::vector<std::string>;

const std::vector<PeerStep> kLogin = {
    {S::send, "220 ready\r\n"}, {S::expect, ""}, {S::send, "331 Password please\r\n"},
    {S::expect, ""},            {S::send, "230 Logged in\r\n"},
    {S::expect, ""},            {S::send, "200 Type set to I\r\n"}};

// The creation's test login, then the operation's session up to its order;
// the last expect takes whatever comes before the gateway closes ("" when
// nothing does).
std::vector<PeerStep> script(const std::vector<PeerStep>& order) {
  std::vector<PeerStep> steps = kLogin;
  steps.push_back({S::next, ""});
  steps.insert(steps.end(), kLogin.begin(), kLogin.end());
  steps.insert(steps.end(), order.begin(), order.end());
  steps.push_back({S::expect, ""});
  return steps;
}

TEST(CompletionStart, AThreadThatCannotStartRaisesAndOnlyAStoreDeletesItsFile) {
  const Lines login = {"USER u", "PASS p", "TYPE I"};
  const std::string port = "PORT 127,0,0,2,7,208";
  struct {
    const char* what;
    std::vector<PeerStep> order;
    std::function<void(AS_proxy_client_i&)> call;
    Lines after_login;  // what the operation's session received
  } cases[] = {
      {"store",
       {{S::expect, ""}, {S::send, "200 PORT ok\r\n"}, {S::expect, ""},
        {S::send, "150 Opening\r\n"}, {S::expect, ""}, {S::send, "250 Deleted\r\n"}},
       [](AS_proxy_client_i& c) { c.store_file(lock_manager::_nil(), "x.mpg", "127.0.0.2", 2000); },
       {port, "STOR x.mpg", "DELE x.mpg", ""}},
      {"retrieve",
       {{S::expect, ""}, {S::send, "200 PORT ok\r\n"}, {S::expect, ""},
        {S::send, "150 Opening\r\n"}},
       [](AS_proxy_client_i& c) {
         c.retrieve_file(lock_manager::_nil(), "x.mpg", "127.0.0.2", 2000);
       },
       {port, "RETR x.mpg", ""}},
      {"retrieve_out",
       {{S::expect, ""}, {S::pasv, "127,0,0,1"}},
       [](AS_proxy_client_i& c) {
         CORBA::String_var ip;
         CORBA::UShort source_port = 0;
         c.retrieve_file_out(lock_manager::_nil(), "x.mpg", ip.out(), source_port);
       },
       {"PASV", ""}},
  };
  for (const auto& k : cases) {
    ScriptedPeer peer(script(k.order));
    AS_proxy_client_i client({"127.0.0.1", static_cast<unsigned>(peer.port()), "", "u", "p"});
    int code = 1;
    std::string reason;
    refuse_threads = true;
    try {
      k.call(client);
    } catch (const AS_proxy::AS_proxy_exception& e) {
      code = e.code;
      reason = e.reason.in();
    }
    refuse_threads = false;
    EXPECT_EQ(code, FTP_NO_MEMORY) << k.what;
    EXPECT_EQ(reason, "Cannot allocate memory for operation.") << k.what;
    ASSERT_TRUE(peer.done()) << k.what;
    Lines expected = login;
    expected.insert(expected.end(), login.begin(), login.end());
    expected.insert(expected.end(), k.after_login.begin(), k.after_login.end());
    EXPECT_EQ(peer.received(), expected) << k.what;
  }
}

}  // namespace
