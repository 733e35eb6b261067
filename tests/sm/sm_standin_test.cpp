// The stand-in stream manager's logic without sockets: the player store,
// titles, the command line, broken replies and the dispatcher's credential
// checks and log lines.
#include "dispatch.h"
#include "garble.h"
#include "options.h"
#include "player_store.h"
#include "title_dir.h"

#include "bed.h"

#include <gtest/gtest.h>

namespace {

using namespace smstandin;

// The store is built with 5, and the first id made is expected to carry 0 at byte 5 and 0xFF at
// byte 11.
TEST(PlayerStore, LookupOptionsAndIds) {
  PlayerStore store(5);
  PlayerId a{}, b{}, c{}, found{};
  ASSERT_EQ(store.lookup("a", Time{}, 1, a), 0);
  EXPECT_EQ(a[5], 0);
  EXPECT_EQ(a[11], 0xFF);
  struct Row {
    const char* name;
    int option;
    int status;
  };
  // Options as this table asserts: 0 only finds (7 for an unknown name), 1 finds the existing "a",
  // and 2 refuses a name already in use with 57.
  const Row rows[] = {{"a", 0, 0}, {"a", 1, 0}, {"a", 2, 57}, {"x", 0, 7}};
  for (const Row& r : rows) {
    EXPECT_EQ(store.lookup(r.name, Time{}, r.option, found), r.status) << r.name << r.option;
    if (r.status == 0) {
      EXPECT_EQ(found, a);
    }
  }
  // Option 3 makes a second player even though "a" exists, so b differs from a.
  ASSERT_EQ(store.lookup("a", Time{}, 3, b), 0);
  EXPECT_NE(a, b);
  // A 128-byte name is accepted and 129 bytes gives 18, so 128 is the longest name.
  ASSERT_EQ(store.lookup(std::string(128, 'n'), Time{}, 2, c), 0);
  EXPECT_EQ(store.lookup(std::string(129, 'n'), Time{}, 2, found), 18);
  // The listing keeps creation order: a, b, c.
  EXPECT_EQ(store.list(), (std::vector<PlayerId>{a, b, c}));
  EXPECT_EQ(store.remove(b), 0);
  // Removing an id twice gives 7 the second time, the same status as finding an unknown name.
  EXPECT_EQ(store.remove(b), 7);
  EXPECT_EQ(store.list(), (std::vector<PlayerId>{a, c}));
  // Of two players of one name, finding gives the older; once it is gone, the other.
  PlayerId d{};
  ASSERT_EQ(store.lookup("a", Time{}, 3, d), 0);
  EXPECT_EQ(store.lookup("a", Time{}, 0, found), 0);
  EXPECT_EQ(found, a);
  EXPECT_EQ(store.remove(a), 0);
  EXPECT_EQ(store.lookup("a", Time{}, 0, found), 0);
  EXPECT_EQ(found, d);
  EXPECT_EQ(store.find(a), nullptr);
  ASSERT_NE(store.find(c), nullptr);
  // The player's info field holds the name it was created with.
  EXPECT_EQ(store.find(c)->info, std::string(128, 'n'));
}

TEST(PlayerStore, AccessListsChangeWholeOrNotAtAll) {
  PlayerStore store;
  PlayerId p{};
  store.lookup("p", Time{}, 3, p);
  // The first two calls are accepted. The expected end state is one entry: ann with 7, which is
  // her 3 and 4 combined, and bob absent after his 4 was given with third field 1.
  EXPECT_EQ(store.set_access(p, {{"ann", 3, 0}, {"bob", 4, 0}}), 0);
  EXPECT_EQ(store.set_access(p, {{"ann", 4, 0}, {"bob", 4, 1}}), 0);
  // Each of these lists has a good ann entry but a bad bob entry (third field 9 gives 24, second
  // field 8 gives 25). ann still reads 7 afterwards, so nothing from a refused list is applied.
  EXPECT_EQ(store.set_access(p, {{"ann", 1, 1}, {"bob", 1, 9}}), 24);
  EXPECT_EQ(store.set_access(p, {{"ann", 1, 1}, {"bob", 8, 0}}), 25);
  const Player* player = store.find(p);
  ASSERT_EQ(player->access.size(), 1u);
  EXPECT_EQ(player->access[0].name, "ann");
  EXPECT_EQ(player->access[0].access, 7);
  // An unknown id is refused with 7 before its empty list is looked at.
  EXPECT_EQ(store.set_access(PlayerId{}, {}), 7);
}

TEST(PlayerStore, PlayState) {
  PlayerStore store;
  PlayerId p{};
  store.lookup("p", Time{}, 3, p);
  Time at;
  struct Step {
    const char* what;
    int status;
    int state;
  };
  auto check = [&](const Step& s, int status) {
    EXPECT_EQ(status, s.status) << s.what;
    EXPECT_EQ(store.find(p)->state, s.state) << s.what;
  };
  // Until set_connect succeeds, play and resume give 12, and pausing a stopped player gives 13.
  // The state stays 0 throughout.
  check({"play unconnected", 12, 0}, store.play(p, 11, {}, {}, {}));
  check({"pause stopped", 13, 0}, store.pause(p, {}, at));
  check({"resume stopped", 12, 0}, store.resume(p, 11, {}));
  check({"connect", 0, 0}, store.set_connect(p, "127.0.0.1:9", "udp", 1));
  // A negative speed is refused with 10 even when connected.
  check({"bad speed", 10, 0}, store.play(p, -1, {}, {}, {}));
  check({"play", 0, 2}, store.play(p, 11, {1, 0}, {2, 0}, {3, 0}));
  // Pausing moves the state from 2 to 1 and reports in at a position of 2 seconds, the second of
  // the three times given to play.
  check({"pause at current", 0, 1}, store.pause(p, Time{-2, -2}, at));
  EXPECT_EQ(at.sec, 2);
  check({"resume", 0, 2}, store.resume(p, 15, {}));
  // An out-of-range persistence gives 26 and leaves the play state at 2.
  check({"persistence out of range", 26, 2}, store.set_persistence(p, 4, {}));
}

TEST(Titles, DescribedFromTheirSizeAndListedAfterAName) {
  // The size is read as 187500 bytes per second: 3 * 187500 + 93750 bytes is 3.5 s, so totalSec is
  // 3 and totalNsec is 500000000.
  const TitleInfo t = describe_title("m", 187500 * 3 + 93750);
  EXPECT_EQ(t.totalSec, 3);
  EXPECT_EQ(t.totalNsec, 500000000);
  EXPECT_EQ(t.speedScale[11], 1);
  // A size whose seconds would exceed int is clamped to 2147483647.
  EXPECT_EQ(describe_title("huge", 1LL << 62).totalSec, 2147483647);

  const std::string dir = bed::make_temp_dir("sm-titles");
  // The dot file is written but never listed.
  for (const char* name : {"b", "a", "c", ".hidden"}) bed::write_file(dir + "/" + name, "x");
  TitleDir titles(dir);
  struct Row {
    const char* start;
    int count;
    std::vector<std::string> names;
    bool more;
  };
  // Names come sorted and strictly after start, at most count of them. more says whether names
  // remain, so count 0 gives no names but more is true.
  const Row rows[] = {{"", 10, {"a", "b", "c"}, false}, {"", 2, {"a", "b"}, true},
                      {"a", 1, {"b"}, true},            {"b", 5, {"c"}, false},
                      {"c", 5, {}, false},              {"", 0, {}, true}};
  for (const Row& r : rows) {
    std::vector<std::string> names;
    bool more = false;
    ASSERT_EQ(titles.list(r.start, r.count, names, more), 0);
    EXPECT_EQ(names, r.names) << r.start << r.count;
    EXPECT_EQ(more, r.more) << r.start << r.count;
  }
  std::vector<std::string> names;
  bool more;
  // A negative count gives 2.
  EXPECT_EQ(titles.list("", -1, names, more), 2);
  TitleInfo info;
  EXPECT_EQ(titles.status("a", info), 0);
  // Empty names, dot names and anything with a slash give 15, so no name can reach outside the
  // directory. A missing title gives 39.
  for (const char* bad : {"", ".", "..", "../a", "a/b"}) EXPECT_EQ(titles.status(bad, info), 15) << bad;
  EXPECT_EQ(titles.status("nope", info), 39);
}

TEST(Options, CommandLines) {
  struct Row {
    std::vector<std::string> args;
    std::string error;  // a fragment; "" when good
  };
  // Each error is checked only by fragment: a zero --fail status, procedure 19, port 65536 and
  // --log with no value are all refused.
  const Row rows[] = {
      {{"dir"}, ""},
      {{"--versions", "1", "--auth", "des", "--players", "5", "dir"}, ""},
      {{"--fail", "msm_player_create=7:2", "--delay", "18=100", "--garble", "4=count", "dir"}, ""},
      {{}, "one title directory"},
      {{"--versions", "1,x", "dir"}, "bad version list"},
      {{"--auth", "weak", "dir"}, "bad credential kind"},
      {{"--fail", "msm_player_list=0", "dir"}, "non-zero"},
      {{"--fail", "19=1", "dir"}, "unknown procedure"},
      {{"--garble", "4=worse", "dir"}, "unknown kind"},
      {{"--port", "65536", "dir"}, "bad value"},
      {{"--log"}, "missing value"},
  };
  for (const Row& r : rows) {
    const Parsed p = parse_options(r.args);
    if (r.error.empty()) EXPECT_EQ(p.error, "") << r.args.size();
    else EXPECT_NE(p.error.find(r.error), std::string::npos) << p.error;
  }
  const Parsed p = parse_options({"--versions", "1", "--auth", "kerberos", "--fail", "msm_player_create=7:2", "d"});
  EXPECT_EQ(p.options.versions, std::vector<int>{1});
  // kerberos maps to auth 3, and "msm_player_create=7:2" becomes procedure 2 with status 7.
  EXPECT_EQ(p.options.auth, 3);
  EXPECT_EQ(p.options.fail.at(2).value, 7);
  Rules rules(p.options.fail, {});
  // The :2 count lets the rule answer twice. After that fail_for gives 0.
  EXPECT_EQ(rules.fail_for(2), 7);
  EXPECT_EQ(rules.fail_for(2), 7);
  EXPECT_EQ(rules.fail_for(2), 0);
}

TEST(Garble, RepliesAreWholeUnitsAndEachOneBroken) {
  for (const char* kind : {"short", "count", "info", "arm"}) {
    const std::string bytes = garbled_reply(kind);
    // Every garbled reply is a whole number of 4-byte XDR units and begins with a zero word.
    EXPECT_EQ(bytes.size() % 4, 0u) << kind;
    EXPECT_EQ(bytes.substr(0, 4), std::string(4, '\0')) << kind;
  }
  // The info reply's second word is 0x81, which is 129: the status text length that the decoder
  // refuses.
  EXPECT_EQ(garbled_reply("info").substr(4, 4), std::string("\0\0\0\x81", 4));
}

// Credentials: procedure 1 and the null procedure answer anyone; the rest
// need what procedure 1 names. Each call is one log line.
TEST(Dispatcher, CredentialsAndLogLines) {
  const std::string dir = bed::make_temp_dir("sm-log");
  struct Row {
    int auth;
    int flavor;
    bool admitted;
  };
  // Per row, auth 0 admits everyone, 1 admits AUTH_SYS but not AUTH_NONE, 2 admits only AUTH_DES,
  // 3 refuses both AUTH_SYS and AUTH_NONE, and 9 admits AUTH_NONE.
  const Row rows[] = {{0, AUTH_NONE, true}, {0, AUTH_SYS, true}, {1, AUTH_SYS, true},
                      {1, AUTH_NONE, false}, {2, AUTH_SYS, false}, {2, AUTH_DES, true},
                      {3, AUTH_SYS, false}, {3, AUTH_NONE, false}, {9, AUTH_NONE, true}};
  for (const Row& r : rows) {
    // Each row logs to its own file, so the text searched holds only that row's calls.
    const std::string path = dir + "/" + std::to_string(r.auth) + "-" + std::to_string(r.flavor);
    CallLog log;
    ASSERT_TRUE(log.open(path));
    PlayerStore store;
    TitleDir titles(dir);
    Rules rules({}, {});
    Dispatcher d(store, titles, r.auth, rules, log, [](long long) {});
    // Procedures 0 and 1 are admitted with AUTH_NONE whatever the auth setting.
    EXPECT_TRUE(d.admit(0, 2, AUTH_NONE));
    EXPECT_TRUE(d.admit(1, 1, AUTH_NONE));
    MsmAuthTypeReturn auth{};
    d.authtype(auth);
    EXPECT_EQ(auth.MsmAuthTypeReturn_u.authType, r.auth);
    EXPECT_EQ(d.admit(4, 2, r.flavor), r.admitted) << r.auth << " " << r.flavor;
    if (r.admitted) {
      MsmPlayerListReturn list{};
      d.list(list);
      // The reply is freed with its XDR routine so that the list allocated by d.list is released.
      xdr_free(reinterpret_cast<xdrproc_t>(xdr_MsmPlayerListReturn), reinterpret_cast<char*>(&list));
    }
    const std::string text = bed::read_file(path);
    EXPECT_NE(text.find("msm_server_authtype -> status=0 authType=" + std::to_string(r.auth) +
                        " version=1 flavor=AUTH_NONE\n"),
              std::string::npos)
        << text;
    // A refused call is still logged, as auth_error=AUTH_TOOWEAK, with its version and flavor.
    const std::string last = r.admitted ? "msm_player_list -> status=0 players=0 version=2 flavor="
                                        : "msm_player_list -> auth_error=AUTH_TOOWEAK version=2 flavor=";
    EXPECT_NE(text.find(last + flavor_name(r.flavor) + "\n"), std::string::npos) << text;
  }
}

// A failure rule answers its status without the work; a delay waits first.
TEST(Dispatcher, RulesComeBeforeTheWork) {
  CallLog log;
  PlayerStore store;
  TitleDir titles("/nonexistent");
  // Procedure 2 fails once with 23 (count 1), and its delay of 250 ms has count -1, which in this
  // test applies to every call.
  std::map<int, Rule> fail{{2, {23, 1}}}, delay{{2, {250, -1}}};
  Rules rules(fail, delay);
  long long slept = 0;
  Dispatcher d(store, titles, 1, rules, log, [&](long long ms) { slept += ms; });
  char name[] = "p";
  msm_player_lookup_2_argument in{name, {0, 0}, 1};
  MsmPlayerReturn out{};
  d.lookup(in, out);
  // The failed call creates no player.
  EXPECT_EQ(out.status, 23);
  EXPECT_TRUE(store.list().empty());
  d.lookup(in, out);
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(store.list().size(), 1u);
  // 500 is 2 * 250: the delay ran before the failing call as well as before the successful one.
  EXPECT_EQ(slept, 500);
}

}  // namespace
