// hosts_test.cpp -- the system across hosts of their own: the naming
// service, koru_server, the archive, its gateway, the video host (the
// content manager with its rpcbind) and its gateway each in a network
// namespace of its own, joined by a bridge; the test is the client and the
// sender, from the bridge's own address. Every program's references name its
// host, copies run both ways between the archive and the video host through
// koru_server, an insert comes from the sender's host, and a copy whose
// video host drops off the network leaves nothing behind there. A gateway
// whose host drops every packet when koru_server starts was never reached:
// it is absent, not busy, until it answers. A client object whose give-back
// its gateway never got, while its host was away, is given back once it is
// back.
#include "AS_proxy.hh"
#include "VFS_proxy.hh"
#include "cm_standin.h"
#include "filegate.h"
#include "ftp_archive.h"
#include "hosts.h"
#include "server_client.h"
#include "vaultgate.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using bed::Hosts;
using ms::outcome;

// The hosts a reference names, as catior reads it, each once, sorted, with
// a blank between them (the bed gives omniNames two endpoints on its host:
// its -start port, and the one its environment names).
std::string hosts_of(CORBA::Object_ptr obj) {
  CORBA::String_var ior = bed::orb()->object_to_string(obj);
  const std::vector<std::string> all = bed::reference_hosts(ior.in());
  std::set<std::string> hosts(all.begin(), all.end());
  std::string text;
  for (const std::string& h : hosts) text += (text.empty() ? "" : " ") + h;
  return text;
}

// The emulator's PORT command for a data connection to address (any port).
std::string port_to(const std::string& address) {
  std::string dotted = address;
  for (char& c : dotted)
    if (c == '.') c = ',';
  return "PORT " + dotted + ",";
}

bool any_starts(const std::vector<std::string>& lines, const std::string& head) {
  for (const std::string& l : lines)
    if (l.compare(0, head.size(), head) == 0) return true;
  return false;
}

// The world: one program a host, the test's namespace the client's host.
struct World {
  Hosts hosts;
  const Hosts::Host& names_host = hosts.add("names");
  const Hosts::Host& koru_host = hosts.add("koru");
  const Hosts::Host& archive_host = hosts.add("archive");
  const Hosts::Host& vault_host = hosts.add("vault");
  const Hosts::Host& video_host = hosts.add("video");
  const Hosts::Host& gate_host = hosts.add("filegate");
  bed::NameServer names{names_host.place()};
  bed::FtpArchive archive;
  bed::Vaultgate vault;
  bed::ContentManager cm;
  bed::Filegate gate;
  bed::KoruServer server{names, "", "koru", koru_host.place()};
  user_interface_var ui;
  session_context root{};

  World(bed::FtpArchive::Options archive_options, std::vector<std::string> server_env,
        bed::ContentManager::Options cm_options = {})
      : archive(on(archive_options, archive_host)),
        vault(names, bed::Vaultgate::server_of(archive), "vault", {}, vault_host.place()),
        cm(on(std::move(cm_options), video_host)),
        gate(names, filegate_options(video_host), gate_host.place()) {
    bed::write_file(server.path("user_data_file"), "root:qJ:0:/\n");
    if (!server.start(std::move(server_env))) throw std::runtime_error(server.process().out());
    ui = ms::narrow(server);
    root = ms::login(ui, "root", "");
    ui->register_AS(root, "vault", "A1");
    ui->register_VFS(root, "filegate", "V1", 0);
  }

  template <typename Options>
  static Options on(Options o, const Hosts::Host& host) {
    o.place = host.place();
    return o;
  }
  // The gateway on a host of its own, in front of the video host: its -h is
  // the address the archives are told to send to.
  static bed::Filegate::Options filegate_options(const Hosts::Host& video) {
    bed::Filegate::Options o;
    o.cm_host = video.address();
    return o;
  }

