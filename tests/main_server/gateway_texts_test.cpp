// gateway_texts_test.cpp -- what the main server writes and asks when it
// binds a storage server's gateway (at registration and at load) and when it
// asks a video server for its status: the lines of each step and failure,
// and which calls are made. A scripted gateway of this process answers, for
// the binding code in this process and for koru_server in its own.
#include "../requests/udp_listener.h"
#include "server_setting.h"
#include "VFS_proxy.hh"
#include "broker.h"
#include "catalogue_fixture.h"
#include "gateway_binding.h"
#include "save_frame.h"
#include "scheduler_gateway.h"
#include "scripted_gateway.h"
#include "server_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Answer = ms::ScriptedGateway::Answer;
using Lines = std::vector<std::string>;

// What call wrote on standard output, line by line.
Lines lines_of(const std::function<void()>& call) {
  testing::internal::CaptureStdout();
  call();
  std::istringstream in(testing::internal::GetCapturedStdout());
  Lines out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A broken answer of the scripted gateway, as every program prints it.
const std::string kBroken = "CORBA::NO_RESOURCES (minor 0x0, completed NO)";

const Lines kScriptedName = {"VFS we want to connect to has the name:", "  [0].id='scripted'",
                             "  [0].kind=''"};

Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Binding : ::testing::Test {
  bed::NameServer names;
  ms::ScriptedGateway gate;

  Binding() {
    bed::set_server_setting("NS_IOR_FILE", names.ior_file().c_str());
    gate.bind(names, "scripted");
  }
  BindResult bind(ServerKind kind, const std::string& ref, BindFor purpose, Lines& lines) {
    BindResult r;
    lines = lines_of([&] { r = bind_gateway(kind, ref, purpose); });
    return r;
  }
};

TEST_F(Binding, RegistrationAsksTheFreeSpaceAndWritesEachFailureInItsForm) {
  const Lines head = {"Invoking narrow", "get VFS proxy client"};
  struct Case {
    const char* what;
    ms::ScriptedGateway::Script script;
    Lines lines;
    int status;
  } cases[] = {
      {"answers", {}, head + Lines{"close VFS proxy client"}, server_status::idle},
      {"status refused",
       {Answer::fine(), Answer::refused(1, "FAILED"), Answer::fine()},
       head + Lines{"Error: 1: FAILED", "close VFS proxy client", "Can't update server's capacity"},
       server_status::invalid},
      {"status broken",
       {Answer::fine(), Answer::broken(), Answer::fine()},
       head + Lines{"Exception during cmStat:" + kBroken, "close VFS proxy client",
                    "Can't update server's capacity"},
       server_status::invalid},
      {"no client",
       {Answer::refused(5, "no connection"), Answer::fine(), Answer::fine()},
       head + Lines{"Error VFS create_client: 5: no connection", "Can't update server's capacity"},
       server_status::invalid},
      {"client broken",
       {Answer::broken(), Answer::fine(), Answer::fine()},
       head + Lines{"Exception during VFS create_client:" + kBroken,
                    "Can't update server's capacity"},
       server_status::invalid},
      // The give-back's failure is written as what it is; the figures stand.
      {"give-back refused",
       {Answer::fine(), Answer::fine(), Answer::refused(7, "busy")},
       head + Lines{"close VFS proxy client", "Error: 7: close_client: busy"},
       server_status::idle},
      // One whose give-back got no answer is owed (below).
      {"give-back broken",
       {Answer::fine(), Answer::fine(), Answer::broken()},
       head + Lines{"close VFS proxy client", "Exception during :close_client: " + kBroken},
       server_status::idle},
      // The content manager's address is asked on the same client; a
      // gateway that does not give it is registered all the same.
      {"address refused",
       [] {
         ms::ScriptedGateway::Script s;
         s.vfs_address = Answer::refused(1, "FAILED");
         return s;
       }(),
       head + Lines{"Error: 1: getVFSIPAddress: FAILED", "close VFS proxy client"},
       server_status::idle},
  };
  // The server owes such a give-back on the gateway's server.
  int owed = 0;
  copy_steps::set_lost_clients(
      [&owed](const std::shared_ptr<Gateway>&, const std::string&) { ++owed; });
  for (const auto& c : cases) {
    gate.set(c.script);
    const int closes = gate.calls.close_client;
    const int owed_before = owed;
    Lines lines;
    const BindResult r = bind(ServerKind::video, "scripted", BindFor::registration, lines);
    EXPECT_EQ(owed - owed_before, c.script.close_client.kind == Answer::system_exception ? 1 : 0)
        << c.what;
    EXPECT_EQ(lines, c.lines) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    if (r.status == server_status::idle) {
      EXPECT_EQ(r.free_space, 100) << c.what;
      const bool told = c.script.vfs_address.kind == Answer::value;
      EXPECT_EQ(r.gateway->video_address(), told ? "127.0.0.1" : "") << c.what;
    }
    const bool had_client = c.script.create_client.kind == Answer::value;
    EXPECT_EQ(gate.calls.close_client - closes, had_client ? 1 : 0) << c.what;
  }
  copy_steps::set_lost_clients({});
}

TEST_F(Binding, BandwidthQueryIsOneStatusCallTracedAsTheCapacityUpdate) {
  struct Case {
    const char* what;
    ms::ScriptedGateway::Script script;
    Lines lines;
    bool ok;
  } cases[] = {
      {"answers", {}, {"get VFS proxy client", "close VFS proxy client"}, true},
      {"status refused",
       {Answer::fine(), Answer::refused(1, "FAILED"), Answer::fine()},
       {"get VFS proxy client", "Error: 1: FAILED", "close VFS proxy client"},
       false},
      {"give-back refused",
       {Answer::fine(), Answer::fine(), Answer::refused(7, "busy")},
       {"get VFS proxy client", "close VFS proxy client", "Error: 7: close_client: busy"},
       true},
  };
  auto g = std::make_shared<Gateway>(ServerKind::video, "",
                                     CORBA::Object::_duplicate(gate.reference()));
  for (const auto& c : cases) {
    gate.set(c.script);
    const int stats = gate.calls.cm_stat;
    sched::Bandwidth bw;
    EXPECT_EQ(lines_of([&] { bw = ask_bandwidth(g); }), c.lines) << c.what;
    EXPECT_EQ(gate.calls.cm_stat - stats, 1) << c.what;
    EXPECT_EQ(bw.ok, c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(bw.total, 60) << c.what;
      EXPECT_EQ(bw.current, 25) << c.what;
    }
  }
}

// A client creation that finds the gateway's object gone, or that never
// reached it within the call time-out, looks its name up again and asks the
// gateway bound there now, once; from then on every holder of that gateway
// asks the new one. A refusal, a call time-out once the call went out (a
// busy gateway) or another failure is not taken for a gateway that is gone.
TEST_F(Binding, AGoneGatewayIsLookedUpAgainByItsName) {
  const std::string gone = broker::describe(CORBA::OBJECT_NOT_EXIST(0, CORBA::COMPLETED_NO));
  const std::string late =
      broker::describe(CORBA::TRANSIENT(omni::TRANSIENT_CallTimedout, CORBA::COMPLETED_NO));
  const std::string busy = broker::describe(CORBA::TIMEOUT(0, CORBA::COMPLETED_MAYBE));
  struct Case {
    const char* what;
    Answer first;
    Lines lines;
    bool second_asked;
  } cases[] = {
      {"gone", Answer::vanished(),
       {"get VFS proxy client", "Exception during VFS create_client:" + gone,
        "The gateway scripted is gone: looking its name up again",
        "Found the gateway scripted anew", "close VFS proxy client"},
       true},
      {"refused", Answer::refused(5, "no connection"),
       {"get VFS proxy client", "Error VFS create_client: 5: no connection"}, false},
      {"never reached", Answer::late(),
       {"get VFS proxy client", "Exception during VFS create_client:" + late,
        "The gateway scripted is gone: looking its name up again",
        "Found the gateway scripted anew", "close VFS proxy client"},
       true},
      {"timed out", Answer::of(Answer::timeout),
       {"get VFS proxy client", "Exception during VFS create_client:" + busy}, false},
      {"broken", Answer::broken(),
       {"get VFS proxy client", "Exception during VFS create_client:" + kBroken}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ms::ScriptedGateway now;
    gate.bind(names, "scripted");
    auto g = std::make_shared<Gateway>(ServerKind::video, "scripted",
                                       CORBA::Object::_duplicate(gate.reference()));
    g->set_video_address("127.0.0.1");  // as registration learnt it
    now.bind(names, "scripted");
    gate.set({c.first, Answer::fine(), Answer::fine()});
    sched::Bandwidth bw;
    EXPECT_EQ(lines_of([&] { bw = ask_bandwidth(g); }), c.lines);
    EXPECT_EQ(bw.ok, c.second_asked);
    // Its status asked once; its address (on a client of its own) first.
    EXPECT_EQ(now.calls.cm_stat.load(), c.second_asked ? 1 : 0);
    EXPECT_EQ(now.calls.vfs_address.load(), c.second_asked ? 1 : 0);
    if (!c.second_asked) continue;
    // Another holder's question goes to the new gateway at once.
    const std::shared_ptr<Gateway> holder = g;
    const int before = gate.calls.create_client;
    EXPECT_EQ(lines_of([&] { bw = ask_bandwidth(holder); }),
              (Lines{"get VFS proxy client", "close VFS proxy client"}));
    EXPECT_EQ(gate.calls.create_client - before, 0);
    EXPECT_EQ(now.calls.cm_stat.load(), 2);
    EXPECT_EQ(now.calls.vfs_address.load(), 1) << "taken once: not asked again";
  }
  gate.set({});
}

// What the name names once the gateway's object is gone is taken only when
// it stands for the gateway's back end as registered: no other registered
// server's gateway, on the hosts the registered reference named, and for a
// video gateway before the same content manager. Anything else fails the
// call with a line saying why, and nothing reaches it but the question of
// its address.
TEST_F(Binding, AGatewayFoundAnewIsTakenOnlyForTheSameBackEnd) {
  const std::string hint = ": not taken for V1 (register V1 again to give it another gateway)";
  // A registered gateway on another host, which nothing answers for.
  CORBA::Object_var elsewhere =
      broker::orb()->string_to_object("corbaloc::127.0.0.9:9/scripted");
  struct Case {
    const char* what;
    bool registered_elsewhere;   // the registered gateway was on 127.0.0.9
    std::string address_then;    // its content manager's, as registered
    ms::ScriptedGateway::Script now;
    bool another_server;         // what the name names is V2's gateway
    std::string line;            // after the look-up's first line
  } cases[] = {
      {"the same back end", false, "127.0.0.1", {}, false, "Found the gateway scripted anew"},
      {"another host", true, "127.0.0.1", {}, false,
       "scripted now names a gateway on 127.0.0.1, not on 127.0.0.9 as registered" + hint},
      {"another content manager", false, "127.0.0.1",
       [] {
         ms::ScriptedGateway::Script s;
         s.address = "127.0.0.3";
         return s;
       }(),
       false,
       "scripted now names a gateway whose content manager is at 127.0.0.3, not at 127.0.0.1 "
       "as registered" + hint},
      {"its address not told", false, "127.0.0.1",
       [] {
         ms::ScriptedGateway::Script s;
         s.vfs_address = Answer::broken();
         return s;
       }(),
       false,
       "scripted now names a gateway whose content manager's address can't be asked "
       "(getVFSIPAddress: " + kBroken + "): not taken for V1 this time"},
      {"the address as registered not known", false, "", {}, false,
       "scripted now names a gateway, and the address of V1's content manager as registered "
       "is not known" + hint},
      {"another registered server's gateway", false, "127.0.0.1", {}, true,
       "scripted now names the gateway of V2, another registered server" + hint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ms::ScriptedGateway now;
    now.set(c.now);
    gate.set({Answer::vanished(), Answer::fine(), Answer::fine()});
    now.bind(names, "scripted");
    CORBA::Object_ptr registered =
        c.registered_elsewhere ? VFS_proxy::_unchecked_narrow(elsewhere.in())
                               : CORBA::Object::_duplicate(gate.reference());
    auto g = std::make_shared<Gateway>(ServerKind::video, "scripted", registered);
    g->set_video_address(c.address_then);
    g->enrol("V1");
    std::shared_ptr<Gateway> other;
    if (c.another_server) {
      other = std::make_shared<Gateway>(ServerKind::video, "scripted2",
                                        CORBA::Object::_duplicate(now.reference()));
      other->enrol("V2");
    }
    sched::Bandwidth bw;
    const Lines lines = lines_of([&] { bw = ask_bandwidth(g); });
    const auto at = std::find(lines.begin(), lines.end(),
                              "The gateway scripted is gone: looking its name up again");
    ASSERT_NE(at, lines.end()) << testing::PrintToString(lines);
    ASSERT_NE(at + 1, lines.end());
    EXPECT_EQ(at[1], c.line);
    const bool taken = c.line == "Found the gateway scripted anew";
    EXPECT_EQ(bw.ok, taken);
    EXPECT_EQ(now.calls.cm_stat.load(), taken ? 1 : 0);
    // Refused, it stays the gateway that is gone: the next call looks again.
    CORBA::Object_var stands = g->object();
    EXPECT_EQ(stands->_is_equivalent(now.reference()), taken);
  }
  gate.set({});
}

// A loaded server's gateway that did not answer at the start is known by its
// name alone: a call looks for it there, and the first gateway of its kind
// that exists there (and is no other registered server's) is taken.
TEST_F(Binding, AGatewayKnownByItsNameAloneIsLookedForThere) {
  {
    ms::ScriptedGateway gone;
    gone.bind(names, "gone");
  }  // deactivated; its name stays bound
  ms::ScriptedGateway theirs;
  theirs.bind(names, "theirs");
  auto other = std::make_shared<Gateway>(ServerKind::video, "v2gate",
                                         CORBA::Object::_duplicate(theirs.reference()));
  other->enrol("V2");
  struct Case {
    const char* what;
    std::string name;
    std::string line;  // after "get VFS proxy client" and the look-up's first line
    bool taken;
  } cases[] = {
      {"unbound", "nobody", "Object not found", false},
      {"gone", "gone", "gone names a gateway that does not exist", false},
      {"another registered server's gateway", "theirs",
       "theirs names the gateway of V2, another registered server: not taken for V1", false},
      {"there", "scripted", "Found the gateway scripted", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto g = std::make_shared<Gateway>(ServerKind::video, c.name);
    g->enrol("V1");
    EXPECT_FALSE(g->bound());
    sched::Bandwidth bw;
    const Lines lines = lines_of([&] { bw = ask_bandwidth(g); });
    ASSERT_GE(lines.size(), 3u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[1], "The gateway " + c.name + " has not answered yet: looking its name up");
    EXPECT_EQ(lines[2], c.line);
    EXPECT_EQ(bw.ok, c.taken);
    EXPECT_EQ(g->bound(), c.taken);
    if (!c.taken) {
      EXPECT_EQ(lines.back(), "VFS_proxy is nil!");
    }
  }
}

TEST_F(Binding, NamesThatCannotBeResolved) {
  struct Case {
    const char* what;
    ServerKind kind;
    BindFor purpose;
    Lines lines;
    int status;
  } cases[] = {
      // Registration writes the one line; an unbound name leaves it detached.
      {"video, registration", ServerKind::video, BindFor::registration, {"Object not found"},
       server_status::not_attached},
      {"archive, registration", ServerKind::archive, BindFor::registration, {"Object not found"},
       server_status::not_attached},
      {"video, loading", ServerKind::video, BindFor::loading,
       {"VFS we want to connect to has the name:", "  [0].id='gateways'", "  [0].kind=''",
        "  [1].id='nobody'", "  [1].kind='proxy'", "Object not found",
        "Can't bind to VFS proxy server"},
       server_status::invalid},
      {"archive, loading", ServerKind::archive, BindFor::loading,
       {"Object not found", "Can't bind to AS proxy server"}, server_status::invalid},
  };
  for (const auto& c : cases) {
    Lines lines;
    const BindResult r = bind(c.kind, "gateways.nobody-proxy", c.purpose, lines);
    EXPECT_EQ(lines, c.lines) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_FALSE(r.gateway) << c.what;
  }
}

TEST_F(Binding, LoadingOnlyAsksWhetherTheGatewayExists) {
  // A content manager that refuses its status does not make the server
  // invalid: the status is not asked. Its address is asked, without a line,
  // and a client refused changes nothing.
  gate.set({Answer::refused(1, "FAILED"), Answer::refused(1, "FAILED"), Answer::fine()});
  Lines lines;
  const BindResult r = bind(ServerKind::video, "scripted", BindFor::loading, lines);
  EXPECT_EQ(lines, kScriptedName);
  EXPECT_EQ(r.status, server_status::idle);
  ASSERT_TRUE(r.gateway);
  EXPECT_EQ(r.gateway->video_address(), "");
  EXPECT_EQ(gate.calls.cm_stat, 0);
  gate.set({});
  const BindResult told = bind(ServerKind::video, "scripted", BindFor::loading, lines);
  EXPECT_EQ(lines, kScriptedName);
  ASSERT_TRUE(told.gateway);
  EXPECT_EQ(told.gateway->video_address(), "127.0.0.1");
  EXPECT_EQ(gate.calls.cm_stat, 0);
  EXPECT_EQ(gate.calls.close_client, 1) << "the address's client given back";

  {
    ms::ScriptedGateway gone;
    gone.bind(names, "gone");
  }  // deactivated; its name stays bound
  struct Case {
    const char* what;
    ServerKind kind;
    std::string ref;
    BindFor purpose;
    Lines lines;
  } cases[] = {
      {"gone, loading", ServerKind::video, "gone", BindFor::loading,
       {"VFS we want to connect to has the name:", "  [0].id='gone'", "  [0].kind=''"}},
      {"gone, registration", ServerKind::video, "gone", BindFor::registration,
       {"Invoking narrow", "Can't bind to VFS_proxy server"}},
      {"no archive gateway, loading", ServerKind::archive, "scripted", BindFor::loading,
       {"Can't check if AS_proxy server exist"}},
      {"no archive gateway, registration", ServerKind::archive, "scripted",
       BindFor::registration, {"Invoking narrow", "Can't bind to AS_proxy server"}},
  };
  for (const auto& c : cases) {
    const BindResult bad = bind(c.kind, c.ref, c.purpose, lines);
    EXPECT_EQ(lines, c.lines) << c.what;
    EXPECT_EQ(bad.status, server_status::invalid) << c.what;
  }
}

TEST_F(Binding, NoNamingServiceReference) {
  bed::set_server_setting("NS_IOR_FILE", (names.ior_file() + ".missing").c_str());
  const Lines no_root = {"Can't retrieve Naming Service reference"};
  const Lines impossible = {"Binding to naming service impossible"};
  Lines lines;
  EXPECT_EQ(bind(ServerKind::video, "scripted", BindFor::registration, lines).status,
            server_status::invalid);
  EXPECT_EQ(lines, no_root + impossible);
  EXPECT_EQ(bind(ServerKind::video, "scripted", BindFor::loading, lines).status,
            server_status::invalid);
  EXPECT_EQ(lines, no_root + kScriptedName + impossible);
  EXPECT_EQ(bind(ServerKind::archive, "scripted", BindFor::loading, lines).status,
            server_status::invalid);
  EXPECT_EQ(lines, no_root + impossible);
}

// koru_server itself, over a save file whose video server is the scripted
// gateway and holds one copy of "harbour".
struct Restart : Binding {
  bed::KoruServer server{names};
  user_interface_var ui;

  Restart() {
    Catalogue cat;
    StorageServer& s = ms::add_video_server(cat, "v1", "scripted", 90);
    movie* m = cat.root->adopt_movie(std::make_unique<movie>("harbour"));
    StoredFile* f = s.add_file(std::make_unique<StoredFile>("harbour"));
    f->set_associated_movie(m, 0, 3);
    m->add_to_file_list(f);
    bed::write_file(server.path("filegate_save.conf"), format_state(cat));
    bed::write_file(server.path("user_data_file"), "root:qJ:0:/\n");
  }
  void TearDown() override { server.stop(); }
  void start(std::vector<std::string> env = {}) {
    ASSERT_TRUE(server.start(env)) << server.process().out();
    ui = ms::narrow(server);
  }
};

TEST_F(Restart, AStatusRefusedAtLoadLeavesTheServerAndItsCopiesValid) {
  gate.set({Answer::fine(), Answer::refused(1, "FAILED"), Answer::fine()});
  start();
  const session_context root = ms::login(ui, "root", "");
  VFSdata_var v1 = ui->get_VFS_info(root, "v1");
  EXPECT_EQ(v1->sys_stat, server_status::idle);
  EXPECT_EQ(v1->total_capacity, 90);  // as saved
  movie_data_var info = ui->get_movie_info(root, "/harbour");
  ASSERT_EQ(info->present_VFS.length(), 1u);
  EXPECT_EQ(info->present_VFS[0].file_stat, 0);
  EXPECT_EQ(gate.calls.cm_stat, 0);
  EXPECT_NE(server.process().out().find("VFS we want to connect to has the name:\n"
                                        "  [0].id='scripted'\n  [0].kind=''\n"),
            std::string::npos)
      << server.process().out();
}

TEST_F(Restart, TheSchedulerAsksTheBandwidthsWithTheCapacityUpdatesLines) {
  gate.set({Answer::fine(), Answer::fine(), Answer::refused(7, "busy")});
  start({"KORU_LOOP_PERIOD=1"});
  const session_context root = ms::login(ui, "root", "");
  EXPECT_EQ(ui->request_movie(root, "/harbour", local(std::time(nullptr) + 3600)), 1);
  EXPECT_TRUE(server.process().wait_out(
      "get VFS proxy client\nclose VFS proxy client\nError: 7: close_client: busy\n"))
      << server.process().out();
  EXPECT_GE(gate.calls.cm_stat, 1);
}

}  // namespace
