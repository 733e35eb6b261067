// The content-manager client library against the stand-in content manager:
// every call, the content manager's refusals, the data ports, the server
// status and the time-out settings.
#include "cm_client.h"
#include "cm_handle.h"
#include "cm_peer.h"
#include "cm_standin.h"
#include "cm_time.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace {

using cmtest::Acl;
using cmtest::Client;
using cmtest::Create;
using cmtest::Open;
using cmtest::hex;

// Codes inside the table get its text. Codes past its end, or below 0, get "FAILED".
TEST(CmTexts, StatusTexts) {
  EXPECT_STREQ(cmErrorMsg(nullptr, 0), "SUCCESS");
  EXPECT_STREQ(cmErrorMsg(nullptr, 9), "TITLE BUSY");
  EXPECT_STREQ(cmErrorMsg(nullptr, 10), "INSUFFICIENT AUTHORIZATION");
  EXPECT_STREQ(cmErrorMsg(nullptr, 13), "TITLE ALREADY EXISTS");
  EXPECT_STREQ(cmErrorMsg(nullptr, 24), "INDEX FILE OPEN ERROR");
  for (int code : {25, 999, -1, INT_MIN}) EXPECT_STREQ(cmErrorMsg(nullptr, code), "FAILED") << code;
  // EXPECT_EQ on two const char* compares pointers, so the text handed back must be the table's
  // own entry, not a copy of it.
  for (int code = 0; code < numCmError; ++code) EXPECT_EQ(cmErrorMsg(nullptr, code), CmError[code]);
}

TEST(CmTexts, WithoutAHandleTheTextIsThisThreadsCreationError) {
  // A thread of its own, so that a creation error left on the main thread by an earlier test
  // cannot be what gets read.
  std::thread([] {
    CmHandle* cm = nullptr;
    // The .invalid top-level domain is reserved and never resolves. Creation fails with
    // RPC_UNKNOWNHOST, and the out-parameter is left null.
    const int code = cmClientCreate("no-such-host.invalid", &cm);
    EXPECT_EQ(code, 1000 + RPC_UNKNOWNHOST);
    EXPECT_EQ(cm, nullptr);
    // Whatever code is asked for: the creation error, not a time-out text.
    const std::string text = cmErrorMsg(nullptr, 1005);
    EXPECT_EQ(text.rfind("CmServer: ", 0), 0u) << text;
    EXPECT_NE(text.find(clnt_sperrno(RPC_UNKNOWNHOST)), std::string::npos) << text;
    EXPECT_EQ(text.find("Timed out"), std::string::npos) << text;
    // Without a handle, cmGetRpcCode returns this thread's creation code too.
    EXPECT_EQ(cmGetRpcCode(nullptr), code);
  }).join();
}

TEST(CmTexts, TimeOutsConvertMicrosecondsTowardZero) {
  struct timeval tv{};
  // 999999999 ns becomes 999999 microseconds, cut toward zero. Converting back multiplies by 1000
  // to 999999000 ns, so the 999 ns dropped never return.
  ASSERT_TRUE(cm_timeval_of(CMTime{10, 999999999}, tv));
  EXPECT_EQ(tv.tv_sec, 10);
  EXPECT_EQ(tv.tv_usec, 999999);
  const CMTime back = cm_time_of(tv);
  EXPECT_EQ(back.sec, 10);
  EXPECT_EQ(back.nsec, 999999000);
}

TEST(CmTexts, NullHandlesAndOutParameters) {
  // Closing a null handle returns 0. Creating without an out-parameter, or calling with a null
  // handle, returns 3.
  EXPECT_EQ(cmClientClose(nullptr), 0);
  EXPECT_EQ(cmClientCreate("127.0.0.1", nullptr), 3);
  CMStatOut* st = nullptr;
  EXPECT_EQ(cmStat(nullptr, &st), 3);
  CMTime t{};
  EXPECT_EQ(cmRpcGetTimeout(nullptr, &t), 3);
}

class Calls : public ::testing::Test {
 protected:
  bed::ContentManager cm;
  Client client;
};

TEST_F(Calls, MissingResultRecordsAreRefusedBeforeAnyCall) {
  ASSERT_EQ(client.status, 0);
  CmHandle* c = client.cm;
  CMSessionHandle h{};
  char name[] = "x";
  // Every call below has a null result pointer and returns 3.
  EXPECT_EQ(cmOpen(c, Open("x").get(), nullptr), 3);
  EXPECT_EQ(cmCreate(c, Create("x").get(), nullptr), 3);
  EXPECT_EQ(cmSessionStat(c, h, nullptr), 3);
  EXPECT_EQ(cmSessionList(c, nullptr), 3);
  EXPECT_EQ(cmGetSessionAcl(c, h, nullptr), 3);
  EXPECT_EQ(cmGetAcl(c, name, nullptr), 3);
  EXPECT_EQ(cmContentList(c, nullptr), 3);
  EXPECT_EQ(cmTitleStat(c, name, nullptr), 3);
  EXPECT_EQ(cmStat(c, nullptr), 3);
  EXPECT_EQ(cmRpcGetTimeout(c, nullptr), 3);
  EXPECT_EQ(cmRpcSetTimeout(c, nullptr), 3);
  CMStatOut* st = nullptr;
  ASSERT_EQ(cmStat(c, &st), 0);
  cmStatFree(st);
  ASSERT_TRUE(cm.wait_log("cm_status"));
  EXPECT_EQ(cm.log().find("cm_status"), 0u) << cm.log();
}