  std::string server_out() { return server.process().out(); }
  // What the server, the video host's gateway and its content manager wrote.
  std::string story() {
    return "koru_server:\n" + server_out() + "\nfilegate:\n" + gate.process().out() +
           gate.process().err() + "\ncontent manager:\n" + cm.log();
  }

  movie_data_var info(const std::string& path) { return ui->get_movie_info(root, path.c_str()); }
  // The movie's copy on that server once no transfer writes it; empty while
  // there is none.
  std::string stored(const std::string& path, bool on_archive) {
    movie_data_var d = info(path);
    return on_archive ? done(d->present_AS) : done(d->present_VFS);
  }
  template <typename Copies>
  static std::string done(const Copies& copies) {
    if (copies.length() != 1 || (copies[0].file_stat & FILE_UPLOADING)) return "";
    return copies[0].file_name.in();
  }
  bool has_no_video_copy(const std::string& path) { return info(path)->present_VFS.length() == 0; }

  // Inserts path from the test's host into V1. The sender learns where to
  // send as a deployment's sender can: the naming-service name of V1's
  // gateway, resolved, names the gateway's host, where the relay listens.
  void insert(const std::string& path, const std::string& bytes) {
    const int port = bed::free_port(gate_host.place());
    ASSERT_EQ(outcome([&] {
                ui->insert_movie_in(root, ms::attributes(path, bytes.size(), port, hosts.address()), "V1");
              }),
              "ok");
    VFSdata_var v = ui->get_VFS_info(root, "V1");
    CORBA::Object_var gateway = names.root()->resolve(bed::simple_name(std::string(v->reference.in())));
    const std::string there = hosts_of(gateway);
    ASSERT_EQ(there, gate_host.address());
    const int fd = bed::connect_from(hosts.address(), there, port);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(bed::send_all(fd, bytes));
    ::close(fd);
    // Uploaded into V1, then copied into A1 (root's inserts are archived).
    ASSERT_TRUE(bed::eventually(
        [&] { return !stored(path, false).empty() && !stored(path, true).empty(); }, 120s))
        << server_out();
  }

  VFS_proxy_client_ptr video_client() {
    CORBA::Object_var obj = gate.entry();
    VFS_proxy_var entry = VFS_proxy::_narrow(obj.in());
    return entry->create_client();
  }
};

class AcrossHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = Hosts::missing(); !why.empty()) GTEST_SKIP() << why;
  }
  std::unique_ptr<World> world;
};

// Each host has a /run of its own, where rpcbind keeps its socket and its
// lock: two hosts run one each, as two machines do (with one /run between
// them the second would find the first's lock and end).
TEST_F(AcrossHosts, EachHostRunsItsOwnRpcbind) {
  Hosts hosts;
  const Hosts::Host &one = hosts.add("one"), &two = hosts.add("two");
  bed::Rpcbind first(one.place()), second(two.place());
  EXPECT_TRUE(first.available());
  EXPECT_TRUE(second.available());
  EXPECT_TRUE(bed::wait_tcp(one.address(), 111, 0ms));
}

