// The stand-in content manager's logic without sockets: options, names,
// handles, access lists, the title store and the dispatch rules.
#include "arguments.h"
#include "call_log.h"
#include "dispatch.h"
#include "options.h"
#include "reply_trickle.h"
#include "title_store.h"

#include "bed.h"
#include "xdr_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

using namespace standin;

// Arguments whose decoding stops part-way: what was decoded is freed (the
// leak checker of the sanitizer build sees it otherwise) and nothing is
// reserved for a count past the list's maximum.
TEST(StandinArguments, AFailedDecodeLeavesNothingBehind) {
  using bed::Bytes;
  using bed::cat;
  // A shorter name for bed::u32, which builds every four-byte count and field of the argument
  // bytes below.
  const auto be32 = bed::u32;
  // An XDR string of five bytes: the count 5, the bytes, then three zero bytes so the string ends
  // on a multiple of four, 12 bytes in all.
  const Bytes movie = cat({be32(5), {'m', 'o', 'v', 'i', 'e', 0, 0, 0}});
  // One access-list entry: the name "bob" padded to four bytes, then two more four-byte fields, 16
  // bytes in all.
  const Bytes entry = cat({be32(3), {'b', 'o', 'b', 0}, be32(1), be32(0)});
  struct {
    const char* what;
    int proc;
    Bytes bytes;
    // Whether decode_arguments must report success; the test frees the argument only in that case,
    // since a failed decode leaves nothing to free.
    bool decoded;
  } cases[] = {
      {"a whole access list", CM_TITLE_ACL_SET, cat({movie, be32(1), entry}), true},
      {"a list cut after its first entry", CM_TITLE_ACL_SET, cat({movie, be32(2), entry}), false},
      {"a list announcing 0x0fffffff entries", CM_TITLE_ACL_SET,
       cat({movie, be32(0x0fffffff), entry}), false},
      {"a rename cut inside its second name", CM_TITLE_RENAME, cat({movie, be32(5), {'a'}}), false},
      {"a create cut after its name", CM_SESSION_CREATE, movie, false},
  };
  // The second case announces two entries but carries one, the third announces far more than the
  // list may hold, and the last two stop where a string or a further field is due.
  for (const auto& c : cases) {
    // A copy, because xdrmem_create takes a non-const buffer and c is const; the copy outlives the
    // stream until xdr_destroy.
    Bytes bytes = c.bytes;
    XDR in;
    xdrmem_create(&in, reinterpret_cast<char*>(bytes.data()), static_cast<u_int>(bytes.size()),
                  XDR_DECODE);
    Arguments argument;
    // argument_decoder picks the XDR routine by procedure number; the same routine is needed again
    // by xdr_free after a successful decode.
    const xdrproc_t decoder = argument_decoder(c.proc);
    // decode_arguments gives false on a cut or oversized input and is expected to free any part it
    // did decode itself.
    EXPECT_EQ(decode_arguments(&in, decoder, argument), c.decoded) << c.what;
    if (c.decoded) xdr_free(decoder, reinterpret_cast<char*>(&argument));
    // Ends the memory stream; the buffer still belongs to bytes.
    xdr_destroy(&in);
  }
  // A procedure number the decoder table does not hold gets nullptr, not a routine.
  EXPECT_EQ(argument_decoder(99), nullptr);
}

// A trickled reply carries a verifier of 400 bytes, and still decodes as
// the same reply: only its length is the peer's way to hold a client.
TEST(StandinTrickle, TheVerifierIsPaddedAndTheReplyStaysWhole) {
  // The status carried as the result; it must come back unchanged after padding, so the test can
  // tell the body was not disturbed.
  CMStatus status = CMSTATUS_TITLE_BUSY;
  rpc_msg reply{};
  reply.rm_xid = 0x01020304;
  reply.rm_direction = REPLY;
  reply.rm_reply.rp_stat = MSG_ACCEPTED;
  // The reply starts with the empty verifier, so padding grows it from zero to kMaxVerifier bytes.
  reply.acpted_rply.ar_verf = _null_auth;
  reply.acpted_rply.ar_stat = SUCCESS;
  reply.acpted_rply.ar_results.where = reinterpret_cast<caddr_t>(&status);
  // The results are encoded through xdr_CMStatus from status, and decoded back through the same
  // routine.
  reply.acpted_rply.ar_results.proc = reinterpret_cast<xdrproc_t>(xdr_CMStatus);
  const bed::Bytes body = bed::encode(xdr_replymsg, &reply);
  // The record mark: the top bit marks the last fragment and the low 31 bits give the body's
  // length, as RPC over TCP frames each record.
  const bed::Bytes mark = bed::u32(0x80000000u | static_cast<unsigned>(body.size()));
  const bed::Bytes record = bed::cat({mark, body});

  // padded_verifier works on the whole record as a string and answers with the padded record.
  const std::string padded = padded_verifier(std::string(record.begin(), record.end()));
  // The record grows by exactly the verifier's new length; nothing else is added or dropped.
  ASSERT_EQ(padded.size(), record.size() + kMaxVerifier);
  CMStatus back = CMSTATUS_SUCCESS;
  rpc_msg decoded{};
  // Decoding copies the verifier's bytes into oa_base, so a buffer of MAX_AUTH_BYTES must be there
  // to take the padded one.
  char verifier[MAX_AUTH_BYTES];
  decoded.acpted_rply.ar_verf.oa_base = verifier;
  decoded.acpted_rply.ar_results.where = reinterpret_cast<caddr_t>(&back);
  decoded.acpted_rply.ar_results.proc = reinterpret_cast<xdrproc_t>(xdr_CMStatus);
  // The four bytes of the record mark are skipped; what follows is the reply body alone.
  const bed::Bytes rest(padded.begin() + 4, padded.end());
  // bed::decode answers with the bytes it consumed: consuming all of them shows the padding sits
  // inside the verifier, with nothing left over after the result.
  EXPECT_EQ(bed::decode(xdr_replymsg, rest, &decoded), static_cast<int>(rest.size()));
  EXPECT_EQ(decoded.rm_xid, 0x01020304u);
  // The verifier is read back at its padded length.
  EXPECT_EQ(decoded.acpted_rply.ar_verf.oa_length, kMaxVerifier);
  EXPECT_EQ(back, CMSTATUS_TITLE_BUSY);

  // What is no accepted reply in one record is not padded.
  for (const std::string& other : {std::string(), std::string(padded.begin() + 4, padded.end()),
                                   std::string(record.begin(), record.end() - 1)})
    EXPECT_EQ(padded_verifier(other), "");
}