// Codes above 1000 that are no RPC status the handle last failed with get
// libtirpc's text for that status; numbers beyond enum clnt_stat's range
// (0 to 31) get its text for an unknown status without being cast to it.
TEST_F(Calls, RpcCodesWithoutAFailureOfTheHandle) {
  ASSERT_EQ(client.status, 0);
  // 29 is in the range and names no status.
  const std::string unknown = clnt_sperrno(static_cast<enum clnt_stat>(29));
  // This is the text the table below expects for every code that names no status, in or out of the
  // enum's range.
  EXPECT_EQ(unknown, "RPC: (unknown error code)");
  struct Case {
    int code;
    std::string text;
  };
  const Case cases[] = {
      {1000 + RPC_TIMEDOUT, clnt_sperrno(RPC_TIMEDOUT)},
      {1000 + RPC_CANTCREATESTREAM, clnt_sperrno(RPC_CANTCREATESTREAM)},
      {1000 + 29, unknown},
      {1000 + 31, unknown},
      {1000 + 32, unknown},
      {1000 + 100000, unknown},
      {INT_MAX, unknown},
  };
  // The handle has made no failing call, so each code is turned into a status and passed to
  // clnt_sperrno. 1031, the range's top, also names none, and INT_MAX is taken without overflow.
  for (const Case& c : cases) EXPECT_EQ(cmErrorMsg(client.cm, c.code), c.text) << c.code;
}

TEST_F(Calls, TimeOutGetAndSet) {
  ASSERT_EQ(client.status, 0);
  // Starts at -1 so a call that wrote nothing would show.
  CMTime t{-1, -1};
  ASSERT_EQ(cmRpcGetTimeout(client.cm, &t), 0);
  // A new handle starts with TIMEOUT, a whole number of seconds.
  EXPECT_EQ(t.sec, TIMEOUT.tv_sec);
  EXPECT_EQ(t.nsec, 0);
  CMTime set{10, 999999999};
  ASSERT_EQ(cmRpcSetTimeout(client.cm, &set), 0);
  ASSERT_EQ(cmRpcGetTimeout(client.cm, &t), 0);
  EXPECT_EQ(t.sec, 10);
  EXPECT_EQ(t.nsec, 999999000);
  CMTime negative{0, -1000};
  // 0 seconds and -1000 ns is a negative time: refused with 1, and the 10 s set earlier stays in
  // force.
  EXPECT_EQ(cmRpcSetTimeout(client.cm, &negative), 1);
  ASSERT_EQ(cmRpcGetTimeout(client.cm, &t), 0);
  EXPECT_EQ(t.sec, 10);
}

// What cmRpcGetTimeout reads back is the time that was set, in whole
// microseconds: nanoseconds of a second or more carry into the seconds. A
// time that cannot be set and read back is refused and the time-out stays.
TEST_F(Calls, TimeOutsReadBackAsTheTimeSet) {
  ASSERT_EQ(client.status, 0);
  struct Case {
    CMTime set;
    int status;
    CMTime read;  // for a refusal: the time-out still in force
  };
  // Every case first sets this 7 s 5000 ns, so a refused case reads back exactly these values.
  const CMTime kept{7, 5000};
  // {0, 2147483647} becomes 2 s and 147483647 ns, then drops the 647 ns below a microsecond. {5,
  // -1000} borrows a second to give 4 s 999999000 ns. {0, 999} is under one microsecond and reads
  // back as zero.
  const Case cases[] = {
      {{0, 1000000000}, 0, {1, 0}},
      {{0, 2147483647}, 0, {2, 147483000}},
      {{3, 1999999999}, 0, {4, 999999000}},
      {{10, 999999999}, 0, {10, 999999000}},
      {{0, 0}, 0, {0, 0}},
      {{0, 999}, 0, {0, 0}},
      {{5, -1000}, 0, {4, 999999000}},
      // Beyond what the RPC layer takes (libtirpc: 10^8 seconds).
      {CMTIME_MAXTIME, 1, kept},
      {{2147483647, 1000000000}, 1, kept},
      {{0, -1000}, 1, kept},
      {{-1, 0}, 1, kept},
      {{-1, 999999999}, 1, kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.set.sec) + " s " + std::to_string(c.set.nsec) + " ns");
    CMTime before = kept;
    ASSERT_EQ(cmRpcSetTimeout(client.cm, &before), 0);
    CMTime set = c.set;
    // The status alone tells a refusal (1) from an accepted time (0); the read that follows shows
    // what is in force.
    EXPECT_EQ(cmRpcSetTimeout(client.cm, &set), c.status);
    CMTime t{-1, -1};
    ASSERT_EQ(cmRpcGetTimeout(client.cm, &t), 0);
    EXPECT_EQ(t.sec, c.read.sec);
    EXPECT_EQ(t.nsec, c.read.nsec);
    // What was read back sets the same time again.
    CMTime again = t;
    ASSERT_EQ(cmRpcSetTimeout(client.cm, &again), 0);
    CMTime u{-1, -1};
    ASSERT_EQ(cmRpcGetTimeout(client.cm, &u), 0);
    EXPECT_EQ(u.sec, t.sec);
    EXPECT_EQ(u.nsec, t.nsec);
  }
}