TEST_F(AcrossHosts, ReferencesNameTheirHostsAndCopiesRunHostToHost) {
  world = std::make_unique<World>(bed::FtpArchive::Options{}, std::vector<std::string>{});
  World& w = *world;

  // What each program gives out names its own host and no other.
  CosNaming::NamingContext_var context = w.names.root()->new_context();
  EXPECT_EQ(hosts_of(context), w.names_host.address());
  CORBA::Object_var koru = w.server.object();
  EXPECT_EQ(hosts_of(koru), w.koru_host.address());
  CORBA::Object_var vault = w.vault.entry();
  EXPECT_EQ(hosts_of(vault), w.vault_host.address());
  AS_proxy_var as = AS_proxy::_narrow(vault.in());
  AS_proxy_client_var as_client = as->create_client();
  EXPECT_EQ(hosts_of(as_client), w.vault_host.address());
  as->close_client(as_client.in());
  CORBA::Object_var gate = w.gate.entry(), killer = w.gate.killer();
  EXPECT_EQ(hosts_of(gate), w.gate_host.address());
  EXPECT_EQ(hosts_of(killer), w.gate_host.address());
  VFS_proxy_var vfs = VFS_proxy::_narrow(gate.in());
  VFS_proxy_client_var vfs_client = vfs->create_client();
  EXPECT_EQ(hosts_of(vfs_client), w.gate_host.address());
  // The archives are told to send to the video host itself.
  CORBA::String_var video_address = vfs_client->getVFSIPAddress();
  EXPECT_EQ(std::string(video_address.in()), w.video_host.address());
  vfs->close_client(vfs_client.in());

  // The insert: from the sender's host through the relay on the gateway's
  // host into the video host; then from the video host into the archive.
  const std::string bytes = bed::random_bytes(3 * 1048576 + 5, 11);
  w.insert("/m1", bytes);
  if (HasFatalFailure()) return;
  const std::string title = w.stored("/m1", false), file = w.stored("/m1", true);
  EXPECT_EQ(w.cm.title(title), bytes);
  EXPECT_EQ(bed::read_file(w.archive.root() + "/" + file), bytes);
  EXPECT_NE(w.gate.process().out().find("<<copy_data>> from " + w.hosts.address() + " "),
            std::string::npos)
      << w.gate.process().out();
  const std::vector<std::string> stored = w.archive.commands();
  EXPECT_TRUE(any_starts(stored, port_to(w.video_host.address()))) << ::testing::PrintToString(stored);
  EXPECT_NE(bed::command_index(stored, "STOR " + file), -1) << ::testing::PrintToString(stored);

  // Back from the archive into the video host, once its copy there is gone.
  ASSERT_EQ(outcome([&] { w.ui->remove_file_from(w.root, "/m1", "V1"); }), "ok");
  ASSERT_TRUE(bed::eventually([&] { return w.cm.at(w.video_host.address()).titles().empty(); }, 60s)) << w.server_out();
  ASSERT_EQ(outcome([&] { w.ui->copy_file(w.root, "/m1", "A1", "V1"); }), "ok");
  ASSERT_TRUE(bed::eventually([&] { return !w.stored("/m1", false).empty(); }, 120s))
      << w.server_out();
  EXPECT_EQ(w.cm.title(w.stored("/m1", false)), bytes);
  const std::vector<std::string> all = w.archive.commands();
  const std::vector<std::string> later(all.begin() + static_cast<long>(stored.size()), all.end());
  EXPECT_TRUE(any_starts(later, port_to(w.video_host.address()))) << ::testing::PrintToString(later);
  EXPECT_NE(bed::command_index(later, "RETR " + file), -1) << ::testing::PrintToString(later);
}