// parse_options reports a problem as text in Parsed::error; each case checks that the error
// contains an expected part, or is empty.
TEST(StandinOptions, CommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // a part of the expected error; empty: accepted
  };
  const Case cases[] = {
      {{"/d"}, ""},
      {{}, "expected one title directory"},
      {{"/d", "/e"}, "expected one title directory"},
      {{"--port", "70000", "/d"}, "bad value for --port"},
      {{"--capacity", "-1", "/d"}, "bad value for --capacity"},
      {{"--capacity", "12x", "/d"}, "bad value for --capacity"},
      {{"--fail", "cm_status", "/d"}, "expected PROC=VALUE"},
      {{"--fail", "cm_nothing=1", "/d"}, "unknown procedure"},
      {{"--fail", "16=1", "/d"}, "unknown procedure"},
      {{"--fail", "cm_status=0", "/d"}, "non-zero"},
      {{"--fail", "cm_status=1:0", "/d"}, "bad count"},
      {{"--fail", "cm_status=1:2@0", "/d"}, "bad first call"},
      {{"--fail", "cm_status=1@x", "/d"}, "bad first call"},
      {{"--delay", "cm_status=10@2", "/d"}, ""},
      {{"--delay", "cm_status=-5", "/d"}, "bad delay"},
      {{"--log"}, "missing value after --log"},
      {{"--frobnicate", "1", "/d"}, "unknown option"},
      {{"--host", "127.0.0.2=/e"}, ""},
      {{"--host", "127.0.0.2=/e", "--host", "127.0.0.2=/f", "/d"}, "host given twice"},
      {{"--host", "127.0.0.1=/e", "/d"}, "host given twice"},
      {{"--host", "10.0.0.2=/e", "/d"}, "not an address in 127.0.0.0/8"},
      {{"--host", "127.0.0.2", "/d"}, "expected ADDR=DIR"},
      {{"--host", "127.0.0.2=", "/d"}, "no title directory"},
      {{"--host", "127.0.0.2=/e,capacity=x", "/d"}, "bad host setting"},
      {{"--host", "127.0.0.2=/e,speed=3", "/d"}, "bad host setting"},
      {{"--fail", "127.0.0.3/cm_status=1", "/d"}, "a rule for a host not served"},
      {{"--fail", "192.0.2.1/cm_status=1", "/d"}, "not an address in 127.0.0.0/8"},
      {{"--status-while-written", "9", "/d"}, ""},
      {{"--status-while-written", "25", "/d"}, "bad value for --status-while-written"},
  };
  for (const Case& c : cases) {
    const Parsed p = parse_options(c.args);
    // Only the argument count is printed on a failure, since the error text of an accepted line is
    // what the check shows.
    if (c.error.empty()) EXPECT_EQ(p.error, "") << c.args.size();
    else EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
  }
}

// Besides loopback, an address of the machine's own interfaces can be a
// video host (a host of its own in a test of several hosts), with --address
// for the title directory's host; any other address cannot.
TEST(StandinOptions, TheMachinesOwnAddressesAreServedAndNoOthers) {
  // The machine's addresses are handed in, so the test does not depend on the interfaces of the
  // machine it runs on.
  const std::vector<std::string> own = {"10.77.0.6"};
  // --address gives the host of the positional title directory an address other than loopback.
  const Parsed first = parse_options({"--address", "10.77.0.6", "/d"}, own);
  ASSERT_EQ(first.error, "");
  ASSERT_EQ(first.options.hosts.size(), 1u);
  EXPECT_EQ(first.options.hosts[0].address, "10.77.0.6");
  EXPECT_EQ(first.options.hosts[0].title_dir, "/d");
  // Without a positional directory the --host line is the only host, and a fail rule prefixed by
  // its address belongs to that host alone.
  const Parsed more = parse_options({"--host", "10.77.0.6=/e", "--fail", "10.77.0.6/cm_status=1"}, own);
  ASSERT_EQ(more.error, "");
  // fail is keyed by procedure number; cm_status is 15.
  EXPECT_EQ(more.options.hosts.at(0).fail.at(15).value, 1);
  // An address that is neither loopback nor one of own, and a word that is no address at all, both
  // get the same error text.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--address", "10.77.0.7", "/d"}, {"--host", "10.77.0.7=/e"}, {"--address", "nowhere", "/d"}})
    EXPECT_NE(parse_options(args, own).error.find("not an address in 127.0.0.0/8 nor one of this machine's"),
              std::string::npos)
        << args[1];
}