TEST_F(Calls, EveryCallItsAnswerAndItsRefusals) {
  ASSERT_EQ(client.status, 0);
  CmHandle* c = client.cm;
  // Three stored titles. Later steps rename "spare" and then delete it, and "other" is the source
  // of a rename onto an existing name.
  cm.put_title("movie", "0123456789");
  cm.put_title("spare", "abc");
  cm.put_title("other", "o");
  CMCreateOut made{};
  // The created "making" session and the opened "movie" session stay live while the steps run.
  // Several steps rely on both.
  ASSERT_EQ(cmCreate(c, Create("making").get(), &made), 0);
  CMOpenOut opened{};
  ASSERT_EQ(cmOpen(c, Open("movie").get(), &opened), 0);
  // Agrees with a live handle up to its first zero byte and beyond.
  CMSessionHandle unknown;
  // unknown copies opened.handle and then changes byte 20 only.
  std::memcpy(unknown, opened.handle, CM_SESSION_HANDLELEN);
  unknown[20] = static_cast<char>(unknown[20] ^ 0x55);

  char movie[] = "movie", missing[] = "missing", spare[] = "spare", spare2[] = "spare2",
       making[] = "making", other[] = "other";
  // A non-null pointer the library never handed out. A refusal from the content manager must
  // overwrite it with null, and the steps check for that.
  CMACL* const untouched_acl = reinterpret_cast<CMACL*>(&made);
  struct Step {
    const char* what;
    std::function<int()> call;
    int expected;
  };
  // The steps run in order and share state. The sessions listed are the two above plus those from
  // the first two steps. The title list still shows "spare" because its rename comes later. The
  // final closes and abort end the sessions opened here.
  const Step steps[] = {
      // Calls that succeed.
      {"open a stored title", [&] {
         CMOpenOut o{};
         const int s = cmOpen(c, Open("movie", 4).get(), &o);
         EXPECT_NE(o.port, 0u);
         // A second open of the same title gets its own port and its own handle.
         EXPECT_NE(o.port, opened.port);
         EXPECT_NE(hex(o.handle), hex(opened.handle));
         return s;
       }, 0},
      {"create a new title", [&] {
         CMCreateOut o{};
         const int s = cmCreate(c, Create("fresh").get(), &o);
         EXPECT_NE(o.port, 0u);
         return s;
       }, 0},
      {"session status", [&] {
         CMSessionStatus* st = nullptr;
         const int s = cmSessionStat(c, opened.handle, &st);
         if (s) return s;
         EXPECT_STREQ(st->name, "movie");
         EXPECT_EQ(st->port, opened.port);
         EXPECT_EQ(st->flag, 25);
         // 10 is the length of movie's stored bytes.
         EXPECT_EQ(st->playsize, 10);
         return cmSessionStatFree(st);
       }, 0},
      {"session list", [&] {
         CMSessionList* list = nullptr;
         const int s = cmSessionList(c, &list);
         if (s) return s;
         std::vector<std::string> seen;
         for (u_int i = 0; i < list->CMSessionList_len; ++i)
           seen.push_back(hex(list->CMSessionList_val[i].handle) + " " +
                          list->CMSessionList_val[i].name);
         // Four sessions: made, opened, and one each from the first two steps.
         EXPECT_EQ(seen.size(), 4u);
         EXPECT_NE(std::find(seen.begin(), seen.end(), hex(made.handle) + " making"), seen.end());
         EXPECT_NE(std::find(seen.begin(), seen.end(), hex(opened.handle) + " movie"), seen.end());
         return cmSessionListFree(list);
       }, 0},
      {"set a session's access list", [&] {
         Acl acl("bob", 7);
         CMSessionACLSet set{};
         std::memcpy(set.handle, opened.handle, CM_SESSION_HANDLELEN);
         set.list = acl.list;
         return cmSetSessionAcl(c, &set);
       }, 0},
      {"get a session's access list", [&] {
         CMACL* acl = nullptr;
         const int s = cmGetSessionAcl(c, opened.handle, &acl);
         if (s) return s;
         EXPECT_EQ(acl->CMACL_len, 1u);
         if (acl->CMACL_len == 1) {
           EXPECT_STREQ(acl->CMACL_val[0].name, "bob");
           EXPECT_EQ(acl->CMACL_val[0].access, 7);
         }
         return cmGetSessionAclFree(acl);
       }, 0},
      {"set a title's access list", [&] {
         Acl acl("alice", 2);
         CMTitleACLSet set{movie, acl.list};
         return cmSetAcl(c, &set);
       }, 0},
      {"get a title's access list", [&] {
         CMACL* acl = nullptr;
         const int s = cmGetAcl(c, movie, &acl);
         if (s) return s;
         EXPECT_EQ(acl->CMACL_len, 1u);
         if (acl->CMACL_len == 1) {
           EXPECT_STREQ(acl->CMACL_val[0].name, "alice");
         }
         return cmGetAclFree(acl);
       }, 0},
      {"title list", [&] {
         CMContentList* list = nullptr;
         const int s = cmContentList(c, &list);
         if (s) return s;
         std::vector<std::string> names(list->CMContentList_val,
                                        list->CMContentList_val + list->CMContentList_len);
         // Sorted by name, and including "fresh" and "making", whose create sessions are still
         // open.
         EXPECT_EQ(names, (std::vector<std::string>{"fresh", "making", "movie", "other", "spare"}));
         return cmContentListFree(list);
       }, 0},
      {"title status", [&] {
         CMTitleStatOut* st = nullptr;
         const int s = cmTitleStat(c, movie, &st);
         if (s) return s;
         EXPECT_EQ(st->state, 1);
         EXPECT_EQ(st->contentDescr.CMContentDescr_len, 1u);
         if (st->contentDescr.CMContentDescr_len == 1) {
           EXPECT_EQ(st->contentDescr.CMContentDescr_val[0].size, 4096);  // one block
           EXPECT_EQ(st->contentDescr.CMContentDescr_val[0].playsize, 10);
         }
         return cmTitleStatFree(st);
       }, 0},
      {"server status", [&] {
         CMStatOut* st = nullptr;
         const int s = cmStat(c, &st);
         if (s) return s;
         EXPECT_EQ(st->totalBandwidth, 100000000u);
         EXPECT_GT(st->freeSpace, 0);
         return cmStatFree(st);
       }, 0},
      {"rename", [&] { CMRenameIn r{spare, spare2}; return cmRename(c, &r); }, 0},
      {"delete", [&] { return cmDelete(c, spare2); }, 0},

      // The content manager's refusals.
      {"open a missing title", [&] { CMOpenOut o{}; return cmOpen(c, Open("missing").get(), &o); }, 4},
      {"open a title being made", [&] { CMOpenOut o{}; return cmOpen(c, Open("making").get(), &o); }, 9},
      {"create a stored title", [&] { CMCreateOut o{}; return cmCreate(c, Create("movie").get(), &o); }, 13},
      {"create with a bad file type", [&] {
         Create req("typed");
         const int seven = 7;  // not a CMFileType value: set through its bytes
         std::memcpy(&req.in.type, &seven, sizeof seven);
         CMCreateOut o{};
         return cmCreate(c, req.get(), &o);
       }, 12},
      {"delete a title in use", [&] { return cmDelete(c, movie); }, 9},
      {"delete a missing title", [&] { return cmDelete(c, missing); }, 4},
      {"rename a missing title", [&] { CMRenameIn r{missing, spare}; return cmRename(c, &r); }, 4},
      {"rename onto an existing title", [&] { CMRenameIn r{other, making}; return cmRename(c, &r); }, 13},
      {"rename a title in use", [&] { CMRenameIn r{movie, spare}; return cmRename(c, &r); }, 9},
      {"status of a missing title", [&] {
         // Starts non-null, like untouched_acl, so the check for null shows the refusal cleared
         // it.
         CMTitleStatOut* st = reinterpret_cast<CMTitleStatOut*>(&made);
         const int s = cmTitleStat(c, missing, &st);
         EXPECT_EQ(st, nullptr);
         return s;
       }, 4},
      {"access list of a missing title", [&] {
         CMACL* acl = untouched_acl;
         const int s = cmGetAcl(c, missing, &acl);
         EXPECT_EQ(acl, nullptr);
         return s;
       }, 4},
      {"set the access list of a missing title", [&] {
         Acl acl("bob", 1);
         CMTitleACLSet set{missing, acl.list};
         return cmSetAcl(c, &set);
       }, 4},
      {"access bits beyond 7", [&] {
         // 8 is refused with 3.
         Acl acl("bob", 8);
         CMTitleACLSet set{movie, acl.list};
         return cmSetAcl(c, &set);
       }, 3},

      // An unknown handle.
      {"status of an unknown session", [&] {
         // Starts non-null so the check shows the unknown handle's refusal cleared it.
         CMSessionStatus* st = reinterpret_cast<CMSessionStatus*>(&made);
         const int s = cmSessionStat(c, unknown, &st);
         EXPECT_EQ(st, nullptr);
         return s;
       }, 6},
      {"access list of an unknown session", [&] {
         CMACL* acl = untouched_acl;
         const int s = cmGetSessionAcl(c, unknown, &acl);
         EXPECT_EQ(acl, nullptr);
         return s;
       }, 6},
      {"set the access list of an unknown session", [&] {
         Acl acl("bob", 1);
         CMSessionACLSet set{};
         std::memcpy(set.handle, unknown, CM_SESSION_HANDLELEN);
         set.list = acl.list;
         return cmSetSessionAcl(c, &set);
       }, 6},
      {"abort an unknown session", [&] { return cmSessionAbort(c, unknown); }, 6},
      {"close an unknown session", [&] { return cmClose(c, unknown); }, 6},

      // Ending the sessions; a closed handle is unknown.
      {"close an open session", [&] { return cmClose(c, opened.handle); }, 0},
      {"close it again", [&] { return cmClose(c, opened.handle); }, 6},
      {"abort a created session", [&] { return cmSessionAbort(c, made.handle); }, 0},
  };
  // EXPECT rather than ASSERT, so one failing step is reported and the remaining steps still run.
  for (const Step& step : steps) EXPECT_EQ(step.call(), step.expected) << step.what;

  // Every handle went out with all of its 30 bytes, every call with AUTH_SYS.
  const std::string log = cm.log();
  // The log writes the handle as hex of all its bytes, so a handle sent short would not match.
  EXPECT_NE(log.find("cm_session_close handle=" + hex(opened.handle) +
                     " -> status=0 flavor=AUTH_SYS\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("cm_session_abort handle=" + hex(made.handle) +
                     " -> status=0 flavor=AUTH_SYS\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("cm_session_status handle=" + hex(unknown) +
                     " -> status=6 flavor=AUTH_SYS\n"),
            std::string::npos)
      << log;
  // "making" was aborted before any data came, and "spare" was renamed and then deleted, so
  // neither remains.
  EXPECT_FALSE(cm.has_title("making"));
  EXPECT_FALSE(cm.has_title("spare"));
}