// The video host drops off the network in the middle of a copy from the
// archive and stays off until the copy has failed and the removal of what it
// wrote has failed too. Once the host is back, the copy's title is removed
// and no session of it is left open on the content manager.
TEST_F(AcrossHosts, ACopyCutOffByTheNetworkLeavesNoTitleAndNoSessionBehind) {
  bed::FtpArchive::Options archive;
  archive.pause_retr_after = 1048576;  // the copy back stops a third of the way
  archive.pause_retr_count = 1;
  world = std::make_unique<World>(
      archive, std::vector<std::string>{"KORU_CALL_TIMEOUT=5",
                                        "KORU_DELETION_PAUSE=1", "KORU_DELETION_RETRIES=5"});
  World& w = *world;
  // An outage longer than TCP holds on to what it could not deliver: the
  // gateway's host gives up on a connection after a few seconds of it, as
  // any host does after a long enough one, so nothing sent into the outage
  // arrives once the link is back.
  w.gate_host.sysctl("net/ipv4/tcp_retries2", "3");
  w.gate_host.sysctl("net/ipv4/tcp_syn_retries", "1");

  const std::string bytes = bed::random_bytes(3 * 1048576 + 5, 12);
  w.insert("/m2", bytes);
  if (HasFatalFailure()) return;
  const std::string file = w.stored("/m2", true);
  ASSERT_EQ(outcome([&] { w.ui->remove_file_from(w.root, "/m2", "V1"); }), "ok");
  ASSERT_TRUE(bed::eventually([&] { return w.cm.at(w.video_host.address()).titles().empty(); }, 60s)) << w.server_out();

  ASSERT_EQ(outcome([&] { w.ui->copy_file(w.root, "/m2", "A1", "V1"); }), "ok");
  ASSERT_TRUE(bed::eventually([&] { return bed::command_index(w.archive.commands(), "PAUSED RETR " + file) != -1; },
                              60s))
      << w.server_out();
  movie_data_var during = w.info("/m2");
  ASSERT_EQ(during->present_VFS.length(), 1u);
  const std::string title = during->present_VFS[0].file_name.in();
  w.video_host.cut();
  // The copy was still under way when the link went.
  ASSERT_EQ(w.server_out().find("lm_failed"), std::string::npos) << w.server_out();
  // Its looks at the target tell nothing while the host is away; the archive's
  // transfer breaks, which ends the copy inside the outage.
  w.archive.break_transfer();

  const std::string owed = "Can't remove " + title + " from V1: it stays owed, and is tried again in ";
  ASSERT_TRUE(w.server.process().wait_out(owed, 180s)) << w.server_out();
  EXPECT_NE(w.server_out().find("add_file_from_as_thread_fun lm_failed"), std::string::npos)
      << w.server_out();
  // Nothing that the gateway's host sent into the outage is still on its way.
  ASSERT_TRUE(bed::eventually([&] { return w.gate_host.unsent_to(w.video_host.address()) == 0; }, 60s));
  w.video_host.restore();

  VFS_proxy_client_var client;
  ASSERT_TRUE(bed::eventually(
      [&] {
        try {
          client = w.video_client();
          return true;
        } catch (const CORBA::Exception&) {
          return false;
        } catch (const std::exception&) {
          return false;
        }
      },
      60s))
      << w.story();
  auto sessions_open = [&] {
    vfs_CMSessionList_var sessions;
    client->cmSessionList(sessions.out());
    return sessions->len;
  };
  const std::string given_up = "Can't remove " + title + " from V1: it stays owed until the next start";
  bed::eventually(
      [&] {
        return (!w.cm.has_title(title) && sessions_open() == 0) ||
               w.server_out().find(given_up) != std::string::npos;
      },
      180s);
  EXPECT_EQ(sessions_open(), 0u) << w.server_out();
  vfs_CMTitleStatOut_var stat;
  try {
    client->cmTitleStat(title.c_str(), stat.out());
    ADD_FAILURE() << title << " is still on the video host\n" << w.server_out();
  } catch (const VFS_proxy::VFS_proxy_exception& e) {
    EXPECT_EQ(e.code, vfs_CMSTATUS_BAD_TITLE_NAME) << e.reason.in();
  }
  EXPECT_TRUE(w.cm.at(w.video_host.address()).titles().empty());
  EXPECT_TRUE(w.has_no_video_copy("/m2"));
}

