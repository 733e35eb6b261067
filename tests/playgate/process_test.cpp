// The playgate process against omniNames and the stand-in stream manager:
// its command line, its start-up before any naming-service contact, the
// players it finds at start, its two names and both ways to stop it, and
// references it never handed out.
#include "MSM.hh"
#include "bed.h"
#include "playgate.h"
#include "playgate_calls.h"
#include "sm_standin.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using bed::Ended;
using bed::is_bound;
using bed::simple_name;

// Runs playgate to its end in dir with these arguments after the program name.
Ended run_playgate(std::vector<std::string> args, const std::string& dir = "") {
  // The program path goes first, as argv[0]. Without a dir, each run gets its own fresh temporary
  // working directory, and a run is allowed 30000 ms to end.
  args.insert(args.begin(), bed::program("playgate"));
  bed::Process::Options o;
  o.cwd = dir.empty() ? bed::make_temp_dir("playgate-run") : dir;
  return bed::run_to_end(args, o, bed::Millis(30000));
}

bool has(const std::string& text, const std::string& needle) {
  return text.find(needle) != std::string::npos;
}

// --- a stringified reference taken apart, enough to forge a neighbour ---

struct Iiop {
  std::string host;
  int port = 0;
  std::string key;
};

// Reads CDR values from b_, which it only references, so the string must outlive the reader. The
// first byte read is the byte-order flag: nonzero means little-endian.
class CdrReader {
 public:
  CdrReader(const std::string& bytes, size_t start) : b_(bytes), base_(start), at_(start) {
    little_ = b_.at(at_++) != 0;
  }
  // Builds the value from four bytes in the stream's order: bytes 01 02 03 04 give 0x04030201 when
  // little-endian and 0x01020304 when big-endian.
  uint32_t u32() {
    align(4);
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const uint32_t byte = static_cast<unsigned char>(b_.at(at_ + i));
      v |= little_ ? byte << (8 * i) : byte << (8 * (3 - i));
    }
    at_ += 4;
    return v;
  }
  uint16_t u16() {
    align(2);
    const uint16_t lo = static_cast<unsigned char>(b_.at(at_)), hi = static_cast<unsigned char>(b_.at(at_ + 1));
    at_ += 2;
    return little_ ? static_cast<uint16_t>(lo | (hi << 8)) : static_cast<uint16_t>((lo << 8) | hi);
  }
  uint8_t u8() { return static_cast<uint8_t>(b_.at(at_++)); }
  // A u32 length followed by that many bytes. substr clamps if fewer bytes remain, while every
  // at() call throws on a read past the end.
  std::string octets() {
    const uint32_t n = u32();
    std::string s = b_.substr(at_, n);
    at_ += n;
    return s;
  }
  size_t at() const { return at_; }

 private:
  // Padding counts from base_, the encapsulation's first byte. After the flag byte at offset 0, a
  // u32 therefore starts at offset 4.
  void align(size_t n) {
    while ((at_ - base_) % n) ++at_;
  }
  const std::string& b_;
  size_t base_, at_;
  bool little_;
};

// Skips the four-character prefix of the stringified reference and turns each hex pair into one
// byte. It answers an empty Iiop when no profile has tag 0, the IIOP profile.
Iiop iiop_of(const std::string& ior) {
  std::string bytes;
  for (size_t i = 4; i + 1 < ior.size(); i += 2) bytes += static_cast<char>(std::stoi(ior.substr(i, 2), nullptr, 16));
  CdrReader r(bytes, 0);
  r.octets();  // type id
  const uint32_t profiles = r.u32();
  for (uint32_t p = 0; p < profiles; ++p) {
    const uint32_t tag = r.u32();
    const std::string body = r.octets();
    // Profiles with other tags are passed over whole, since octets() has already consumed their
    // bodies.
    if (tag != 0) continue;
    // An IIOP profile body is its own encapsulation with its own byte-order flag, hence a second
    // reader started at offset 0.
    CdrReader e(body, 0);
    e.u8();
    e.u8();  // version
    Iiop out;
    out.host = e.octets();
    out.host.resize(out.host.size() - 1);  // its NUL
    out.port = e.u16();
    out.key = e.octets();
    return out;
  }
  return {};
}