// A status outside 0 to 24 from the content manager comes back as 1
// ("FAILED"): a peer's 1005 must not read as the library's own time-out.
TEST(Refusals, AStatusOutsideTheTableBecomesFailed) {
  bed::ContentManager::Options o;
  o.fail = {"cm_title_delete=25",         "cm_session_close=1000:1",
            "cm_session_abort=-1",        "cm_status=1005",
            "cm_session_open=2147483647", "cm_title_list=-2147483648",
            "cm_title_rename=24"};
  bed::ContentManager cm(o);
  cm.put_title("movie", "abc");
  Client client;
  ASSERT_EQ(client.status, 0);
  CmHandle* c = client.cm;
  char name[] = "x", to[] = "y";
  // h is all zero bytes, a handle the content manager does not know.
  CMSessionHandle h{};
  CMOpenOut opened{};
  opened.port = 4242;
  // st and list start pointing at h, so a refusal that left them alone would not read as null.
  CMStatOut* st = reinterpret_cast<CMStatOut*>(&h);
  CMContentList* list = reinterpret_cast<CMContentList*>(&h);
  struct Step {
    const char* what;
    std::function<int()> call;
    int expected;
  };
  const Step steps[] = {
      {"status-only call answered 25", [&] { return cmDelete(c, name); }, 1},
      {"status-only call answered 1000", [&] { return cmClose(c, h); }, 1},
      {"the next close is the store's own answer", [&] { return cmClose(c, h); }, 6},
      {"status-only call answered -1", [&] { return cmSessionAbort(c, h); }, 1},
      {"heap call answered 1005", [&] { return cmStat(c, &st); }, 1},
      {"heap call answered INT_MIN", [&] { return cmContentList(c, &list); }, 1},
      {"fixed-result call answered INT_MAX", [&] {
         return cmOpen(c, Open("movie").get(), &opened);
       }, 1},
      // The table's own last entry is not mapped.
      {"status-only call answered 24", [&] { CMRenameIn r{name, to}; return cmRename(c, &r); }, 24},
  };
  for (const Step& step : steps) EXPECT_EQ(step.call(), step.expected) << step.what;
  // A refusal hands over nothing and leaves a fixed result alone.
  EXPECT_EQ(st, nullptr);
  EXPECT_EQ(list, nullptr);
  // opened.port was set to 4242 before the call, and the refused open left it there.
  EXPECT_EQ(opened.port, 4242u);
  // The calls did reach the content manager.
  EXPECT_NE(cm.log().find("cm_status -> status=1005"), std::string::npos) << cm.log();
  EXPECT_NE(cm.log().find("cm_session_open name=\"movie\""), std::string::npos) << cm.log();
}