// The archive gateway's host drops every packet while koru_server starts:
// its question whether the gateway exists times out before any connection
// is made. That gateway is absent, not busy: A1 and its copy are invalid
// until the host answers again, and then the gateway is found within the
// run.
TEST_F(AcrossHosts, AGatewayNeverReachedAtTheStartIsAbsentUntilItAnswers) {
  const std::vector<std::string> env = {"KORU_CALL_TIMEOUT=2", "KORU_LOOP_PERIOD=1"};
  world = std::make_unique<World>(bed::FtpArchive::Options{}, env);
  World& w = *world;
  w.insert("/m", bed::random_bytes(200000, 13));
  if (HasFatalFailure()) return;
  ASSERT_EQ(w.server.stop(), 0);
  w.hosts.black_hole(w.vault_host);
  ASSERT_TRUE(w.server.start(env)) << w.server_out();
  w.ui = ms::narrow(w.server);
  w.root = ms::login(w.ui, "root", "");
  EXPECT_NE(w.server_out().find("Can't check if AS_proxy server exist! "), std::string::npos)
      << w.server_out();
  ASdata_var a1 = w.ui->get_AS_info(w.root, "A1");
  EXPECT_EQ(a1->sys_stat, SYSTEM_INVALID) << w.server_out();
  movie_data_var loaded = w.info("/m");
  ASSERT_EQ(loaded->present_AS.length(), 1u);
  EXPECT_TRUE(loaded->present_AS[0].file_stat & FILE_INVALID) << w.server_out();

  w.vault_host.restore();
  EXPECT_TRUE(bed::eventually([&] {
    ASdata_var now = w.ui->get_AS_info(w.root, "A1");
    return now->sys_stat == SYSTEM_IDLE;
  }, 120s)) << w.server_out();
  EXPECT_TRUE(w.server.process().wait_out(
      "The gateway vault of A1, which did not answer at the start, answers: A1 is usable again"))
      << w.server_out();
  movie_data_var found = w.info("/m");
  ASSERT_EQ(found->present_AS.length(), 1u);
  EXPECT_FALSE(found->present_AS[0].file_stat & FILE_INVALID);
}

// An insert into V1 whose name question the content manager answers only
// after the call time-out: the copy fails, having written nothing, and its
// client object's give-back finds the gateway's host dropping every packet
// (and koru_server's host giving the connection up). The client object, and
// its content-manager connection, are still filegate's when the host is
// back: the give-back is owed, and carried out then.
TEST_F(AcrossHosts, AClientObjectWhoseGiveBackNeverArrivedIsGivenBackOnceTheHostIsBack) {
  bed::ContentManager::Options cm;
  cm.delay = {"cm_title_status=8000:1"};
  world = std::make_unique<World>(
      bed::FtpArchive::Options{},
      std::vector<std::string>{"KORU_CALL_TIMEOUT=4", "KORU_DELETION_PAUSE=1",
                               "KORU_DELETION_RETRIES=8"},
      cm);
  World& w = *world;
  // What koru_server sends into the outage is given up within it.
  w.koru_host.sysctl("net/ipv4/tcp_retries2", "3");
  w.koru_host.sysctl("net/ipv4/tcp_orphan_retries", "1");
  w.koru_host.sysctl("net/ipv4/tcp_syn_retries", "1");
  const auto clients = [&] { return w.gate_host.connections_to(w.video_host.address(), w.cm.port()); };
  ASSERT_TRUE(bed::eventually([&] { return clients() == 0; }, 30s));

  const int port = bed::free_port(w.gate_host.place());
  ASSERT_EQ(outcome([&] {
              w.ui->insert_movie_in(w.root, ms::attributes("/m", 200000, port, w.hosts.address()),
                                    "V1");
            }),
            "ok");
  ASSERT_TRUE(w.gate.process().wait_out("VFS_proxy_client_i::cmTitleStat(m)", 30s)) << w.story();
  w.hosts.black_hole(w.gate_host);
  ASSERT_TRUE(w.server.process().wait_out(
      "Can't tell whether V1 holds m: the copy failed, having written nothing", 30s))
      << w.server_out();
  ASSERT_TRUE(w.server.process().wait_out("Exception during :close_client: ", 30s))
      << w.server_out();
  // Nothing koru_server sent the gateway is on its way any more.
  ASSERT_TRUE(bed::eventually([&] { return w.koru_host.unsent_to(w.gate_host.address()) == 0; },
                              60s));
  EXPECT_EQ(clients(), 1) << w.story();
  w.gate_host.restore();
  EXPECT_TRUE(bed::eventually([&] { return clients() == 0; }, 180s)) << w.story();
}

}  // namespace