// The reference of the object whose key follows this one's: the last byte
// one higher.
CORBA::Object_ptr neighbour_of(CORBA::Object_ptr obj) {
  CORBA::String_var ior = bed::orb()->object_to_string(obj);
  Iiop at = iiop_of(ior.in());
  EXPECT_FALSE(at.key.empty());
  // Adds one to the last key byte; 0xff wraps to 0x00.
  at.key.back() = static_cast<char>(static_cast<unsigned char>(at.key.back()) + 1);
  // Every key byte is percent-escaped, so any byte value survives in the corbaloc URL; 0x2a
  // becomes %2a.
  std::string url = "corbaloc::" + at.host + ":" + std::to_string(at.port) + "/";
  const char hex[] = "0123456789abcdef";
  for (unsigned char c : at.key) {
    url += '%';
    url += hex[c >> 4];
    url += hex[c & 15];
  }
  return bed::orb()->string_to_object(url.c_str());
}

// ---------------------------------------------------------------------------

class PlaygateProcess : public ::testing::Test {
 protected:
  bed::NameServer names;
};

TEST_F(PlaygateProcess, BadCommandLinesGiveTheUsageAndStatusOne) {
  // base is a full command line except for the password and the naming-service choice, which
  // with() adds per case.
  const std::vector<std::string> base = {"-h", "127.0.0.1", "-n", "pg", "-k", "kill"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> a = base;
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  };
  const std::vector<std::vector<std::string>> cases = {
      {},
      with({"-r", "pw", "-f", names.ior_file(), "-i", names.corbaloc()}),  // both -f and -i
      with({"-r", "pw"}),                                                 // neither
      with({"-f", names.ior_file()}),                                     // no password
      with({"-r", "pw", "-R", "file", "-f", names.ior_file()}),           // two passwords
      {"-r", "pw", "-n", "pg", "-k", "kill", "-f", names.ior_file()},     // no -h
      with({"-r", "pw", "-f", names.ior_file(), "-x"}),                   // unknown option
      with({"-f", names.ior_file(), "-r"}),                               // argument missing
  };
  for (const auto& args : cases) {
    Ended r = run_playgate(args);
    // An unknown option ends with 2, as in every program of the system.
    EXPECT_EQ(r.status, !args.empty() && args.back() == "-x" ? 2 : 1) << r.err;
    // rfind with position 0 only matches at the start, so stderr must begin with the usage text.
    EXPECT_EQ(r.err.rfind("Usage: " + bed::program("playgate") + " < -r<root_passwd> | -R<", 0), 0u)
        << r.err;
    EXPECT_TRUE(has(r.err, "  host:       \t Sun MediaCenter host\n"));
    EXPECT_TRUE(has(r.err, "              \t   Option -e enforces rebinding NS_name to your object.\n"));
    EXPECT_EQ(r.out, "");
  }
  // None of the refused runs may leave the gateway's name bound.
  EXPECT_FALSE(is_bound(names, "pg"));
}