TEST(StandinOptions, RulesAndValuesLand) {
  const Parsed p = parse_options({"--port", "4000", "--capacity", "467500", "--total-bandwidth",
                                  "5000", "--current-bandwidth", "1200", "--fail",
                                  "cm_session_close=9:2", "--fail", "14=4", "--delay",
                                  "cm_status=1500", "--reset-create-after", "0", "--log", "-",
                                  "--handle-seed", "42", "/titles"});
  ASSERT_EQ(p.error, "");
  const Options& o = p.options;
  EXPECT_EQ(o.title_dir, "/titles");
  EXPECT_EQ(o.port, 4000);
  EXPECT_EQ(o.capacity, 467500);
  EXPECT_EQ(o.total_bandwidth, 5000u);
  EXPECT_EQ(o.current_bandwidth, 1200u);
  // cm_session_close is procedure 6; "9:2" sets the value 9 and the count 2.
  EXPECT_EQ(o.fail.at(6).value, 9);
  EXPECT_EQ(o.fail.at(6).count, 2);
  // A rule named by number lands like one named by name; without a count its count is -1, which
  // holds for every call.
  EXPECT_EQ(o.fail.at(14).value, 4);
  EXPECT_EQ(o.fail.at(14).count, -1);
  // The delay rule's value is kept in milliseconds, as the sleeper records it.
  EXPECT_EQ(o.delay.at(15).value, 1500);
  EXPECT_EQ(o.reset_create_after, 0);
  // A reset option left unset stays at -1.
  EXPECT_EQ(o.reset_open_after, -1);
  EXPECT_EQ(o.log, "-");
  EXPECT_EQ(o.handle_seed, 42);
  EXPECT_EQ(parse_options({"/titles"}).options.handle_seed, -1) << "a new seed each run";
}

// A rule from a later call on: the calls before it are answered as ever,
// then the rule holds for its count.
TEST(StandinOptions, ARuleFromALaterCallOnPassesOverTheCallsBefore) {
  // Value 9, count 2, from call 3 on.
  const Parsed p = parse_options({"--fail", "cm_title_status=9:2@3", "/d"});
  ASSERT_EQ(p.error, "");
  // Rules takes the fail rules and the delay rules, here none; fail_for must be called once per
  // call, because the answer depends on how many calls came before.
  Rules rules(p.options.fail, {});
  std::vector<int> answers;
  for (int call = 1; call <= 6; ++call) answers.push_back(rules.fail_for(14));
  // Traced: calls 1 and 2 come before the rule and get 0, calls 3 and 4 use up the count of 2 and
  // get 9, and calls 5 and 6 get 0 again.
  EXPECT_EQ(answers, (std::vector<int>{0, 0, 9, 9, 0, 0}));
}

// Each host takes the global values unless it sets its own, and a host's own
// rule wins over the global rule of the same procedure.
TEST(StandinOptions, HostsTakeTheirOwnValuesOverTheGlobalOnes) {
  const Parsed p = parse_options(
      {"--capacity", "1000", "--total-bandwidth", "50", "--fail", "cm_status=9",
       "--fail", "127.0.0.3/cm_status=5:1", "--delay", "127.0.0.2/cm_title_list=20",
       "--host", "127.0.0.2=/two,capacity=0,current-bandwidth=7",
       "--host", "127.0.0.3=/three,total-bandwidth=80", "/one"});
  ASSERT_EQ(p.error, "");
  const std::vector<Host>& h = p.options.hosts;
  ASSERT_EQ(h.size(), 3u);
  struct Want {
    std::string address, dir;
    long long capacity, total, current;
    long long status_rule, status_count;
    bool delays_list;
  };
  const Want want[] = {
      {"127.0.0.1", "/one", 1000, 50, 0, 9, -1, false},
      {"127.0.0.2", "/two", 0, 50, 7, 9, -1, true},
      {"127.0.0.3", "/three", 1000, 80, 0, 5, 1, false},
  };
  for (size_t i = 0; i < h.size(); ++i) {
    const Want& w = want[i];
    EXPECT_EQ(h[i].address, w.address);
    EXPECT_EQ(h[i].title_dir, w.dir);
    EXPECT_EQ(h[i].capacity, w.capacity) << w.address;
    EXPECT_EQ(h[i].total_bandwidth, w.total) << w.address;
    EXPECT_EQ(h[i].current_bandwidth, w.current) << w.address;
    EXPECT_EQ(h[i].fail.at(15).value, w.status_rule) << w.address;
    EXPECT_EQ(h[i].fail.at(15).count, w.status_count) << w.address;
    // cm_title_list is procedure 11; only the host whose address prefixed the delay rule has it.
    EXPECT_EQ(h[i].delay.count(11) == 1, w.delays_list) << w.address;
  }
}

TEST(StandinNames, ProceduresByNameAndNumber) {
  // proc_number takes a procedure name or a decimal number.
  EXPECT_EQ(proc_number("cm_session_open"), 1);
  EXPECT_EQ(proc_number("cm_status"), 15);
  EXPECT_EQ(proc_number("6"), 6);
  EXPECT_EQ(proc_number("0"), 0);
  // A name with anything after it is unknown and gets 0, the same answer as for "0".
  EXPECT_EQ(proc_number("cm_session_open_1"), 0);
  // Names and numbers map both ways for every procedure from 1 to 15.
  for (int p = 1; p <= 15; ++p) EXPECT_EQ(proc_number(proc_name(p)), p);
  // proc_name gives nullptr past the last procedure.
  EXPECT_EQ(proc_name(16), nullptr);
}

TEST(StandinNames, TitleNames) {
  // Spaces and dots inside a name are accepted.
  EXPECT_TRUE(valid_title_name("movie"));
  EXPECT_TRUE(valid_title_name("a b.mpg"));
  // 255 characters are the most a name may have; 256 are refused.
  EXPECT_TRUE(valid_title_name(std::string(255, 'x')));
  // Refused: the empty name, any name that starts with a dot, and any name that holds a slash.
  for (const std::string bad : {"", ".", "..", ".incoming", "a/b", "/etc", "../x"})
    EXPECT_FALSE(valid_title_name(bad)) << bad;
  EXPECT_FALSE(valid_title_name(std::string(256, 'x')));
  // A three-byte name with a zero byte inside is refused, though read as a C string it would be
  // the valid name "a".
  EXPECT_FALSE(valid_title_name(std::string("a\0b", 3)));
}

