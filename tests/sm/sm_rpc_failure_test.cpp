// The client library when calls do not complete: a time-out, no server, a
// dead server, and replies that cannot be decoded.
#include "msm_client.h"
#include "sm_standin.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool starts(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

TEST(RpcFailures, ADelayedCallTimesOutWithItsText) {
  bed::StreamManager::Options o;
  o.delay = {"msm_player_list=3000:1"};
  bed::StreamManager sm(o);
  _Playgate* pg = nullptr;
  ASSERT_EQ(playgateOpen("127.0.0.1", &pg), 0);
  ASSERT_EQ(playgateSetTimeout(pg, {1, 0}), 0);

  MsmPlayerList* list = reinterpret_cast<MsmPlayerList*>(pg);
  EXPECT_EQ(msmPlayerList(pg, &list), 1000 + RPC_TIMEDOUT);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(msmGetRpcCode(pg), 1000 + RPC_TIMEDOUT);
  EXPECT_STREQ(msmErrorMsg(pg, 1000 + RPC_TIMEDOUT), "127.0.0.1: RPC: Timed out");
  // A status that is not the connection's last failure gets its bare text.
  EXPECT_STREQ(msmErrorMsg(pg, 1000 + RPC_CANTDECODERES), "RPC: Can't decode result");
  EXPECT_STREQ(msmErrorMsg(pg, 1000 + 77), "RPC: (unknown error code)");

  // The connection stays usable; the late reply is passed over.
  ASSERT_TRUE(sm.wait_log("msm_player_list -> status=0"));
  ASSERT_EQ(playgateSetTimeout(pg, {25, 0}), 0);
  EXPECT_EQ(msmPlayerList(pg, &list), 0);
  msmPlayerListFree(list);
  playgateClose(pg);
}

TEST(RpcFailures, NoServerRegistered) {
  bed::StreamManager sm;
  sm.stop();  // unregisters
  _Playgate* pg = reinterpret_cast<_Playgate*>(&sm);
  const int status = playgateOpen("127.0.0.1", &pg);
  EXPECT_EQ(status, 1000 + RPC_PROGNOTREGISTERED);
  EXPECT_EQ(pg, nullptr);
  EXPECT_EQ(msmGetRpcCode(nullptr), status);
  EXPECT_STREQ(msmErrorMsg(nullptr, status), "Playgate: RPC: Program not registered");
}

TEST(RpcFailures, RegisteredButDead) {
  bed::StreamManager sm;
  _Playgate* before = nullptr;
  ASSERT_EQ(playgateOpen("127.0.0.1", &before), 0);
  sm.kill();  // stays registered

  _Playgate* pg = nullptr;
  const int status = playgateOpen("127.0.0.1", &pg);
  EXPECT_EQ(status, 1000 + RPC_SYSTEMERROR);
  EXPECT_EQ(pg, nullptr);
  const std::string text = msmErrorMsg(nullptr, status);
  EXPECT_TRUE(starts(text, "Playgate: ")) << text;
  EXPECT_NE(text.find("Connection refused"), std::string::npos) << text;

  // A connection made before the server died fails on its next call, in the
  // send or the receive depending on when the reset arrives.
  MsmPlayer id{};
  const int call = msmPlayerDelete(before, id);
  EXPECT_TRUE(call == 1000 + RPC_CANTSEND || call == 1000 + RPC_CANTRECV) << call;
  const std::string lost = msmErrorMsg(before, call);
  EXPECT_TRUE(starts(lost, "127.0.0.1: RPC: Unable to ")) << lost;
  playgateClose(before);
}

// Replies that the XDR routines refuse: a list count far beyond any bound
// (refused before allocation), a play status text of 129 bytes, a playlist
// item of no known kind, a value missing after status 0. Each is 1002, no
// record is handed out, and the connection goes on.
TEST(RpcFailures, RepliesThatCannotBeDecoded) {
  bed::StreamManager::Options o;
  o.garble = {"msm_player_list=count", "msm_player_getplaystatus=info",
              "msm_player_getplaylist=arm", "msm_title_getstatus=short"};
  bed::StreamManager sm(o);
  sm.put_title("movie", "m");
  _Playgate* pg = nullptr;
  ASSERT_EQ(playgateOpen("127.0.0.1", &pg), 0);
  MsmPlayer id{};
  ASSERT_EQ(msmPlayerLookup(pg, "p", {0, 0}, MSM_LOOKUP_FIND_OR_CREATE, &id), 0);

  const int undecodable = 1000 + RPC_CANTDECODERES;
  MsmPlayerList* list = reinterpret_cast<MsmPlayerList*>(pg);
  EXPECT_EQ(msmPlayerList(pg, &list), undecodable);
  EXPECT_EQ(list, nullptr);
  MsmPlayStatus* status = reinterpret_cast<MsmPlayStatus*>(pg);
  EXPECT_EQ(msmPlayerGetPlayStatus(pg, id, &status), undecodable);
  EXPECT_EQ(status, nullptr);
  MsmPlaylist* playlist = reinterpret_cast<MsmPlaylist*>(pg);
  EXPECT_EQ(msmPlayerGetPlaylist(pg, id, {0, 0}, {0, 0}, &playlist), undecodable);
  EXPECT_EQ(playlist, nullptr);
  MsmTitle* title = reinterpret_cast<MsmTitle*>(pg);
  EXPECT_EQ(msmTitleGetStatus(pg, "movie", &title), undecodable);
  EXPECT_EQ(title, nullptr);
  EXPECT_STREQ(msmErrorMsg(pg, undecodable), "127.0.0.1: RPC: Can't decode result");

  EXPECT_EQ(msmPlayerDelete(pg, id), 0);
  playgateClose(pg);
}

// A stand-in failure status passes through unchanged; one that would read as
// the library's own RPC failure does not.
TEST(RpcFailures, PeerStatusesPassThrough) {
  bed::StreamManager::Options o;
  o.fail = {"msm_player_list=-3", "msm_player_play=1005", "msm_player_delete=54"};
  bed::StreamManager sm(o);
  _Playgate* pg = nullptr;
  ASSERT_EQ(playgateOpen("127.0.0.1", &pg), 0);
  MsmPlayerList* list = nullptr;
  EXPECT_EQ(msmPlayerList(pg, &list), -3);
  EXPECT_STREQ(msmErrorMsg(pg, -3), "FAILED");
  MsmPlayer id{};
  EXPECT_EQ(msmPlayerPlay(pg, id, 11, {0, 0}, {0, 0}, {0, 0}), MSM_FAILED);
  EXPECT_EQ(msmPlayerDelete(pg, id), 54);
  EXPECT_STREQ(msmErrorMsg(pg, 54), "FILE LOCKED");
  playgateClose(pg);
}

}  // namespace