// A client whose RPC layer sends no AUTH_SYS credentials (libtirpc's
// default, AUTH_NONE): every procedure is refused as too weak, the null
// procedure still answers, and the library's own clients keep working.
TEST(Credentials, CallsWithoutAuthSysAreRefused) {
  bed::ContentManager cm;
  // The unique_ptr frees the handle if an ASSERT below returns early. release hands it to
  // cmClientClose at the end.
  std::unique_ptr<CmHandle> bare(new CmHandle);
  bare->host = "127.0.0.1";
  // Made with clnt_create directly, so the handle keeps the RPC layer's default credentials, which
  // the next line checks.
  bare->client = clnt_create("127.0.0.1", CM_PROGRAM, CM_VERSION, "tcp");
  ASSERT_NE(bare->client, nullptr) << clnt_spcreateerror("clnt_create");
  ASSERT_EQ(bare->client->cl_auth->ah_cred.oa_flavor, static_cast<enum_t>(AUTH_NONE));

  CMStatOut* const untouched = reinterpret_cast<CMStatOut*>(&cm);
  CMStatOut* st = untouched;
  // An RPC failure leaves the out-pointer as it was, unlike the content manager's refusals, which
  // clear it.
  EXPECT_EQ(cmStat(bare.get(), &st), 1000 + RPC_AUTHERROR);
  EXPECT_EQ(st, untouched);
  struct rpc_err err{};
  clnt_geterr(bare->client, &err);
  // clnt_geterr tells why: the credentials were too weak.
  EXPECT_EQ(err.re_why, AUTH_TOOWEAK);
  const std::string text = cmErrorMsg(bare.get(), 1000 + RPC_AUTHERROR);
  // The text starts with the handle's host.
  EXPECT_EQ(text.rfind("127.0.0.1: RPC: Authentication error", 0), 0u) << text;
  CMSessionHandle h{};
  EXPECT_EQ(cmClose(bare.get(), h), 1000 + RPC_AUTHERROR);
  struct timeval tv = TIMEOUT;
  // xdr_void takes no arguments; through a plain function pointer type.
  const xdrproc_t none = reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_void));
  // The null procedure needs no credentials and still answers.
  EXPECT_EQ(clnt_call(bare->client, NULLPROC, none, nullptr, none, nullptr, tv), RPC_SUCCESS);
  cmClientClose(bare.release());

  Client client;
  ASSERT_EQ(client.status, 0);
  ASSERT_EQ(cmStat(client.cm, &st), 0);
  cmStatFree(st);
  const std::string log = cm.log();
  EXPECT_NE(log.find("cm_status -> auth_error=AUTH_TOOWEAK flavor=AUTH_NONE\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("cm_session_close -> auth_error=AUTH_TOOWEAK flavor=AUTH_NONE\n"),
            std::string::npos)
      << log;
  // The refused close logs no handle, unlike an accepted one.
  EXPECT_EQ(log.find("cm_session_close handle="), std::string::npos) << log;
  EXPECT_NE(log.find("freeSpace="), std::string::npos) << log;
  EXPECT_NE(log.find(" flavor=AUTH_SYS\n"), std::string::npos) << log;
}