TEST_F(PlaygateProcess, AnUnreachableStreamManagerStopsTheStartBeforeTheNamingService) {
  // Nothing registered as the stream manager (rpcbind answers), and then
  // not even rpcbind; the naming-service file does not exist either, which
  // is never looked at.
  for (bool binder : {true, false}) {
    // Created inside the loop, so the first pass's rpcbind is gone before the second pass runs
    // without one.
    std::unique_ptr<bed::Rpcbind> rpcbind;
    if (binder) rpcbind = std::make_unique<bed::Rpcbind>();
    Ended r = run_playgate({"-r", "pw", "-h", "127.0.0.1", "-n", "pg", "-k", "kill", "-f",
                            "/nonexistent/NS.ior"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err.rfind("Can't connect to Media Stream Manager server.\n\tReason: Playgate", 0), 0u)
        << r.err;
    // The file names are printed before the stream manager is tried, so they appear even when the
    // start fails there.
    EXPECT_TRUE(has(r.out, "FILE'S NAMES: \n\tserverAclFileName: ./serverACL\n"
                           "\tpasswdFileName: ./passwd\n\tplayerFileName: ./playersOwners\n"))
        << r.out;
    // No open error for the absent naming-service file shows the start ended before that file was
    // read.
    EXPECT_FALSE(has(r.err, "Can't open")) << r.err;
    EXPECT_FALSE(has(r.out, "Naming Service daemon got.")) << r.out;
  }
  EXPECT_FALSE(is_bound(names, "pg"));
  EXPECT_FALSE(is_bound(names, "kill"));
}

TEST_F(PlaygateProcess, StreamManagerFailuresAtStartGiveTheirMessages) {
  struct Case {
    std::vector<std::string> fail;
    long long players;
    std::string err;
  } cases[] = {
      {{"msm_player_list=1"}, 0, "Can't get list of players on SMC server.\n\tReason: FAILED\n"},
      {{"msm_player_getplaystatus=7"}, 2, "Can't get player name.\n\tReason: NO SUCH PLAYER\n"},
  };
  for (const Case& c : cases) {
    bed::StreamManager::Options o;
    o.fail = c.fail;
    o.players = c.players;
    bed::StreamManager sm(o);
    Ended r = run_playgate({"-r", "pw", "-h", "127.0.0.1", "-n", "pg", "-k", "kill", "-f",
                            names.ior_file()});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // The whole of stderr must be this message, with nothing before or after it.
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(has(r.out, "SERVER CREATED!"));
    EXPECT_FALSE(is_bound(names, "pg"));
  }
}

// player-10's line must not be taken for player-1. Of the two player-1 lines, the first (bob) is
// used, and player-2 has no line, so it becomes a zombi player.
TEST_F(PlaygateProcess, PlayersAtStartAreOwnedByTheirOwnerLinesOrZombi) {
  bed::StreamManager::Options so;
  so.players = 3;
  bed::StreamManager sm(so);
  {
    // player-1's line stands after a longer name that begins with it.
    bed::Playgate::Options o;
    o.players_owners = "player-10:carol\nplayer-0:alice\nplayer-1:bob\nplayer-1:dave\n";
    bed::Playgate gate(names, o);
    const std::string out = gate.process().out();
    EXPECT_TRUE(has(out, "Player list got\n")) << out;
    EXPECT_TRUE(has(out, "Player player-0 owner found: alice\n"));
    EXPECT_TRUE(has(out, "Player player-1 owner found: bob\n"));
    EXPECT_TRUE(has(out, "User alice created.\n"));
    EXPECT_TRUE(has(out, "Player  player-0  added to the list\n"));
    EXPECT_TRUE(has(out, "Player  player-1  added to the list\n"));
    EXPECT_TRUE(has(out, "Problems with creation of player-2 player: Player not found in player's "
                         "owner file\nCreating zombi's player...\n\t New zombi player added to the "
                         "list.\n"))
        << out;
    EXPECT_TRUE(has(out, "Length of local list of players: 3\n\n\t\t SERVER CREATED!\n"));
    // The owners got every right on their players; the zombi nothing.
    const std::string log = sm.log();
    EXPECT_TRUE(has(log, "list=[{name=\"alice\" access=7 op=0}] -> status=0")) << log;
    EXPECT_TRUE(has(log, "list=[{name=\"bob\" access=7 op=0}] -> status=0")) << log;
    EXPECT_FALSE(has(log, "carol"));
    EXPECT_FALSE(has(log, "dave"));
    EXPECT_EQ(gate.stop(), 0);
  }
  {
    // Without the file, and with owners whose rights cannot be set, every
    // player is a zombi.
    struct Case {
      std::string owners;
      std::vector<std::string> fail;
      std::string reason;
    } cases[] = {
        {"", {}, "Opening file with player's owners failed"},
        {"player-0:alice\nplayer-1:bob\nplayer-2:carol\n", {"msm_player_setaccess=19"},
         "AUTH FAILED"},
    };
    for (const Case& c : cases) {
      bed::StreamManager::Options o2;
      o2.players = 3;
      o2.fail = c.fail;
      sm.stop();
      bed::StreamManager sm2(o2);
      bed::Playgate::Options o;
      o.players_owners = c.owners;
      bed::Playgate gate(names, o);
      const std::string out = gate.process().out();
      // Every player must fail in the same way, with this case's reason, and become a zombi
      // player.
      for (const char* p : {"player-0", "player-1", "player-2"})
        EXPECT_TRUE(has(out, std::string("Problems with creation of ") + p + " player: " + c.reason +
                                 "\nCreating zombi's player...\n"))
            << out;
      EXPECT_TRUE(has(out, "Length of local list of players: 3\n"));
      EXPECT_EQ(gate.stop(), 0);
    }
  }
}

TEST_F(PlaygateProcess, NoPlayersAtTheStreamManager) {
  bed::StreamManager sm;
  bed::Playgate gate(names);
  const std::string out = gate.process().out();
  EXPECT_TRUE(has(out, "No players at MSM server\n")) << out;
  EXPECT_TRUE(has(out, "Length of local list of players: 0\n\n\t\t SERVER CREATED!\n"));
  // Everything before the naming service, in this order.
  const size_t created = out.find("SERVER CREATED!"), got = out.find("Naming Service daemon got.\n"),
               accessible = out.find("rootContext is accessible.\n"),
               bound = out.find("The  MSM Server object has been bound to name playgate\n"),
               kill = out.find("The kill object has been bound to name playgate_kill\n");
  // An earlier message that is missing gives npos, the largest size_t, which fails the ordering
  // checks below. Only the last one needs its own check.
  ASSERT_NE(kill, std::string::npos) << out;
  EXPECT_LT(created, got);
  EXPECT_LT(got, accessible);
  EXPECT_LT(accessible, bound);
  EXPECT_LT(bound, kill);
  EXPECT_EQ(gate.stop(), 0);
}

TEST_F(PlaygateProcess, ThePasswordIsWipedFromTheArgumentsOrReadFromAFile) {
  bed::StreamManager sm;
  {
    bed::Playgate::Options o;
    o.root_password = "Sekr1t-word";
    bed::Playgate gate(names, o);
    // The command line holds the NUL-separated arguments. The kill name being present shows the
    // file was read, and the password's absence shows it was wiped.
    const std::string cmdline = bed::read_file("/proc/" + std::to_string(gate.process().pid()) + "/cmdline");
    EXPECT_TRUE(has(cmdline, "playgate_kill"));
    EXPECT_FALSE(has(cmdline, "Sekr1t")) << cmdline;
    EXPECT_FALSE(has(gate.process().out() + gate.process().err(), "Sekr1t"));
    EXPECT_EQ(gate.stop(), 0);
  }
  const std::string dir = bed::make_temp_dir("playgate-pwfile");
  struct Case {
    mode_t mode;
    bool warned;
  } cases[] = {{0600, false}, {0644, true}};
  for (const Case& c : cases) {
    const std::string file = dir + "/root.pw";
    bed::write_file(file, "from-a-file\n");
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    bed::Playgate::Options o;
    // With no -r password, the -R file in args is the only password source.
    o.root_password = "";
    o.args = {"-R", file};
    bed::Playgate gate(names, o);
    EXPECT_EQ(has(gate.process().err(), "can be read by others"), c.warned) << gate.process().err();
    EXPECT_EQ(gate.stop(), 0);
  }
  // A missing password file ends the start with status 1, before the file names are printed.
  Ended r = run_playgate({"-R", dir + "/missing", "-h", "127.0.0.1", "-n", "pg", "-k", "kill", "-f",
                          names.ior_file()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, dir + "/missing")) << r.err;
  EXPECT_FALSE(has(r.out, "FILE'S NAMES"));
}

TEST_F(PlaygateProcess, ATakenNameIsRefusedWithoutRebindAndTakenOverWithIt) {
  bed::StreamManager sm;
  bed::Playgate first(names);
  CORBA::Object_var first_entry = first.entry();
  // Same gateway name as the running one, but a different kill name.
  Ended r = run_playgate({"-r", "pw", "-h", "127.0.0.1", "-n", "playgate", "-k", "other_kill",
                          "-f", names.ior_file()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Create association in Naming Service failed!\n The given name is already "
                   "bound to other object. At any time, only one object can be bound to a given "
                   "name in a naming context.\n");
  // The failed start must leave no kill name of its own behind.
  EXPECT_FALSE(is_bound(names, "other_kill"));
  CORBA::Object_var still = first.entry();
  EXPECT_TRUE(still->_is_equivalent(first_entry.in()));

  bed::Playgate::Options o;
  o.kill_name = "second_kill";
  // -e forces the rebinding, so the second gateway takes a name already bound to the first.
  o.args = {"-e"};
  bed::Playgate second(names, o);
  CORBA::Object_var taken = second.entry();
  EXPECT_FALSE(taken->_is_equivalent(first_entry.in()));
  EXPECT_EQ(second.stop(), 0);
  EXPECT_EQ(first.stop(), 1);  // its name went with the second
}

TEST_F(PlaygateProcess, ItsReferencesNameOnlyLoopback) {
  bed::StreamManager sm;
  bed::Playgate gate(names);
  bed::expect_loopback_references(gate);
  EXPECT_EQ(gate.stop(), 0);
}

TEST_F(PlaygateProcess, RemoteShutDownUnbindsBothNamesAndExitsZero) {
  bed::StreamManager sm;
  bed::Playgate gate(names);
  bed::expect_remote_shut_down(gate, names, "Playgate");
}

TEST_F(PlaygateProcess, EachStopSignalUnbindsBothNamesAndExitsZero) {
  bed::StreamManager sm;
  for (int sig : {SIGTERM, SIGINT, SIGQUIT}) {
    bed::Playgate gate(names);
    bed::expect_signal_stop(gate, sig, names, "Playgate");
  }
  // A name removed meanwhile fails the stop, as designed.
  bed::Playgate gate(names);
  // The name is removed behind the running gateway's back, so its stop cannot unbind it.
  names.root()->unbind(simple_name("playgate"));
  EXPECT_EQ(gate.stop(), 1);
  EXPECT_TRUE(has(gate.process().err(),
                  "Can't unbind Playgate server's name from the Naming Service database!\n"))
      << gate.process().err();
}

TEST_F(PlaygateProcess, AForgedReferenceIsRefusedAndTheGatewayServesOn) {
  bed::StreamManager sm;
  bed::Playgate gate(names);
  CORBA::Object_var entry_obj = gate.entry();
  Playgate_var pg = Playgate::_narrow(entry_obj.in());
  ASSERT_FALSE(CORBA::is_nil(pg));

  CORBA::Object_var killer_obj = gate.killer();
  CORBA::Object_var forged_entry = neighbour_of(entry_obj.in());
  CORBA::Object_var forged_killer = neighbour_of(killer_obj.in());
  // As the client of an operation: a key next to a real one, a real object
  // of another interface, and nil are all strangers.
  const CORBA::Object_ptr strangers[] = {forged_entry.in(), forged_killer.in(), entry_obj.in(),
                                         CORBA::Object::_nil()};
  for (CORBA::Object_ptr stranger : strangers) {
    // _unchecked_narrow makes no remote call, so a forged key, an object of another interface and
    // nil can all go out as an MSMClient argument.
    MSMClient_var client = MSMClient::_unchecked_narrow(stranger);
    try {
      // admin refuses by raising Reject, so any answer at all is a failure.
      MSMAdmin_var admin = pg->admin(client.in());
      ADD_FAILURE() << "admin answered";
    } catch (const Playgate::Reject& r) {
      EXPECT_EQ(r.code, Playgate::REJECT_AUTH_FAILED);
      EXPECT_STREQ(r.reason.in(), "MSMClient not authorized");
    }
    Playgate::RejectType code = Playgate::REJECT_SUCCESS;
    CORBA::String_var reason;
    // playerDelete reports through its out parameters instead of raising. code starts as SUCCESS
    // so that a call which never set it fails the check.
    pg->playerDelete(client.in(), MSMPlayer::_nil(), code, reason.out());
    EXPECT_EQ(code, Playgate::REJECT_AUTH_FAILED);
    EXPECT_STREQ(reason.in(), "MSMClient not authorized");
  }
  // Called directly, a forged key names no object.
  for (CORBA::Object_ptr forged : {forged_entry.in(), forged_killer.in()}) {
    Playgate_var p = Playgate::_unchecked_narrow(forged);
    // The forged keys reach the gateway's process but match no object there.
    EXPECT_THROW(p->getVersion(), CORBA::OBJECT_NOT_EXIST);
  }
  // After every refusal above, the real entry still answers, and its timeout is 25 s.
  EXPECT_EQ(pg->getVersion(), 2u);
  Playgate::TimeU timeout = pg->getTimeout();
  ASSERT_EQ(timeout._d(), Playgate::TIME_VAR);
  EXPECT_EQ(timeout.var().sec, 25);
  EXPECT_EQ(timeout.var().nsec, 0);
  EXPECT_EQ(gate.stop(), 0);
}

using pg_test::constant_time;
using pg_test::var_time;

// Discriminants must match first; then either the constants or both seconds and nanoseconds are
// compared.
bool same_time(const Playgate::TimeU& a, const Playgate::TimeU& b) {
  if (a._d() != b._d()) return false;
  if (a._d() == Playgate::TIME_CONSTS) return a.consts() == b.consts();
  return a.var().sec == b.var().sec && a.var().nsec == b.var().nsec;
}

TEST_F(PlaygateProcess, TimeOperationsComputeInTheGatewayAndRefuseBadTimes) {
  bed::StreamManager sm;
  bed::Playgate gate(names);
  CORBA::Object_var obj = gate.entry();
  Playgate_var pg = Playgate::_narrow(obj.in());
  const auto current = constant_time(Playgate::TIME_CURRENT);
  const auto bad = constant_time(Playgate::TIME_BADTIME);
  const auto zero = constant_time(Playgate::TIME_ZERO);
  const auto minimal = constant_time(Playgate::TIME_MINTIME);

  // 1.999999999 s plus 1 ns carries into the seconds, giving exactly 2 s.
  EXPECT_TRUE(same_time(pg->timeAdd(var_time(1, 999999999), var_time(0, 1)), var_time(2, 0)));
  EXPECT_TRUE(same_time(pg->timeAdd(zero, minimal), minimal));
  // 1 s minus 2 s would be negative and comes back as ZERO.
  EXPECT_TRUE(same_time(pg->timeSub(var_time(1, 0), var_time(2, 0)), zero));
  EXPECT_TRUE(same_time(pg->timeMax(var_time(5, 0), var_time(3, 7)), var_time(5, 0)));
  // The first time being the larger gives 2.
  EXPECT_EQ(pg->timeCmp(var_time(5, 0), var_time(3, 7)), 2);
  EXPECT_EQ(std::string(CORBA::String_var(pg->timeToDate(current)).in()), "CURRENT");
  EXPECT_EQ(std::string(CORBA::String_var(pg->timeToDate(bad)).in()), "BAD MSMTIME!");
  EXPECT_EQ(std::string(CORBA::String_var(
                pg->timeToDate(constant_time(Playgate::TIME_MAXTIME))).in()), "MAXTIME");
  EXPECT_EQ(std::string(CORBA::String_var(pg->timeToDate(zero)).in()), "0H 00M 00.00S");
  // 5 s 1 ns is 5000000001 ns, which is 1 × 4294967296 + 705032705, split into high and low 32-bit
  // halves.
  Playgate::LongLong ll = pg->timeToLongLongNsec(var_time(5, 1));
  EXPECT_EQ(ll.high, 1);
  EXPECT_EQ(ll.low, 705032705u);
  // A high half of 0 and a low half of 1000000000 ns make exactly one second.
  EXPECT_TRUE(same_time(pg->timeFromLongLongNsec(Playgate::LongLong{0, 1000000000u}), var_time(1, 0)));
  EXPECT_TRUE(same_time(pg->timeFromDouble(0.0), zero));
  EXPECT_DOUBLE_EQ(pg->timeToDouble(var_time(1, 500000000)), 1.5);

  // Refused before the library is called; the gateway serves on.
  EXPECT_THROW(pg->timeAdd(current, zero), CORBA::BAD_PARAM);
  EXPECT_THROW(pg->timeAdd(zero, bad), CORBA::BAD_PARAM);
  // A nanosecond field of 1000000000 is a whole second and out of range.
  EXPECT_THROW(pg->timeAdd(var_time(0, 1000000000), zero), CORBA::BAD_PARAM);
  EXPECT_THROW(pg->timeCmp(var_time(-1, 0), zero), CORBA::BAD_PARAM);
  EXPECT_THROW(pg->timeToDouble(current), CORBA::BAD_PARAM);
  EXPECT_THROW(pg->timeFromDouble(-0.5), CORBA::BAD_PARAM);
  // A high half of -1 makes the total negative.
  EXPECT_THROW(pg->timeFromLongLongNsec(Playgate::LongLong{-1, 4294967295u}), CORBA::BAD_PARAM);
  // The gateway still answers after every refused call.
  EXPECT_EQ(pg->getVersion(), 2u);
  EXPECT_EQ(gate.stop(), 0);
}

}  // namespace