TEST(StandinStatus, FreeSpaceInUnitsOf46750Bytes) {
  // free_units divides by 46750 and rounds down, with negative bytes giving 0: 46749 gives 0, and
  // 46750 * 1000 + 10 gives 1000.
  const std::pair<int64_t, int64_t> cases[] = {
      {-5, 0}, {0, 0}, {46749, 0}, {46750, 1}, {46750LL * 1000 + 10, 1000},
      {46750LL * 1048576, 1048576}};
  for (auto [bytes, units] : cases) EXPECT_EQ(free_units(bytes), units) << bytes;
}

// A title's size field tells its allocation, playsize its bytes: the two
// differ as on a disk, so a client that reads the wrong one is caught.
TEST(StandinStatus, AllocationInWholeBlocks) {
  // allocated_bytes rounds up to whole blocks of 4096: 1 gives 4096, 4097 gives 8192, and 0 stays
  // 0.
  const std::pair<int64_t, int64_t> cases[] = {
      {0, 0}, {1, 4096}, {4096, 4096}, {4097, 8192}, {3 * 1048576 + 5, 3 * 1048576 + 4096}};
  for (auto [bytes, allocated] : cases) EXPECT_EQ(allocated_bytes(bytes), allocated) << bytes;
}

TEST(StandinHandles, HoldZeroAndHighBytesAndDiffer) {
  // make_handle gives the same handle for the same two arguments, and a change in either argument
  // gives a different one.
  const Handle a = make_handle(1, 7), b = make_handle(2, 7), c = make_handle(1, 8);
  // Zero and high bytes occur inside a handle, so handles must be copied and compared as whole
  // byte arrays, never as C strings.
  EXPECT_EQ(a[1], 0x00);
  EXPECT_EQ(a[2], 0xFF);
  EXPECT_EQ(a[29], 0x00);
  EXPECT_NE(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(a, make_handle(1, 7));
  // Two handles that agree up to their first zero byte are still two.
  EXPECT_EQ(std::memcmp(a.data(), b.data(), 2), 0);
}

// Each entry holds a name, access bits and an operation: 0 adds the bits to the name's entry and 1
// removes them.
TEST(StandinAcl, AddAndRemoveBits) {
  std::vector<AclEntry> list;
  // Adds bob with 3 and eve with 4 to the empty list.
  EXPECT_EQ(apply_acl(list, {{"bob", 3, 0}, {"eve", 4, 0}}), 0);
  // Traced: bob gets 3 | 4 = 7; eve loses bit 4, reaches 0 and is dropped; nobody has no entry, so
  // removing bits adds none.
  EXPECT_EQ(apply_acl(list, {{"bob", 4, 0}, {"eve", 4, 1}, {"nobody", 1, 1}}), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "bob");
  EXPECT_EQ(list[0].access, 7);
  // A bad entry changes nothing, not even the good ones before it.
  for (const AclEntry& bad : {AclEntry{"bob", 8, 0}, AclEntry{"bob", 1, 2}}) {
    // An access of 8 or an operation of 2 gives status 3, and amy, though a good entry before the
    // bad one, is not added either.
    EXPECT_EQ(apply_acl(list, {{"amy", 1, 0}, bad}), 3);
    EXPECT_EQ(list.size(), 1u);
  }
}

TEST(StandinLog, QuotedTextAndHandles) {
  // quoted wraps text in double quotes and escapes '"' and '\\' with a backslash.
  EXPECT_EQ(quoted(""), "\"\"");
  EXPECT_EQ(quoted("a \"b\" \\c"), "\"a \\\"b\\\" \\\\c\"");
  // Other bytes, such as a newline or 0xff, are written as \x and two lowercase hex digits.
  EXPECT_EQ(quoted(std::string("\n\xff", 2)), "\"\\x0a\\xff\"");
  // A null pointer is written as a bare null, with no quotes, so it cannot be confused with an
  // empty string.
  EXPECT_EQ(quoted(static_cast<const char*>(nullptr)), "null");
  const Handle h = make_handle(1, 0);
  const std::string hex = handle_hex(h.data());
  // A handle's 30 bytes print as 60 hex digits.
  EXPECT_EQ(hex.size(), 60u);
  // Zero and high bytes print as hex like any other, so a handle is never cut at its zero byte.
  EXPECT_EQ(hex.substr(0, 6), "4800ff");
  EXPECT_EQ(hex.substr(58), "00");
}

// A data plane without sockets: the test plays the peer by writing the
// incoming file itself.
class FakePlane : public DataPlane {
 public:
  // One State per channel, holding what the store asked of the plane and how the channel was
  // ended.
  struct State {
    // For a receive, the incoming file the test writes in place of the peer; for a send, the title
    // file.
    std::string path;
    // -1 for a receive; the start offset for a send.
    int64_t offset = -1;
    bool finished = false, cancelled = false;
    End received = End::eof;  // what finish() reports
  };
  // A FakeChannel records into a State owned by the plane, so the test can still read the State
  // after the store has dropped its channel.
  class FakeChannel : public Channel {
   public:
    FakeChannel(State& s, uint32_t port) : s_(s), port_(port) {}
    uint32_t port() const override { return port_; }
    // finish marks the State and reports whatever End the test put into received beforehand; eof
    // unless the test changed it.
    End finish() override {
      s_.finished = true;
      return s_.received;
    }
    // cancel only records the call; a test tells it from finish by these two flags.
    void cancel() override { s_.cancelled = true; }

   private:
    State& s_;
    uint32_t port_;
  };

  // The handle is not used; each channel gets the next port, starting at 40000.
  std::unique_ptr<Channel> receive(const Handle&, const std::string& path) override {
    states.push_back(std::make_unique<State>());
    states.back()->path = path;
    return std::make_unique<FakeChannel>(*states.back(), next_port++);
  }
  std::unique_ptr<Channel> send(const Handle&, const std::string& path, int64_t offset) override {
    states.push_back(std::make_unique<State>());
    states.back()->path = path;
    states.back()->offset = offset;
    return std::make_unique<FakeChannel>(*states.back(), next_port++);
  }

  // In call order, so states[0] is the first channel. Each State sits behind a unique_ptr, so it
  // keeps its address while the vector grows and the channels' references stay valid.
  std::vector<std::unique_ptr<State>> states;
  uint32_t next_port = 40000;
};

class Store : public ::testing::Test {
 protected:
  Store() {
    // A fresh directory for each test, so titles of one test do not show up in another.
    dir = bed::make_temp_dir("store");
    TitleStore::Config c;
    c.dir = dir;
    // 100 units of 46750 bytes, so an empty store answers 100 free units.
    c.capacity = 46750LL * 100;
    c.total_bandwidth = 5000;
    c.current_bandwidth = 1200;
    c.seed = 1;
    // store is declared after plane, so it is destroyed first and never outlives the plane it was
    // handed.
    store = std::make_unique<TitleStore>(c, plane);
  }
  // A create request with fixed values; terminateDate.sec is 2147483647, the largest 32-bit signed
  // value, which the status tests read back.
  CreateRequest creating(const std::string& name) {
    CreateRequest r;
    r.name = name;
    r.flag = 64;
    r.speed = 2;
    r.format = "mpeg";
    r.rate = 1500000;
    r.terminateDate = {2147483647, 999999999};
    return r;
  }
  // By default an open with flag 25 from offset 0; the Refusals and OpenSendsFromTheOffset tests
  // change the flag and the offset.
  OpenRequest opening(const std::string& name, int32_t flag = 25, int64_t offset = 0) {
    OpenRequest r;
    r.name = name;
    r.flag = flag;
    r.offset = offset;
    return r;
  }

  std::string dir;
  FakePlane plane;
  std::unique_ptr<TitleStore> store;
};

TEST_F(Store, ACreatedSessionBecomesTheTitleOnClose) {
  // Creating opens a receive channel and leaves the title file unmade until close.
  Answer<SessionOut> made = store->create(creating("movie"));
  ASSERT_EQ(made.status, 0);
  EXPECT_EQ(made.value.port, 40000u);
  EXPECT_FALSE(std::filesystem::exists(dir + "/movie"));
  // The test plays the peer and writes the incoming file; the zero byte inside checks the bytes
  // are moved whole.
  bed::write_file(plane.states[0]->path, std::string("ab\0cd", 5));

  // While it is written, the title already answers a status, with state 1, and shows up in
  // titles().
  Answer<TitleState> during = store->title_status("movie");
  ASSERT_EQ(during.status, 0);
  EXPECT_EQ(during.value.state, 1);
  EXPECT_EQ(store->titles(), std::vector<std::string>{"movie"});

  // close finishes the receive and moves the incoming file into place under the title's name.
  EXPECT_EQ(store->close(made.value.handle), 0);
  EXPECT_TRUE(plane.states[0]->finished);
  EXPECT_EQ(bed::read_file(dir + "/movie"), std::string("ab\0cd", 5));
  Answer<TitleState> st = store->title_status("movie");
  ASSERT_EQ(st.status, 0);
  EXPECT_EQ(st.value.state, 0);
  EXPECT_EQ(st.value.format, "mpeg");
  EXPECT_GT(st.value.createDate.sec, 0);  // {0, 0} is the current time
  EXPECT_EQ(st.value.terminateDate.sec, 2147483647);
  ASSERT_EQ(st.value.speeds.size(), 1u);
  EXPECT_EQ(st.value.speeds[0].speed, 2);
  EXPECT_EQ(st.value.speeds[0].rate, 1500000);
  EXPECT_EQ(st.value.speeds[0].size, 4096);  // its allocation: one block
  // playsize holds the five bytes written, while size holds the 4096 of one block.
  EXPECT_EQ(st.value.speeds[0].playsize, 5);
  // A second close answers 6, the unknown-session status of Refusals: close ends the session.
  EXPECT_EQ(store->close(made.value.handle), 6);
}

// A content manager that keeps a title's status to itself while the title is
// written: that status answers as told until the session ends, and only for
// the title being made.
TEST_F(Store, ATitleBeingWrittenCanAnswerBusy) {
  // A store of its own, because the fixture's store has no status_while_written set.
  TitleStore::Config c;
  c.dir = bed::make_temp_dir("busy");
  c.status_while_written = 9;
  FakePlane own;
  TitleStore busy(c, own);
  bed::write_file(c.dir + "/stored", "0123");
  Answer<SessionOut> made = busy.create(creating("movie"));
  ASSERT_EQ(made.status, 0);
  bed::write_file(own.states[0]->path, "ab");
  // Only the title being made answers 9; a stored title answers 0 and an unknown one still answers
  // 4.
  EXPECT_EQ(busy.title_status("movie").status, 9);
  EXPECT_EQ(busy.title_status("stored").status, 0);
  EXPECT_EQ(busy.title_status("missing").status, 4);
  // The session's own status is not held back and reports the two bytes written so far.
  EXPECT_EQ(busy.session_status(made.value.handle).value.playsize, 2);
  ASSERT_EQ(busy.close(made.value.handle), 0);
  Answer<TitleState> after = busy.title_status("movie");
  ASSERT_EQ(after.status, 0);
  ASSERT_EQ(after.value.speeds.size(), 1u);
  // Once closed, the title answers normally, with the bytes written.
  EXPECT_EQ(after.value.speeds[0].playsize, 2);
}

// Only a receive that ended at the writer's end of data, or that never had a
// writer, becomes a title; any other end fails the close and drops the bytes.
TEST_F(Store, CloseKeepsTheTitleOnlyWhenTheReceiveEndedWell) {
  struct Case {
    End received;
    int status;
    bool kept;
  };
  // eof and none keep the title with status 0; the other ends give 1, except file_error, which
  // gives 22.
  const Case cases[] = {
      {End::eof, 0, true},
      {End::none, 0, true},
      {End::cut, 1, false},
      {End::reset, 1, false},
      {End::peer_closed, 1, false},
      {End::error, 1, false},
      {End::cancel, 1, false},
      {End::file_error, 22, false},
  };
  for (const Case& c : cases) {
    // A name per case from end_name, so the cases do not collide on one title.
    const std::string name = std::string("t-") + end_name(c.received);
    Answer<SessionOut> made = store->create(creating(name));
    ASSERT_EQ(made.status, 0) << name;
    // Sets the End that finish will report before close asks for it.
    plane.states.back()->received = c.received;
    const std::string incoming = plane.states.back()->path;
    bed::write_file(incoming, "partial");

    EXPECT_EQ(store->close(made.value.handle), c.status) << name;
    EXPECT_TRUE(plane.states.back()->finished) << name;
    // The incoming file is gone in every case: moved into place or deleted.
    EXPECT_FALSE(std::filesystem::exists(incoming)) << name;
    EXPECT_EQ(std::filesystem::exists(dir + "/" + name), c.kept) << name;
    EXPECT_EQ(store->title_status(name).status, c.kept ? 0 : 4) << name;
    // The session is gone either way.
    EXPECT_EQ(store->close(made.value.handle), 6) << name;
  }
  // A failed close leaves the name free for another try.
  Answer<SessionOut> again = store->create(creating("t-cut"));
  // The second try on "t-cut" writes no bytes and closes with the default eof.
  ASSERT_EQ(again.status, 0);
  EXPECT_EQ(store->close(again.value.handle), 0);
  // The title is empty, which shows the "partial" bytes of the failed try were dropped, not kept
  // for the name.
  EXPECT_EQ(bed::read_file(dir + "/t-cut"), "");
}

TEST_F(Store, AnAbortedSessionLeavesNothing) {
  Answer<SessionOut> made = store->create(creating("movie"));
  ASSERT_EQ(made.status, 0);
  // Bytes already received must disappear along with the session.
  bed::write_file(plane.states[0]->path, "partial");
  // abort cancels the channel rather than finishing it, and makes no title.
  EXPECT_EQ(store->abort(made.value.handle), 0);
  EXPECT_TRUE(plane.states[0]->cancelled);
  EXPECT_FALSE(std::filesystem::exists(plane.states[0]->path));
  EXPECT_FALSE(std::filesystem::exists(dir + "/movie"));
  EXPECT_TRUE(store->titles().empty());
  EXPECT_EQ(store->title_status("movie").status, 4);
  // The name is free again after the abort.
  EXPECT_EQ(store->create(creating("movie")).status, 0);
}

TEST_F(Store, Refusals) {
  bed::write_file(dir + "/stored", "0123456789");
  bed::write_file(dir + "/other", "x");
  // A live create session on "making" and a live open session on "stored" set up the busy cases
  // below.
  const Handle making = store->create(creating("making")).value.handle;
  const Handle reading = store->open(opening("stored")).value.handle;
  // A handle the store never gave out, for the unknown-session cases.
  const Handle unknown = make_handle(999, 1);
  CreateRequest bad_type = creating("typed");
  // A file type of 3 is refused with 12.
  bad_type.type = 3;
  // The flag bits 4 | 1, which the case list calls exclusive.
  OpenRequest exclusive = opening("stored", 4 | 1);

  struct Case {
    const char* what;
    int status;
    int expected;
  };
  // Each call runs as the array is built, in order. Statuses: 13 for a name that is taken, 4 for a
  // missing title or a bad name, 9 for a title in use or being made, 3 for an offset of 11 into a
  // 10-byte title, 12 for the file type, and 6 for an unknown session.
  const Case cases[] = {
      {"create a stored title", store->create(creating("stored")).status, 13},
      {"create a title being made", store->create(creating("making")).status, 13},
      {"create with a bad name", store->create(creating("../up")).status, 4},
      {"create with a bad file type", store->create(bad_type).status, 12},
      {"open a missing title", store->open(opening("missing")).status, 4},
      {"open a title being made", store->open(opening("making")).status, 9},
      {"open past the end", store->open(opening("stored", 25, 11)).status, 3},
      {"open exclusively a title in use", store->open(exclusive).status, 9},
      {"delete a title in use", store->remove("stored"), 9},
      {"delete a title being made", store->remove("making"), 9},
      {"delete a missing title", store->remove("missing"), 4},
      {"rename a title in use", store->rename("stored", "new"), 9},
      {"rename onto a stored title", store->rename("other", "stored"), 13},
      {"rename a missing title", store->rename("missing", "new"), 4},
      {"rename to a bad name", store->rename("other", ".hidden"), 4},
      {"status of a missing title", store->title_status("missing").status, 4},
      {"acl of a missing title", store->title_acl("missing").status, 4},
      {"status of an unknown session", store->session_status(unknown).status, 6},
      {"acl of an unknown session", store->session_acl(unknown).status, 6},
      {"set acl of an unknown session", store->set_session_acl(unknown, {}), 6},
      {"abort an unknown session", store->abort(unknown), 6},
      {"close an unknown session", store->close(unknown), 6},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
  // Nothing was touched by the refusals.
  EXPECT_EQ(bed::read_file(dir + "/stored"), "0123456789");
  // titles() lists names in sorted order and includes the title still being made.
  EXPECT_EQ(store->titles(), (std::vector<std::string>{"making", "other", "stored"}));
  // Only the two sessions opened above are left; no refused call added one.
  EXPECT_EQ(store->sessions().size(), 2u);
  EXPECT_EQ(store->session_status(reading).value.name, "stored");
  EXPECT_EQ(store->session_status(making).value.name, "making");
}

TEST_F(Store, OpenSendsFromTheOffset) {
  bed::write_file(dir + "/stored", "0123456789");
  // The open hands the plane a send of the title file itself, from offset 4.
  Answer<SessionOut> a = store->open(opening("stored", 25, 4));
  ASSERT_EQ(a.status, 0);
  EXPECT_EQ(plane.states[0]->path, dir + "/stored");
  EXPECT_EQ(plane.states[0]->offset, 4);
  // Two shared readers at once.
  EXPECT_EQ(store->open(opening("stored")).status, 0);
  Answer<SessionState> st = store->session_status(a.value.handle);
  EXPECT_EQ(st.value.port, a.value.port);
  EXPECT_EQ(st.value.flag, 25);
  // playsize reports the whole title, 10 bytes, not the six past the offset.
  EXPECT_EQ(st.value.playsize, 10);
  EXPECT_EQ(store->close(a.value.handle), 0);
  // Closing a sending session cancels its channel, where closing a receive calls finish.
  EXPECT_TRUE(plane.states[0]->cancelled);
  // The title is left as it was: only receives write files.
  EXPECT_EQ(bed::read_file(dir + "/stored"), "0123456789");
}

TEST_F(Store, RenameAndDeleteMoveTheTitleAndItsAcl) {
  bed::write_file(dir + "/a", "x");
  // The access list is kept by title name, so the rename below must carry it along.
  EXPECT_EQ(store->set_title_acl("a", {{"bob", 2, 0}}), 0);
  EXPECT_EQ(store->rename("a", "b"), 0);
  EXPECT_EQ(store->titles(), std::vector<std::string>{"b"});
  ASSERT_EQ(store->title_acl("b").value.size(), 1u);
  EXPECT_EQ(store->title_acl("b").value[0].name, "bob");
  // remove deletes the file as well as dropping the title from the listing.
  EXPECT_EQ(store->remove("b"), 0);
  EXPECT_TRUE(store->titles().empty());
  EXPECT_FALSE(std::filesystem::exists(dir + "/b"));
}

TEST_F(Store, ServerStatusCountsStoredAndIncomingBytes) {
  ServerState st = store->server_status();
  // The fixture's capacity of 100 units, with nothing stored.
  EXPECT_EQ(st.freeUnits, 100);
  EXPECT_EQ(st.totalBandwidth, 5000u);
  EXPECT_EQ(st.currentBandwidth, 1200u);
  bed::write_file(dir + "/stored", std::string(46750, 'x'));
  // A title of exactly 46750 bytes takes one unit.
  EXPECT_EQ(store->server_status().freeUnits, 99);
  store->create(creating("making"));
  bed::write_file(plane.states[0]->path, "y");
  // One byte in an incoming file takes a further unit: (4675000 - 46750 - 1) / 46750 rounds down
  // to 98.
  EXPECT_EQ(store->server_status().freeUnits, 98);
}

TEST_F(Store, FilesPutByHandAreTitles) {
  bed::write_file(dir + "/dropped", "abc");
  // Files starting with a dot are not titles, as valid_title_name shows.
  bed::write_file(dir + "/.hidden", "abc");
  EXPECT_EQ(store->titles(), std::vector<std::string>{"dropped"});
  Answer<TitleState> st = store->title_status("dropped");
  ASSERT_EQ(st.status, 0);
  // A file put in by hand still answers a terminateDate, with 2147483647 seconds.
  EXPECT_EQ(st.value.terminateDate.sec, 2147483647);
  ASSERT_EQ(st.value.speeds.size(), 1u);
  EXPECT_EQ(st.value.speeds[0].playsize, 3);
}

TEST_F(Store, SessionAclsBelongToTheirSession) {
  // The refused open returns a handle anyway; the store does not know it, so its access list
  // answers 6.
  const Handle h = store->open(opening("x")).value.handle;  // refused: no such title
  EXPECT_EQ(store->session_acl(h).status, 6);
  const Handle made = store->create(creating("m")).value.handle;
  EXPECT_EQ(store->set_session_acl(made, {{"bob", 7, 0}}), 0);
  Answer<std::vector<AclEntry>> acl = store->session_acl(made);
  ASSERT_EQ(acl.value.size(), 1u);
  EXPECT_EQ(acl.value[0].access, 7);
  // An access of 9 is refused with 3, the same rule as apply_acl.
  EXPECT_EQ(store->set_session_acl(made, {{"bob", 9, 0}}), 3);
}

class Dispatch : public Store {
 protected:
  // The rules make the first create fail with 22, make every delete fail with 9, and delay every
  // status by 1500 ms. dispatcher is declared last, so the store, rules and log it is handed are
  // built first. The sleeper only records, so the test waits for nothing.
  Dispatch()
      : log_path(bed::make_temp_dir("log") + "/calls"),
        rules({{CM_SESSION_CREATE, {22, 1}}, {CM_TITLE_DELETE, {9, -1}}},
              {{CM_STATUS, {1500, -1}}}),
        dispatcher(*store, rules, log, [this](long long ms) { slept.push_back(ms); }) {
    // The log opens before any call is dispatched.
    log.open(log_path);
  }
  std::string log_path;
  CallLog log;
  Rules rules;
  std::vector<long long> slept;
  Dispatcher dispatcher;
};

TEST_F(Dispatch, FailRulesAnswerWithoutTheWorkForTheirCount) {
  // Writable arrays, because the fields of CMCreateIn are char pointers.
  char name[] = "movie", format[] = "mpeg", info[] = "i\"x";
  CMCreateIn in{};
  in.name = name;
  in.format = format;
  in.info = info;
  in.type = CMFILETYPE_1;
  in.speed = -1;
  in.terminateDate = {2147483647, 999999999};

  CMCreateReturn first{};
  // The create rule answers 22 without reaching the store, so no title appears.
  dispatcher.create(in, first);
  EXPECT_EQ(first.status, CMSTATUS_DATA_FILE_CREATE_ERROR);
  EXPECT_TRUE(store->titles().empty());

  CMCreateReturn second{};
  // The rule's count of 1 is spent, so the second create reaches the store.
  dispatcher.create(in, second);
  ASSERT_EQ(second.status, CMSTATUS_SUCCESS);
  // The handle printed as hex, to find the line logged for this create.
  const std::string hex =
      handle_hex(reinterpret_cast<unsigned char*>(second.CMCreateReturn_u.createOut.handle));

  bed::write_file(dir + "/stored", "x");
  CMStatus deleted = CMSTATUS_SUCCESS;
  // The delete rule has no count, so every delete answers 9; the file stays.
  dispatcher.title_delete("stored", deleted);
  EXPECT_EQ(deleted, CMSTATUS_TITLE_BUSY);
  EXPECT_TRUE(std::filesystem::exists(dir + "/stored"));

  CMStatReturn stat{};
  // The delay is taken and then the status is answered as usual.
  dispatcher.status(stat);
  EXPECT_EQ(stat.status, CMSTATUS_SUCCESS);
  EXPECT_EQ(slept, std::vector<long long>{1500});

  const std::string text = bed::read_file(log_path);
  // A call's line: the procedure name, each argument as name=value with strings quoted and
  // escaped, then "->" and the answer; fields left at zero are logged as zero.
  EXPECT_NE(text.find("cm_session_create name=\"movie\" flag=0 type=1 speed=-1 format=\"mpeg\" "
                      "rate=0 createDate={0,0} terminateDate={2147483647,999999999} "
                      "info=\"i\\\"x\" playsize=0 -> status=22\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("-> status=0 handle=" + hex + " port=40000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("cm_title_delete name=\"stored\" -> status=9\n"), std::string::npos) << text;
  // freeSpace is 99, because the one-byte "stored" file takes a unit: (4675000 - 1) / 46750 rounds
  // down to 99.
  EXPECT_NE(text.find("cm_status -> status=0 totalBandwidth=5000 currentBandwidth=1200 "
                      "statusValue=0 freeSpace=99\n"),
            std::string::npos)
      << text;
}

TEST_F(Dispatch, CallsWithoutAuthSysAreRefusedAndLogged) {
  struct Case {
    int proc;
    int flavor;
    bool admitted;
    const char* line;  // the log line of a refusal
  };
  // Every flavor other than AUTH_SYS is refused with AUTH_TOOWEAK. A flavor without a name is
  // logged as its number, and a procedure without a name as "procedure number=16".
  const Case cases[] = {
      {CM_STATUS, AUTH_NONE, false, "cm_status -> auth_error=AUTH_TOOWEAK flavor=AUTH_NONE\n"},
      {CM_SESSION_CLOSE, AUTH_SHORT, false,
       "cm_session_close -> auth_error=AUTH_TOOWEAK flavor=AUTH_SHORT\n"},
      {CM_SESSION_CREATE, AUTH_DH, false,
       "cm_session_create -> auth_error=AUTH_TOOWEAK flavor=AUTH_DH\n"},
      {CM_TITLE_LIST, 99, false, "cm_title_list -> auth_error=AUTH_TOOWEAK flavor=99\n"},
      {16, AUTH_NONE, false, "procedure number=16 -> auth_error=AUTH_TOOWEAK flavor=AUTH_NONE\n"},
      // A ping needs no credentials, so rpcinfo still sees the program.
      {NULLPROC, AUTH_NONE, true, nullptr},
      {CM_STATUS, AUTH_SYS, true, nullptr},
  };
  for (const Case& c : cases) {
    // admit answers whether the call may go ahead and logs each refusal itself.
    EXPECT_EQ(dispatcher.admit(c.proc, c.flavor), c.admitted) << c.proc << " " << c.flavor;
    if (c.line) {
      EXPECT_NE(bed::read_file(log_path).find(c.line), std::string::npos) << c.line;
    }
  }
  // An admitted call's line ends with its flavour.
  CMStatReturn stat{};
  // The status call follows the AUTH_SYS admit of the last case, and its line ends with that
  // flavor.
  dispatcher.status(stat);
  const std::string text = bed::read_file(log_path);
  // freeSpace is 100 here: no file was written in this test.
  EXPECT_NE(text.find("cm_status -> status=0 totalBandwidth=5000 currentBandwidth=1200 "
                      "statusValue=0 freeSpace=100 flavor=AUTH_SYS\n"),
            std::string::npos)
      << text;
  // One line per refusal, none for the admitted ping.
  size_t refusals = 0;
  // Counts each occurrence of "auth_error=" in the whole log: one per refused case, five in all.
  for (size_t at = text.find("auth_error="); at != std::string::npos;
       at = text.find("auth_error=", at + 1))
    ++refusals;
  EXPECT_EQ(refusals, 5u) << text;
}

}  // namespace