class Sessions : public ::testing::Test {
 protected:
  bed::ContentManager cm;
  Client client;
};

TEST_F(Sessions, ACreatedTitleHoldsExactlyTheBytesSent) {
  ASSERT_EQ(client.status, 0);
  for (size_t size : {size_t{0}, size_t{1}, size_t{300000}}) {
    const std::string name = "upload-" + std::to_string(size);
    const std::string bytes = cmtest::pattern(size);
    Create req(name, "mpeg2");
    CMCreateOut out{};
    ASSERT_EQ(cmCreate(client.cm, req.get(), &out), 0);
    const int fd = cmtest::connect_data(out.port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(cmtest::send_all(fd, bytes));
    ::close(fd);
    ASSERT_EQ(cmClose(client.cm, out.handle), 0);

    EXPECT_EQ(cm.title(name), bytes) << size;
    CMTitleStatOut* st = nullptr;
    ASSERT_EQ(cmTitleStat(client.cm, req.name.data(), &st), 0);
    // After its session closed, the title reports state 0, its format and its byte count.
    EXPECT_EQ(st->state, 0);
    EXPECT_STREQ(st->format, "mpeg2");
    ASSERT_EQ(st->contentDescr.CMContentDescr_len, 1u);
    EXPECT_EQ(st->contentDescr.CMContentDescr_val[0].playsize, static_cast<CMSize>(size));
    EXPECT_EQ(st->contentDescr.CMContentDescr_val[0].speed, 1);
    cmTitleStatFree(st);
    // The receive was logged as ended by end of data, with every byte counted.
    EXPECT_TRUE(cm.wait_log("data receive handle=" + hex(out.handle) + " port=" +
                            std::to_string(out.port) + " bytes=" + std::to_string(size) +
                            " end=eof"));
  }
}

TEST_F(Sessions, ClosingWithoutAWriterMakesAnEmptyTitle) {
  ASSERT_EQ(client.status, 0);
  CMCreateOut out{};
  ASSERT_EQ(cmCreate(client.cm, Create("nobody").get(), &out), 0);
  // No data connection was ever made: the close still yields a title, empty, logged with end=none.
  ASSERT_EQ(cmClose(client.cm, out.handle), 0);
  EXPECT_TRUE(cm.has_title("nobody"));
  EXPECT_EQ(cm.title("nobody"), "");
  EXPECT_TRUE(cm.wait_log("bytes=0 end=none"));
}

TEST_F(Sessions, AnAbortedSessionLeavesNoTitle) {
  ASSERT_EQ(client.status, 0);
  Create req("dropped");
  CMCreateOut out{};
  ASSERT_EQ(cmCreate(client.cm, req.get(), &out), 0);
  const int fd = cmtest::connect_data(out.port);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(cmtest::send_all(fd, cmtest::pattern(5000)));
  // Aborted while the data connection is still open.
  ASSERT_EQ(cmSessionAbort(client.cm, out.handle), 0) << cm.log();
  ::close(fd);
  EXPECT_FALSE(cm.has_title("dropped"));
  CMTitleStatOut* st = nullptr;
  EXPECT_EQ(cmTitleStat(client.cm, req.name.data(), &st), 4);
  CMContentList* list = nullptr;
  ASSERT_EQ(cmContentList(client.cm, &list), 0);
  EXPECT_EQ(list->CMContentList_len, 0u);
  cmContentListFree(list);
  // After the abort, the handle is unknown: 6.
  EXPECT_EQ(cmClose(client.cm, out.handle), 6);
  // The name is free again.
  ASSERT_EQ(cmCreate(client.cm, req.get(), &out), 0);
  EXPECT_EQ(cmSessionAbort(client.cm, out.handle), 0);
}

TEST_F(Sessions, AnOpenedTitleIsDeliveredWhole) {
  ASSERT_EQ(client.status, 0);
  const std::string bytes = cmtest::pattern(500000);
  cm.put_title("movie", bytes);
  // Offsets 0, 1000 and 500000. The last equals the title's size, and the bytes expected from it
  // are none.
  for (CMOffset offset : {CMOffset{0}, CMOffset{1000}, CMOffset{500000}}) {
    CMOpenOut out{};
    ASSERT_EQ(cmOpen(client.cm, Open("movie", offset).get(), &out), 0);
    const int fd = cmtest::connect_data(out.port);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(cmtest::read_all(fd), bytes.substr(static_cast<size_t>(offset))) << offset;
    ::close(fd);
    EXPECT_EQ(cmClose(client.cm, out.handle), 0);
  }
  // Reading leaves the stored title unchanged.
  EXPECT_EQ(cm.title("movie"), bytes);
}

// A receive that did not end at the writer's end of data fails the close,
// and its bytes never become a title: what a gateway that closes the session
// too early, or loses its connection, must be told.
TEST(SessionEnds, CloseFailsWhenTheReceiveEndedBadly) {
  const std::string bytes = cmtest::pattern(5000);
  // Hands back a descriptor that stays open until the close has answered.
  using Writer = std::function<int(bed::ContentManager&, CmHandle*, const CMCreateOut&)>;
  // The descriptor is returned still open. The loop closes it only after cmClose has answered.
  const Writer send_and_stay = [&](bed::ContentManager&, CmHandle*, const CMCreateOut& out) {
    const int fd = cmtest::connect_data(out.port);
    EXPECT_TRUE(cmtest::send_all(fd, bytes));
    return fd;
  };
  struct Case {
    const char* what;
    std::vector<std::string> args;
    long long reset_create_after;
    Writer writer;
    int status;
    const char* end;
  };
  const Case cases[] = {
      {"the writer is still connected when the close comes", {"--close-wait", "0"}, -1,
       send_and_stay, 1, "end=cut"},
      {"the writer resets the connection", {}, -1,
       [&](bed::ContentManager&, CmHandle* c, const CMCreateOut& out) {
         const int fd = cmtest::connect_data(out.port);
         EXPECT_TRUE(cmtest::send_all(fd, bytes));
         // Only once the stand-in holds the bytes, so that the reset meets
         // an accepted connection.
         EXPECT_TRUE(bed::eventually([&] {
           CMSessionStatus* st = nullptr;
           if (cmSessionStat(c, const_cast<char*>(out.handle), &st) != 0) return false;
           const bool all = st->playsize == static_cast<CMSize>(bytes.size());
           cmSessionStatFree(st);
           return all;
         }));
         // SO_LINGER on with zero time makes close send a reset instead of an orderly end of data.
         linger l{1, 0};
         ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
         ::close(fd);
         // -1 tells the loop there is no descriptor left to close.
         return -1;
       },
       1, "end=peer-closed"},
      {"the content manager reset the connection", {}, 1000,
       [&](bed::ContentManager& cm, CmHandle*, const CMCreateOut& out) {
         const int fd = cmtest::connect_data(out.port);
         cmtest::send_all(fd, bytes);  // may already meet the reset
         EXPECT_TRUE(cm.wait_log("bytes=1000 end=reset"));
         return fd;
       },
       1, "end=reset"},
      {"the data file cannot be written", {}, -1,
       [&](bed::ContentManager& cm, CmHandle*, const CMCreateOut& out) {
         // The session's data file becomes a directory before the writer comes.
         namespace fs = std::filesystem;
         std::vector<fs::path> incoming;
         // .incoming holds the data file of the one session created.
         for (const auto& e : fs::directory_iterator(cm.title_dir() + "/.incoming"))
           incoming.push_back(e.path());
         EXPECT_EQ(incoming.size(), 1u);
         if (incoming.size() == 1) {
           fs::remove(incoming[0]);
           fs::create_directory(incoming[0]);
         }
         const int fd = cmtest::connect_data(out.port);
         cmtest::send_all(fd, bytes);
         EXPECT_TRUE(cm.wait_log("end=file-error"));
         return fd;
       },
       22, "end=file-error"},
  };
  for (const Case& c : cases) {
    bed::ContentManager::Options o;
    o.args = c.args;
    o.reset_create_after = c.reset_create_after;
    bed::ContentManager cm(o);
    Client client;
    ASSERT_EQ(client.status, 0) << c.what;
    Create req("movie");
    CMCreateOut out{};
    ASSERT_EQ(cmCreate(client.cm, req.get(), &out), 0) << c.what;
    const int fd = c.writer(cm, client.cm, out);

    EXPECT_EQ(cmClose(client.cm, out.handle), c.status) << c.what;
    // Closed only after cmClose, so a writer still connected is what the close meets.
    if (fd >= 0) ::close(fd);
    EXPECT_TRUE(cm.wait_log("data receive handle=" + hex(out.handle))) << c.what;
    EXPECT_NE(cm.log().find(c.end), std::string::npos) << c.what << "\n" << cm.log();
    EXPECT_NE(cm.log().find("cm_session_close handle=" + hex(out.handle) + " -> status=" +
                            std::to_string(c.status)),
              std::string::npos)
        << c.what << "\n" << cm.log();
    EXPECT_FALSE(cm.has_title("movie")) << c.what;
    // No data file is left behind once the failed session is gone.
    EXPECT_TRUE(std::filesystem::is_empty(cm.title_dir() + "/.incoming")) << c.what;
    CMTitleStatOut* st = nullptr;
    EXPECT_EQ(cmTitleStat(client.cm, req.name.data(), &st), 4) << c.what;
    // The session is gone and the name free for another upload.
    EXPECT_EQ(cmClose(client.cm, out.handle), 6) << c.what;
    // The same name, "movie", with a fresh session.
    ASSERT_EQ(cmCreate(client.cm, req.get(), &out), 0) << c.what;
    const int again = cmtest::connect_data(out.port);
    ASSERT_TRUE(cmtest::send_all(again, "whole"));
    ::close(again);
    // Read to its end before the close, whatever the close-wait.
    EXPECT_TRUE(cm.wait_log("data receive handle=" + hex(out.handle) + " port=" +
                            std::to_string(out.port) + " bytes=5 end=eof"))
        << c.what;
    EXPECT_EQ(cmClose(client.cm, out.handle), 0) << c.what << "\n" << cm.log();
    EXPECT_EQ(cm.title("movie"), "whole") << c.what;
  }
}

TEST(SessionResets, ACreatedSessionResetMidStream) {
  bed::ContentManager::Options o;
  o.reset_create_after = 1000;
  bed::ContentManager cm(o);
  Client client;
  ASSERT_EQ(client.status, 0);
  CMCreateOut out{};
  ASSERT_EQ(cmCreate(client.cm, Create("cut").get(), &out), 0);
  const int fd = cmtest::connect_data(out.port);
  ASSERT_GE(fd, 0);
  // The writer learns of the reset on a later write.
  const std::string chunk = cmtest::pattern(65536);
  bool refused = false;
  // Up to 1024 chunks of 64 KiB, 64 MiB in all, so that a send fails after the reset even with
  // socket buffers in between. The first failing send ends the loop.
  for (int i = 0; i < 1024 && !refused; ++i) refused = !cmtest::send_all(fd, chunk);
  ::close(fd);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(cm.wait_log("data receive handle=" + hex(out.handle) + " port=" +
                          std::to_string(out.port) + " bytes=1000 end=reset"));
  // Abort still succeeds after the data connection was reset.
  EXPECT_EQ(cmSessionAbort(client.cm, out.handle), 0);
  EXPECT_FALSE(cm.has_title("cut"));
}

TEST(SessionResets, AnOpenedSessionResetMidStream) {
  bed::ContentManager::Options o;
  o.reset_open_after = 100;
  bed::ContentManager cm(o);
  cm.put_title("movie", cmtest::pattern(100000));
  Client client;
  ASSERT_EQ(client.status, 0);
  CMOpenOut out{};
  ASSERT_EQ(cmOpen(client.cm, Open("movie").get(), &out), 0);
  const int fd = cmtest::connect_data(out.port);
  ASSERT_GE(fd, 0);
  // At most 100 bytes arrive before the reset.
  EXPECT_LE(cmtest::read_all(fd).size(), 100u);
  ::close(fd);
  EXPECT_TRUE(cm.wait_log("bytes=100 end=reset"));
  // Close still succeeds for the reset session.
  EXPECT_EQ(cmClose(client.cm, out.handle), 0);
}

TEST(ServerStatus, FreeSpaceInUnitsAndBandwidthsAsConfigured) {
  bed::ContentManager::Options o;
  // 46750 bytes make a unit. 46,750,010 bytes is 1000 units with 10 bytes over.
  o.capacity = 46750LL * 1000 + 10;
  o.total_bandwidth = 5000;
  o.current_bandwidth = 1200;
  bed::ContentManager cm(o);
  Client client;
  ASSERT_EQ(client.status, 0);
  auto free_space = [&] {
    CMStatOut* st = nullptr;
    EXPECT_EQ(cmStat(client.cm, &st), 0);
    if (!st) return CMSize{-1};
    EXPECT_EQ(st->totalBandwidth, 5000u);
    EXPECT_EQ(st->currentBandwidth, 1200u);
    const CMSize units = st->freeSpace;
    cmStatFree(st);
    return units;
  };
  // Free space is counted in whole units, rounded down.
  EXPECT_EQ(free_space(), 1000);
  cm.put_title("one-unit", std::string(46750, 'x'));
  EXPECT_EQ(free_space(), 999);
  cm.put_title("eleven", std::string(11, 'x'));  // 9 bytes short of 999 units
  // 46,750,010 - 46,750 - 11 leaves 46,703,249 bytes: 998 units and 46,749 bytes.
  EXPECT_EQ(free_space(), 998);

  CMCreateOut out{};
  ASSERT_EQ(cmCreate(client.cm, Create("upload").get(), &out), 0);
  const int fd = cmtest::connect_data(out.port);
  ASSERT_TRUE(cmtest::send_all(fd, std::string(2 * 46750, 'y')));
  ::close(fd);
  ASSERT_EQ(cmClose(client.cm, out.handle), 0);
  // 93,500 more bytes leave 46,609,749, or 996 units. An upload's bytes count against free space
  // just as stored titles do.
  EXPECT_EQ(free_space(), (46750LL * 1000 + 10 - 46750 - 11 - 2 * 46750) / 46750);
}

}  // namespace
