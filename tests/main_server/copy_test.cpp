// copy_test.cpp -- copies of stored files end to end: the main server's
// servant chain in this process, its copy threads driving vaultgate over two
// archive emulators and filegate over two hosts of the content-manager
// stand-in, all found through omniNames. Bytes, records, capacities and the
// gateways' sessions are checked after each copy.
#include "broker.h"
#include "server_setting.h"
#include "cm_standin.h"
#include "copy_engine.h"
#include "copy_steps.h"
#include "file_checks.h"
#include "filegate.h"
#include "ftp_archive.h"
#include "ftp_daemons.h"
#include "gateway_bed.h"
#include "movie.h"
#include "record_ends.h"
#include "save_frame.h"
#include "scheduler_records.h"
#include "server_client.h"
#include "state_files.h"
#include "user_interface_i.h"
#include "vaultgate.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <type_traits>

// Randomness the test can withhold: while withheld_ids > 0, each draw of an
// object id's bytes in this process fails as on a kernel without randomness
// (and counts one down). Other draws go to the kernel.
std::atomic<int> withheld_ids{0};
extern "C" ssize_t getrandom(void* buf, size_t len, unsigned int flags) {
  if (len == broker::kRandomIdBytes) {
    for (int n = withheld_ids.load(); n > 0;)
      if (withheld_ids.compare_exchange_weak(n, n - 1)) {
        errno = ENOSYS;
        return -1;
      }
  }
  return syscall(SYS_getrandom, buf, len, flags);
}

namespace {

using namespace std::chrono_literals;

const std::string& movie_bytes() {
  static const std::string bytes = bed::random_bytes(3 * 1048576 + 5);
  return bytes;
}

using ms::count;
using ms::file_of;
using ms::outcome;

// Every session a host's content manager opened or created was closed or
// aborted afterwards.
bool sessions_balanced(const bed::ContentManager::View& host) {
  std::istringstream log(host.log());
  std::vector<std::string> open;
  for (std::string line; std::getline(log, line);) {
    const auto at = line.find(" -> status=0 handle=");
    const bool opens = line.rfind("cm_session_create ", 0) == 0 || line.rfind("cm_session_open ", 0) == 0;
    if (opens && at != std::string::npos) {
      const auto h = at + 20;
      open.push_back(line.substr(h, line.find(' ', h) - h));
    } else if (line.rfind("cm_session_close handle=", 0) == 0 ||
               line.rfind("cm_session_abort handle=", 0) == 0) {
      const auto h = line.find('=') + 1;
      const std::string handle = line.substr(h, line.find(' ', h) - h);
      open.erase(std::remove(open.begin(), open.end(), handle), open.end());
    }
  }
  return open.empty();
}

// The archive servers a world is made with: the archive emulator (with its
// failure switches), or vsftpd or proftpd as a standard FTP server, whose
// listing has none of the archive's columns.
enum class ArchiveKind { emulator, vsftpd, proftpd };
struct ArchiveSpec {
  ArchiveKind kind = ArchiveKind::emulator;
  bed::FtpArchive::Options emulator{};
  std::string vsftpd_config;  // further lines of vsftpd's configuration
  ArchiveSpec() = default;
  ArchiveSpec(bed::FtpArchive::Options o) : emulator(std::move(o)) {}  // NOLINT: the emulator's
  static ArchiveSpec standard(std::string config = "") {
    ArchiveSpec s;
    s.kind = ArchiveKind::vsftpd;
    s.vsftpd_config = std::move(config);
    return s;
  }
  static ArchiveSpec of(ArchiveKind kind) {
    ArchiveSpec s;
    s.kind = kind;
    return s;
  }
};

// One archive server of either kind, on the host given.
class Archive {
  // f applied to the one server, whichever kind it is.
  template <typename F>
  auto with(F f) const {
    if (emulator_) return f(*emulator_);
    if (proftpd_) return f(*proftpd_);
    return f(*standard_);
  }
 public:
  Archive(const ArchiveSpec& spec, const std::string& host) {
    if (spec.kind == ArchiveKind::proftpd) {
      proftpd_ = std::make_unique<bed::Proftpd>(host);
    } else if (spec.kind == ArchiveKind::vsftpd) {
      standard_ = std::make_unique<bed::Vsftpd>(host, spec.vsftpd_config);
    } else {
      bed::FtpArchive::Options o = spec.emulator;
      o.host = host;
      emulator_ = std::make_unique<bed::FtpArchive>(o);
    }
  }
  std::string host() const { return with([](auto& a) { return a.host(); }); }
  int port() const { return with([](auto& a) { return a.port(); }); }
  std::string user() const { return with([](auto& a) { return a.user(); }); }
  std::string password() const { return with([](auto& a) { return a.password(); }); }
  std::string root() const { return with([](auto& a) { return a.root(); }); }
  void put(const std::string& name, const std::string& bytes) const {
    with([&](auto& a) { a.put(name, bytes); });
  }
  std::vector<std::string> commands() const {
    return with([](auto& a) { return a.commands(); });
  }
  bed::Process& process() {
    return emulator_ ? emulator_->process()
                     : proftpd_ ? proftpd_->process() : standard_->process();
  }
  bed::Vaultgate::Server gateway_server() const {
    return with([](auto& a) { return bed::Vaultgate::server_of(a); });
  }
  // The emulator's stalled retrievals go on.
  void release() const {
    if (!emulator_) throw std::logic_error("only the emulator stalls its retrievals");
    emulator_->release();
  }

 private:
  std::unique_ptr<bed::FtpArchive> emulator_;
  std::unique_ptr<bed::Vsftpd> standard_;
  std::unique_ptr<bed::Proftpd> proftpd_;
};

struct World {
  bed::NameServer names;
  Archive arch1, arch2;
  bed::Vaultgate va1, va2;
  bed::ContentManager cm;
  bed::Filegate vf1, vf2;
  std::string home = bed::make_temp_dir("koru");
  ServerState st{paths()};
  std::unique_ptr<user_interface_i> ui;
  session_context root{};

  static bed::ContentManager::Options two_hosts(long long pause_open_after,
                                                std::vector<std::string> fail,
                                                std::vector<std::string> delay,
                                                std::vector<std::string> args) {
    bed::ContentManager::Options o;
    o.pause_open_after = pause_open_after;
    o.fail = std::move(fail);
    o.delay = std::move(delay);
    o.args = std::move(args);
    bed::ContentManager::Host second;
    second.address = "127.0.0.2";
    o.hosts = {second};
    return o;
  }
  ServerPaths paths() const { return ServerPaths::in(home); }

  // first: arch1's kind and options (arch2 is of the same kind, with none);
  // cm_pause: the bytes an opened title sends before it stalls (-1: never);
  // cm_fail, cm_delay: the content manager's rules for both hosts; cm_args:
  // its further options.
  explicit World(const ArchiveSpec& first = {}, long long cm_pause = -1,
                 std::vector<std::string> cm_fail = {}, std::vector<std::string> cm_delay = {},
                 std::vector<std::string> cm_args = {})
      : arch1(first, "127.0.0.1"),
        arch2(ArchiveSpec::of(first.kind), "127.0.0.2"),
        va1(names, arch1.gateway_server(), "arch1"),
        va2(names, arch2.gateway_server(), "arch2"),
        cm(two_hosts(cm_pause, std::move(cm_fail), std::move(cm_delay), std::move(cm_args))),
        vf1(names, {"127.0.0.1", "vfs1", "vfs1_kill", {}, {}}),
        vf2(names, {"127.0.0.2", "vfs2", "vfs2_kill", {}, {}}) {
    bed::orb();
    omniORB::setClientCallTimeout(10000);
    bed::set_server_setting("NS_IOR_FILE", names.ior_file().c_str());
    ui = std::make_unique<user_interface_i>(st);
    install_remote_deletion(st);
    {
      LockHold hold(st.lock);
      root.session_id = static_cast<CORBA::Long>(
          st.catalogue.sessions.create_context(st.catalogue.root.get(), 0)->number);
    }
    ui->register_AS(root, "arch1", "A1");
    ui->register_AS(root, "arch2", "A2");
    ui->register_VFS(root, "vfs1", "V1", 0);
    ui->register_VFS(root, "vfs2", "V2", 0);
  }

  // No worker may outlive the state it works on.
  ~World() { bed::eventually([] { return WorkerCount::running() == 0; }, 60s); }

  StorageServer& server(const std::string& name) {
    StorageServer* s = st.catalogue.servers.find_any(name);
    if (!s) throw std::runtime_error("no server " + name);
    return *s;
  }

  // A movie in the root (or the directory of that name under it) whose
  // first bitstream holds the test bytes' size.
  movie* plant(const std::string& name, const std::string& source_ip = "127.0.0.1",
               int source_port = 0, const std::string& dir = "") {
    LockHold hold(st.lock);
    directory* in = st.catalogue.root.get();
    if (!dir.empty()) {
      if (!in->get_subdir(dir, 0)) in->create_subdir(dir, 0, 3);
      in = in->get_subdir(dir, 0);
    }
    auto m = std::make_unique<movie>(name);
    MovieDescription d;
    d.name = name;
    d.format = "MPEG1";
    StreamDescription b;
    b.info = "main";
    b.speed = 1;
    b.rate = 1500000;
    b.playsize.count = true;
    b.playsize.low = static_cast<std::uint32_t>(movie_bytes().size());
    b.source_ip = source_ip;
    b.source_port = static_cast<std::uint16_t>(source_port);
    d.streams.push_back(b);
    m->set_description(d);
    return in->adopt_movie(std::move(m));
  }

  // A record of m's copy already stored on the server.
  StoredFile* seed(movie* m, const std::string& server_name, std::int32_t megabytes = 3) {
    LockHold hold(st.lock);
    StorageServer& s = server(server_name);
    auto f = std::make_unique<StoredFile>(m->get_movie_name());
    f->set_associated_movie(m, 0, megabytes);
    StoredFile* out = s.add_file(std::move(f));
    if (s.kind == ServerKind::archive)
      m->add_to_archive_list(out);
    else
      m->add_to_file_list(out), s.calculate_capacity();
    return out;
  }

  // A movie whose test bytes lie on the server (its archive or its host of
  // the content manager) and are recorded there.
  movie* stored(const std::string& name, const std::string& server_name,
                const std::string& dir = "") {
    movie* m = plant(name, "127.0.0.1", 0, dir);
    if (server_name == "A1") arch1.put(name, movie_bytes());
    else if (server_name == "A2") arch2.put(name, movie_bytes());
    else cm.at(server_name == "V1" ? "127.0.0.1" : "127.0.0.2").put_title(name, movie_bytes());
    seed(m, server_name);
    return m;
  }

  // "complete" once the copy into the server's record of that name ended
  // well, "gone" once it failed (the record left), "running" else.
  std::string state_of(const std::string& server_name, const std::string& file) {
    LockHold hold(st.lock);
    StoredFile* f = server(server_name).find_file(file);
    if (!f) return "gone";
    return f->uploading() ? "running" : "complete";
  }
  // A failed copy drops its record before it gives its gateway clients
  // back and ends: "gone" waits for the copy threads too.
  std::string wait_end(const std::string& server_name, const std::string& file) {
    std::string s;
    bed::eventually([&] { return (s = state_of(server_name, file)) != "running"; }, 60s);
    if (s == "gone") bed::eventually([] { return WorkerCount::running() == 0; }, 60s);
    return s;
  }
  int readers(const std::string& server_name, const std::string& file) {
    LockHold hold(st.lock);
    StoredFile* f = server(server_name).find_file(file);
    return f ? f->readers : -1;
  }
  std::int64_t free_mb(const std::string& server_name) {
    LockHold hold(st.lock);
    return server(server_name).current_capacity;
  }
  std::int64_t total_mb(const std::string& server_name) {
    LockHold hold(st.lock);
    return server(server_name).total_capacity;
  }
  int status(const std::string& server_name) {
    LockHold hold(st.lock);
    return server(server_name).status;
  }
};

// One world for all the tests of the suite S; S may name its first
// archive's kind and options.
template <typename S>
class WorldSuite : public ::testing::Test {
 protected:
  static ArchiveSpec first_archive() { return {}; }
  static void SetUpTestSuite() { world = new World(S::first_archive()); }
  static void TearDownTestSuite() {
    delete world;
    world = nullptr;
  }
  static World* world;
};
template <typename S>
World* WorldSuite<S>::world = nullptr;

// The copies of every direction, with both archives emulated and with both
// standard FTP servers, vsftpd or proftpd (skipped where it is not unpacked).
struct EmulatedArchives {
  static ArchiveSpec spec() { return {}; }
  static std::string missing() { return ""; }
};
struct StandardArchives {
  static ArchiveSpec spec() { return ArchiveSpec::standard(); }
  static std::string missing() { return ""; }
};
struct ProftpdArchives {
  static ArchiveSpec spec() { return ArchiveSpec::of(ArchiveKind::proftpd); }
  static std::string missing() { return bed::Proftpd::missing(); }
};
struct ArchiveNames {
  template <typename K>
  static std::string GetName(int) {
    if (std::is_same_v<K, ProftpdArchives>) return "Proftpd";
    return std::is_same_v<K, EmulatedArchives> ? "Emulator" : "Vsftpd";
  }
};

template <typename K>
class Copies : public WorldSuite<Copies<K>> {
 public:
  static ArchiveSpec first_archive() { return K::spec(); }
  static void SetUpTestSuite() {
    if (K::missing().empty()) WorldSuite<Copies<K>>::SetUpTestSuite();
  }
  void SetUp() override {
    if (const std::string why = K::missing(); !why.empty()) GTEST_SKIP() << why;
  }
};
using ArchiveKinds = ::testing::Types<EmulatedArchives, StandardArchives, ProftpdArchives>;
TYPED_TEST_SUITE(Copies, ArchiveKinds, ArchiveNames);

TYPED_TEST(Copies, ArchiveToArchiveAndToVideo) {
  World& w = *this->world;
  movie* m = w.stored("harbour", "A1");
  const std::int64_t total = w.total_mb("V1");

  EXPECT_EQ(outcome([&] { EXPECT_EQ(w.ui->copy_file(w.root, "/harbour", "A1", "A2"), 0); }), "ok");
  EXPECT_EQ(w.wait_end("A2", "harbour"), "complete");
  EXPECT_EQ(file_of(w.arch2.root() + "/harbour"), movie_bytes());

  EXPECT_EQ(outcome([&] { EXPECT_GT(w.ui->copy_file(w.root, "/harbour", "A1", "V1"), 0); }), "ok");
  EXPECT_EQ(w.wait_end("V1", "harbour"), "complete");
  EXPECT_EQ(w.cm.at("127.0.0.1").title("harbour"), movie_bytes());
  EXPECT_EQ(w.free_mb("V1"), total - 3);
  EXPECT_EQ(w.readers("A1", "harbour"), 0);
  EXPECT_EQ(w.status("V1"), server_status::idle);
  EXPECT_TRUE(sessions_balanced(w.cm.at("127.0.0.1")));
  LockHold hold(w.st.lock);
  EXPECT_EQ(m->get_archive_list().size(), 2u);
  ASSERT_EQ(m->get_file_list().size(), 1u);
  EXPECT_EQ(m->get_file_list()[0]->status_bits(), copy_status::ready);
}

TYPED_TEST(Copies, VideoToArchive) {
  World& w = *this->world;
  w.stored("tide", "V2");
  ASSERT_EQ(outcome([&] { w.ui->copy_file(w.root, "tide", "V2", "A1"); }), "ok");
  EXPECT_EQ(w.wait_end("A1", "tide"), "complete");
  EXPECT_EQ(file_of(w.arch1.root() + "/tide"), movie_bytes());
  EXPECT_EQ(w.readers("V2", "tide"), 0);
  EXPECT_TRUE(sessions_balanced(w.cm.at("127.0.0.2")));
}

TYPED_TEST(Copies, UploadsFromOutsideSenders) {
  World& w = *this->world;
  const int port = bed::free_port();
  movie* m = w.plant("sender", "127.0.0.1", port);
  CopyStart video;
  {
    LockHold hold(w.st.lock);
    auto f = std::make_unique<StoredFile>("sender");
    f->set_associated_movie(m, 0, 3);
    video = start_copy(w.st, CopyOrder{&w.server("V1"), std::move(f), nullptr, *m->get_description()});
    ASSERT_EQ(video.code, 0);
    m->add_to_file_list(video.record);
  }
  const int fd = bed::connect_from("127.0.0.1", port);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(bed::send_all(fd, movie_bytes()));
  close(fd);
  ASSERT_TRUE(video.handle->wait_for(60s));
  EXPECT_TRUE(video.handle->succeeded());
  EXPECT_EQ(w.cm.at("127.0.0.1").title("sender"), movie_bytes());

  // Into an archive: its daemon fetches from the sender's address.
  vg::Sender sender(movie_bytes(), [&] {
    return bed::command_index(w.arch2.commands(), "STOR sender") >= 0;
  });
  CopyStart archive;
  {
    LockHold hold(w.st.lock);
    MovieDescription d = *m->get_description();
    d.streams[0].source_ip = "127.0.0.2";
    d.streams[0].source_port = static_cast<std::uint16_t>(sender.port());
    auto f = std::make_unique<StoredFile>("sender");
    f->set_associated_movie(m, 0, 3);
    archive = start_copy(w.st, CopyOrder{&w.server("A2"), std::move(f), nullptr, d});
    ASSERT_EQ(archive.code, 0);
    m->add_to_archive_list(archive.record);
  }
  ASSERT_TRUE(archive.handle->wait_for(60s));
  EXPECT_TRUE(archive.handle->succeeded());
  EXPECT_EQ(file_of(w.arch2.root() + "/sender"), movie_bytes());
}

TYPED_TEST(Copies, VideoToVideoEndsAsACleanFailure) {
  World& w = *this->world;
  movie* m = w.stored("ferry", "V1");
  const std::int64_t free2 = w.free_mb("V2");
  {
    // Started as copy_file starts it, the room looked at before the copy,
    // which fails fast, can take the lock to end.
    LockHold hold(w.st.lock);
    auto f = std::make_unique<StoredFile>("ferry");
    f->set_associated_movie(m, 0, 3);
    CopyStart c = start_copy(w.st, CopyOrder{&w.server("V2"), std::move(f),
                                              m->get_file_list()[0], *m->get_description()});
    ASSERT_EQ(c.code, 0);
    m->add_to_file_list(c.record);
    EXPECT_EQ(w.server("V2").current_capacity, free2 - 3) << "the running copy's room is taken";
  }
  EXPECT_EQ(w.wait_end("V2", "ferry"), "gone");
  EXPECT_FALSE(w.cm.at("127.0.0.2").has_title("ferry"));
  EXPECT_TRUE(sessions_balanced(w.cm.at("127.0.0.1")));
  EXPECT_TRUE(sessions_balanced(w.cm.at("127.0.0.2"))) << w.cm.at("127.0.0.2").log();
  EXPECT_EQ(w.free_mb("V2"), free2);
  EXPECT_EQ(w.readers("V1", "ferry"), 0);
  EXPECT_EQ(w.status("V2"), server_status::idle);
  EXPECT_EQ(w.cm.at("127.0.0.1").title("ferry"), movie_bytes()) << "the source is untouched";
}

TYPED_TEST(Copies, ATransferRemovesItsSourceOnlyAfterSuccess) {
  World& w = *this->world;
  w.stored("quay", "A1");
  ASSERT_EQ(outcome([&] { w.ui->transfer_file(w.root, "/quay", "A1", "V2"); }), "ok");
  EXPECT_EQ(w.wait_end("V2", "quay"), "complete");
  EXPECT_TRUE(bed::eventually([&] { return w.state_of("A1", "quay") == "gone"; }));
  EXPECT_TRUE(bed::eventually([&] { return file_of(w.arch1.root() + "/quay") == "<none>"; }));
  EXPECT_EQ(w.cm.at("127.0.0.2").title("quay"), movie_bytes());

  // A transfer whose copy fails keeps its source.
  ASSERT_EQ(outcome([&] { w.ui->transfer_file(w.root, "/quay", "V2", "V1"); }), "ok");
  EXPECT_EQ(w.wait_end("V1", "quay"), "gone");
  EXPECT_EQ(w.state_of("V2", "quay"), "complete");
  EXPECT_EQ(w.cm.at("127.0.0.2").title("quay"), movie_bytes());
}

// A movie made by copy_movie shares its source's stored copies. A transfer
// of one of them removes the source copy from both: the new copy is theirs
// alike, and stays while either movie does.
TYPED_TEST(Copies, ATransferKeepsWhatOtherMoviesShare) {
  World& w = *this->world;
  movie* m = w.stored("wharf", "A1");
  ASSERT_EQ(outcome([&] { w.ui->copy_movie(w.root, "/wharf", "/twin", false); }), "ok");
  ASSERT_EQ(outcome([&] { w.ui->transfer_file(w.root, "/wharf", "A1", "V2"); }), "ok");
  EXPECT_EQ(w.wait_end("V2", "wharf"), "complete");
  ASSERT_TRUE(bed::eventually([&] { return w.state_of("A1", "wharf") == "gone"; }));
  {
    LockHold hold(w.st.lock);
    movie* twin = w.st.catalogue.root->get_movie("twin");
    ASSERT_NE(twin, nullptr);
    EXPECT_TRUE(twin->get_archive_list().empty());
    ASSERT_EQ(twin->get_file_list().size(), 1u) << "the twin kept no copy";
    ASSERT_EQ(m->get_file_list().size(), 1u);
    EXPECT_EQ(twin->get_file_list()[0], m->get_file_list()[0]);
    EXPECT_EQ(m->get_file_list()[0]->refs, 2);
    EXPECT_EQ(m->get_file_list()[0]->movies.size(), 2u);
  }
  ASSERT_EQ(outcome([&] { w.ui->remove_movie(w.root, "/wharf"); }), "ok");
  EXPECT_EQ(w.state_of("V2", "wharf"), "complete") << "the twin still holds it";
  EXPECT_EQ(w.cm.at("127.0.0.2").title("wharf"), movie_bytes());
  ASSERT_EQ(outcome([&] { w.ui->remove_movie(w.root, "/twin"); }), "ok");
  EXPECT_EQ(w.state_of("V2", "wharf"), "gone");
  EXPECT_TRUE(bed::eventually([&] { return !w.cm.at("127.0.0.2").has_title("wharf"); }));
}

TYPED_TEST(Copies, RemovingACopyDeletesItsFileOnce) {
  World& w = *this->world;
  movie* m = w.stored("pier", "V1");
  const std::int64_t free1 = w.free_mb("V1");
  // Only the path's last name counts.
  ASSERT_EQ(outcome([&] { w.ui->remove_file_from(w.root, "/no/such/pier", "V1"); }), "ok");
  EXPECT_EQ(w.state_of("V1", "pier"), "gone");
  EXPECT_FALSE(w.cm.at("127.0.0.1").has_title("pier"));
  EXPECT_EQ(count(w.cm.at("127.0.0.1").log(), "cm_title_delete name=\"pier\""), 1u);
  EXPECT_EQ(w.free_mb("V1"), free1 + 3);
  LockHold hold(w.st.lock);
  EXPECT_TRUE(m->get_file_list().empty());
  EXPECT_EQ(m->get_status(), kMovieAbstract);
}

TYPED_TEST(Copies, RefusalsChangeNothing) {
  World& w = *this->world;
  movie* m = w.stored("dock", "A1");
  session_context ann{};
  {
    LockHold hold(w.st.lock);
    ann.session_id = static_cast<CORBA::Long>(
        w.st.catalogue.sessions.create_context(w.st.catalogue.root.get(), 3)->number);
  }
  ASSERT_EQ(outcome([&] { w.ui->register_VFS(w.root, "vfs1", "V3", 1); }), "ok");
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string expect;
  } cases[] = {
      {"not root", [&] { w.ui->copy_file(ann, "/dock", "A1", "A2"); },
       "Sorry, only root can perform file operations"},
      {"transfer, not root", [&] { w.ui->transfer_file(ann, "/dock", "A1", "A2"); },
       "Sorry, only root can perform file operations"},
      {"remove, not root", [&] { w.ui->remove_file_from(ann, "/dock", "A1"); },
       "Sorry, only root can perform file operations"},
      {"no movie", [&] { w.ui->copy_file(w.root, "/nothing", "A1", "A2"); },
       "Movie not found (invalid path?)"},
      {"not on source", [&] { w.ui->copy_file(w.root, "/dock", "A2", "V1"); },
       "Movie not present on source"},
      {"source is destination", [&] { w.ui->copy_file(w.root, "/dock", "A1", "A1"); },
       "Movie already stored on destination system"},
      {"unknown destination", [&] { w.ui->copy_file(w.root, "/dock", "A1", "X"); },
       "Wrong destination or source server"},
      {"no room", [&] { w.ui->copy_file(w.root, "/dock", "A1", "V3"); }, "File too long"},
      {"remove, no such file", [&] { w.ui->remove_file_from(w.root, "/dock", "A2"); },
       "Can't find file on source!"},
      {"remove, no such server", [&] { w.ui->remove_file_from(w.root, "/dock", "X"); },
       "Can't find this file"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.call), c.expect) << c.what;
  EXPECT_EQ(w.state_of("V3", "dock"), "gone");
  EXPECT_EQ(w.state_of("A1", "dock"), "complete");
  LockHold hold(w.st.lock);
  EXPECT_EQ(m->get_archive_list().size(), 1u);
  EXPECT_TRUE(m->get_file_list().empty());
}

// The archive emulator's failure switch: every transfer on arch1 ends 426.
class FailedCopies : public WorldSuite<FailedCopies> {
 public:
  static ArchiveSpec first_archive() {
    bed::FtpArchive::Options o;
    o.fail_completion = 426;
    return o;
  }
};

TEST_F(FailedCopies, AFailedDownloadLeavesNoTitleNoSessionNoBusySource) {
  World& w = *world;
  w.stored("storm", "A1");
  const std::int64_t free1 = w.free_mb("V1");
  ASSERT_EQ(outcome([&] { w.ui->copy_file(w.root, "/storm", "A1", "V1"); }), "ok");
  EXPECT_EQ(w.wait_end("V1", "storm"), "gone");
  EXPECT_FALSE(w.cm.at("127.0.0.1").has_title("storm"));
  EXPECT_TRUE(sessions_balanced(w.cm.at("127.0.0.1")));
  EXPECT_EQ(count(w.cm.at("127.0.0.1").log(), "cm_session_abort "), 1u);
  EXPECT_EQ(w.readers("A1", "storm"), 0);
  EXPECT_EQ(w.free_mb("V1"), free1);
  EXPECT_EQ(w.status("V1"), server_status::idle);
  EXPECT_EQ(file_of(w.arch1.root() + "/storm"), movie_bytes()) << "the source stays";
}

TEST_F(FailedCopies, AFailedStoreLeavesNoPartialFile) {
  World& w = *world;
  w.stored("gale", "V2");
  ASSERT_EQ(outcome([&] { w.ui->copy_file(w.root, "/gale", "V2", "A1"); }), "ok");
  EXPECT_EQ(w.wait_end("A1", "gale"), "gone");
  EXPECT_TRUE(bed::eventually([&] { return file_of(w.arch1.root() + "/gale") == "<none>"; }));
  EXPECT_TRUE(sessions_balanced(w.cm.at("127.0.0.2")));
  EXPECT_EQ(w.readers("V2", "gale"), 0);
  EXPECT_EQ(w.cm.at("127.0.0.2").title("gale"), movie_bytes());
}

// Gateways that go away while their copies run.
class GoneGateways : public WorldSuite<GoneGateways> {
 protected:
  // An upload into the server from a sender that has not connected yet.
  CopyStart upload(const std::string& server, const std::string& name, int port) {
    World& w = *world;
    movie* m = w.plant(name, "127.0.0.1", port);
    LockHold hold(w.st.lock);
    auto f = std::make_unique<StoredFile>(name);
    f->set_associated_movie(m, 0, 3);
    CopyStart c = start_copy(w.st, CopyOrder{&w.server(server), std::move(f), nullptr,
                                            *m->get_description()});
    if (c.code == 0) m->add_to_file_list(c.record);
    return c;
  }
};

TEST_F(GoneGateways, UnregisteringAServerDuringItsCopyEndsTheCopy) {
  World& w = *world;
  const int port = bed::free_port();
  CopyStart c = upload("V1", "late", port);
  ASSERT_EQ(c.code, 0);
  ASSERT_EQ(outcome([&] { w.ui->unregister_VFS(w.root, "V1"); }), "ok");
  // The upload starts only when the copy asked for its name before the
  // record went; else it ends without writing.
  int fd = -1;
  ASSERT_TRUE(bed::eventually([&] { return c.handle->done() || (fd = bed::connect_now(port)) >= 0; },
                              60s));
  if (fd >= 0) {
    bed::send_all(fd, movie_bytes());
    close(fd);
  }
  ASSERT_TRUE(c.handle->wait_for(60s));
  EXPECT_FALSE(c.handle->succeeded()) << "its record went with the server";
}

TEST_F(GoneGateways, AGatewayKilledDuringACopyEndsItAsFailedWhileOthersAreAnswered) {
  World& w = *world;
  CopyStart c = upload("V2", "never", bed::free_port());  // nobody ever sends
  ASSERT_EQ(c.code, 0);
  ASSERT_TRUE(w.cm.at("127.0.0.2").wait_log("cm_session_create name=\"never\""));
  w.vf2.process().signal(9);
  // The server lock is free while the copy waits.
  EXPECT_EQ(outcome([&] { system_manager::server_names_var all = w.ui->show_all_VFS(w.root); }),
            "ok");
  ASSERT_TRUE(c.handle->wait_for(30s)) << "the wait is bounded";
  EXPECT_FALSE(c.handle->succeeded());
  EXPECT_EQ(w.state_of("V2", "never"), "gone");
  EXPECT_EQ(w.status("V2"), server_status::idle);
}

// Servers listed as usable whose gateway was never bound: the copy of
// either kind fails at its first step, its record leaves, nothing waits.
TEST_F(GoneGateways, ACopyIntoAServerWithoutAGatewayFailsCleanly) {
  World& w = *world;
  for (ServerKind kind : {ServerKind::archive, ServerKind::video}) {
    const std::string server = kind == ServerKind::archive ? "X1" : "X2";
    const std::string name = "lost" + server;
    movie* m = w.plant(name, "127.0.0.1", bed::free_port());
    CopyStart c;
    {
      LockHold hold(w.st.lock);
      auto s = std::make_unique<StorageServer>();
      s->kind = kind;
      s->name = server;
      s->reference = "nowhere";
      s->status = server_status::idle;
      s->total_capacity = s->current_capacity = 1000;
      StorageServer& target = *s;
      w.st.catalogue.servers.list(kind).push_back(std::move(s));
      auto f = std::make_unique<StoredFile>(name);
      f->set_associated_movie(m, 0, 3);
      c = start_copy(w.st, CopyOrder{&target, std::move(f), nullptr, *m->get_description()});
      ASSERT_EQ(c.code, 0) << server;
      if (kind == ServerKind::archive)
        m->add_to_archive_list(c.record);
      else
        m->add_to_file_list(c.record);
    }
    ASSERT_TRUE(c.handle->wait_for(30s)) << server;
    EXPECT_FALSE(c.handle->succeeded()) << server;
    EXPECT_EQ(w.state_of(server, name), "gone") << server;
    EXPECT_EQ(w.status(server), server_status::idle) << server;
  }
}

// What the target must hold for a copy to count: the source's exact size
// when the source told it, else the record's whole megabytes. An archive
// cannot state a size of 2 GiB or more: such a target passes only with a
// source that large.
TEST(CopyChecks, AWholeCopyHoldsTheSourcesSize) {
  using copy_steps::SizeCheck;
  using copy_steps::StoredSize;
  const std::int64_t mib = 1048576, limit = copy_steps::kStatusSizeLimit;
  const StoredSize none{}, large = StoredSize::over_limit();
  auto of = [](std::int64_t b) { return StoredSize::of(b); };
  struct Case {
    StoredSize target, source;
    std::int32_t megabytes;
    SizeCheck check;
  } cases[] = {
      {of(3 * mib + 5), of(3 * mib + 5), 3, SizeCheck::whole},
      {of(3 * mib + 4), of(3 * mib + 5), 3, SizeCheck::differs},  // one byte short: the megabytes would agree
      {of(3 * mib + 6), of(3 * mib + 5), 3, SizeCheck::differs},
      {of(0), of(0), 0, SizeCheck::whole},
      {of(3 * mib + 4), none, 3, SizeCheck::whole},  // the source could not say
      {of(2 * mib), none, 3, SizeCheck::differs},
      {none, of(3 * mib + 5), 3, SizeCheck::unknown},  // the target could not say
      {of(-1), none, 0, SizeCheck::differs},
      // 2 GiB and more: exact where a video server holds it ...
      {of(limit + 5), of(limit + 5), 2048, SizeCheck::whole},
      {of(limit + 4), of(limit + 5), 2048, SizeCheck::differs},
      {of(limit + 5), large, 2048, SizeCheck::whole},  // from an archive: by its record
      {of(limit - 1), large, 2048, SizeCheck::differs},
      // ... and unstated where an archive does.
      {large, of(limit), 2048, SizeCheck::unstated},
      {large, of(5 * limit), 10240, SizeCheck::unstated},
      {large, of(limit - 1), 2047, SizeCheck::differs},  // would have fit: it should say
      {large, of(3 * mib + 5), 3, SizeCheck::differs},
      {large, large, 2048, SizeCheck::unstated},  // archive to archive: by the record
      {large, none, 2048, SizeCheck::unstated},
      {large, large, 2047, SizeCheck::differs},
      {large, none, 3, SizeCheck::differs},
  };
  auto text = [](const StoredSize& z) {
    return z.kind == StoredSize::exact ? std::to_string(z.bytes)
                                       : z.kind == StoredSize::too_large ? "large" : "none";
  };
  for (const auto& c : cases)
    EXPECT_EQ(copy_steps::compare_sizes(c.target, c.source, c.megabytes), c.check)
        << text(c.target) << " " << text(c.source) << " " << c.megabytes;
}

// A start whose answer comes after the call time-out: the gateway went on
// with it and reports through the latch, so the copy is waited for and
// completes. Only "no such title" says that the start never happened: a
// title busy or a failed status call leaves the new title maybe there, and
// the copy waits for its report all the same. One the gateway refused after
// that time fails at once and leaves nothing open. Whatever the end, the
// video server holds the title only where the catalogue lists it.
TEST(SlowStarts, AStartAnsweredAfterTheCallTimeOutIsWaitedFor) {
  struct Case {
    const char* what;
    std::vector<std::string> fail;
    bool sends;
    // The content manager's answer to the first question on the title, which
    // the sender waits for before it sends; null: it sends at once.
    const char* first_answer;
    const char* end;
    // The bound on the looks after the report that tell no size (null: the
    // default, never reached here).
    const char* stall;
  } cases[] = {
      {"went on", {}, true, nullptr, "complete", nullptr},
      {"refused", {"cm_session_create=1:1"}, false, nullptr, "gone", nullptr},
      // The first question on the title (the rules' second call) comes
      // after the start; the first call asks whether the name is free.
      {"went on, its title busy when first asked", {"cm_title_status=9:1@2"}, true, "9",
       "complete", nullptr},
      {"went on, its status failed when first asked", {"cm_title_status=1:1@2"}, true, "1",
       "complete", nullptr},
      // Its size can't be asked after the report either, however long it is
      // asked: the copy fails, and its title goes.
      {"went on, its title busy throughout", {"cm_title_status=9@2"}, true, "9", "gone", "3"},
  };
  for (const auto& c : cases) {
    if (c.stall) bed::set_server_setting("KORU_COPY_STALL", c.stall);
    // The content manager takes its time over the upload's session.
    World w({}, -1, c.fail, {"cm_session_create=2500:1"});
    omniORB::setClientCallTimeout(1000);
    const int port = bed::free_port();
    movie* m = w.plant("late", "127.0.0.1", port);
    CopyStart started;
    {
      LockHold hold(w.st.lock);
      auto f = std::make_unique<StoredFile>("late");
      f->set_associated_movie(m, 0, 3);
      started = start_copy(w.st, CopyOrder{&w.server("V1"), std::move(f), nullptr,
                                            *m->get_description()});
      ASSERT_EQ(started.code, 0) << c.what;
      m->add_to_file_list(started.record);
    }
    if (c.first_answer) {
      EXPECT_TRUE(w.cm.at("127.0.0.1").wait_log(
          std::string("cm_title_status name=\"late\" -> status=") + c.first_answer, 30s))
          << c.what;
    }
    if (c.sends) {
      const int fd = bed::connect_from("127.0.0.1", port, 30s);
      ASSERT_GE(fd, 0) << c.what;
      EXPECT_TRUE(bed::send_all(fd, movie_bytes())) << c.what;
      ::close(fd);
    }
    EXPECT_TRUE(started.handle->wait_for(60s)) << c.what;
    omniORB::setClientCallTimeout(10000);
    EXPECT_EQ(w.state_of("V1", "late"), c.end) << c.what;
    if (std::string(c.end) == "complete") {
      EXPECT_TRUE(w.cm.at("127.0.0.1").title("late") == movie_bytes()) << c.what;
    } else {
      EXPECT_FALSE(w.cm.at("127.0.0.1").has_title("late")) << c.what;
    }
    EXPECT_TRUE(sessions_balanced(w.cm.at("127.0.0.1"))) << c.what;
    EXPECT_EQ(w.status("V1"), server_status::idle) << c.what;
    bed::set_server_setting("KORU_COPY_STALL", nullptr);
  }
}

// A start answered late and refused: the questions whether its target is
// there time out as well, so nothing tells the copy that the start never
// happened, and no report will come. Once the target has shown no growth
// for the bound, the copy ends failed with its usual cleanup.
TEST(SlowStarts, AStartRefusedUnheardEndsOnceItsTargetShowsNoGrowth) {
  World w({}, -1, {"cm_session_create=1:1"},
          {"cm_session_create=2500:1", "cm_title_status=1500:3@2"});
  bed::set_server_setting("KORU_COPY_STALL", "4");
  omniORB::setClientCallTimeout(1000);
  movie* m = w.plant("unheard", "127.0.0.1", bed::free_port());
  CopyStart started;
  {
    LockHold hold(w.st.lock);
    auto f = std::make_unique<StoredFile>("unheard");
    f->set_associated_movie(m, 0, 3);
    started = start_copy(w.st, CopyOrder{&w.server("V1"), std::move(f), nullptr,
                                          *m->get_description()});
    ASSERT_EQ(started.code, 0);
    m->add_to_file_list(started.record);
  }
  bed::set_server_setting("KORU_COPY_STALL", nullptr);
  ASSERT_TRUE(w.cm.at("127.0.0.1").wait_log("cm_session_create name=\"unheard\""));
  const bool ended = started.handle->wait_for(90s);
  omniORB::setClientCallTimeout(10000);
  ASSERT_TRUE(ended) << "the copy waits for a report that never comes";
  EXPECT_FALSE(started.handle->succeeded());
  EXPECT_EQ(w.state_of("V1", "unheard"), "gone");
  EXPECT_FALSE(w.cm.at("127.0.0.1").has_title("unheard"));
  EXPECT_TRUE(sessions_balanced(w.cm.at("127.0.0.1")));
  EXPECT_EQ(w.status("V1"), server_status::idle);
  LockHold hold(w.st.lock);
  EXPECT_TRUE(m->get_file_list().empty());
}

// An archive whose listing has no size columns and which answers no SIZE
// can't show that a copy into it is whole: the copy fails, says why, and
// removes what it wrote.
TEST(UnverifiableArchives, ACopyIntoAnArchiveThatStatesNoSizeFailsAndSaysWhy) {
  World w(ArchiveSpec::standard("cmds_denied=SIZE\n"));
  w.stored("mute", "V1");
  testing::internal::CaptureStdout();
  ASSERT_EQ(outcome([&] { w.ui->copy_file(w.root, "/mute", "V1", "A1"); }), "ok");
  const std::string state = w.wait_end("A1", "mute");
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(state, "gone");
  EXPECT_NE(out.find("The size of mute on A1 can't be stated: its archive gives none below 2 GiB"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("(2 GiB or more)"), std::string::npos) << out;
  EXPECT_TRUE(bed::eventually([&] { return file_of(w.arch1.root() + "/mute") == "<none>"; }));
}

// The client objects a gateway has handed out and not had back, from the
// lines it writes for each.
long long open_clients(const bed::Process& gate) {
  const std::string out = gate.out();
  const bool video = out.find("VFS_proxy_i::VFS_proxy_i(") != std::string::npos;
  const std::string made = video ? "VFS_proxy_i::cmClientCreate\n" : "AS_proxy_i::create_client\n";
  const std::string closed = video ? "VFS_proxy_i:: close_client refCount=" : "AS_proxy_i:: close_client refCount=";
  return static_cast<long long>(count(out, made)) - static_cast<long long>(count(out, closed) / 2);
}

// A copy whose latch cannot be made (no randomness for its id) fails at
// that step and still gives back every gateway client and session it had.
TEST(NoLatch, ACopyWithoutItsLatchGivesBackWhatItObtained) {
  World w;
  w.stored("v", "V1");
  w.stored("a", "A1");
  movie* sent = w.plant("sent", "127.0.0.1", bed::free_port());
  struct Case {
    const char* what;
    std::function<std::shared_ptr<CopyHandle>()> start;
    const char* target;
    const char* file;
  } cases[] = {
      {"video to archive", [&] { w.ui->copy_file(w.root, "/v", "V1", "A2"); return nullptr; }, "A2", "v"},
      {"archive to archive", [&] { w.ui->copy_file(w.root, "/a", "A1", "A2"); return nullptr; }, "A2", "a"},
      {"archive to video", [&] { w.ui->copy_file(w.root, "/a", "A1", "V2"); return nullptr; }, "V2", "a"},
      {"upload", [&] {
         LockHold hold(w.st.lock);
         auto f = std::make_unique<StoredFile>("sent");
         f->set_associated_movie(sent, 0, 3);
         CopyStart c = start_copy(w.st, CopyOrder{&w.server("V2"), std::move(f), nullptr,
                                                 *sent->get_description()});
         if (c.code == 0) sent->add_to_file_list(c.record);
         return c.handle;
       }, "V2", "sent"},
  };
  bed::Process* gates[] = {&w.va1.process(), &w.va2.process(), &w.vf1.process(), &w.vf2.process()};
  for (const auto& c : cases) {
    long long before[4];
    for (int k = 0; k < 4; ++k) before[k] = open_clients(*gates[k]);
    withheld_ids = 1;
    ASSERT_EQ(outcome([&] { c.start(); }), "ok") << c.what;
    EXPECT_EQ(w.wait_end(c.target, c.file), "gone") << c.what;
    EXPECT_EQ(withheld_ids.exchange(0), 0) << c.what << ": the latch's id was drawn";
    EXPECT_TRUE(bed::eventually([&] { return WorkerCount::running() == 0; })) << c.what;
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(open_clients(*gates[k]), before[k]) << c.what << ", gateway " << k;
    EXPECT_TRUE(sessions_balanced(w.cm.at("127.0.0.1"))) << c.what;
    EXPECT_TRUE(sessions_balanced(w.cm.at("127.0.0.2"))) << c.what;
    EXPECT_EQ(w.status(c.target), server_status::idle) << c.what;
  }
  EXPECT_EQ(w.readers("V1", "v"), 0);
  EXPECT_EQ(w.readers("A1", "a"), 0);
  EXPECT_FALSE(w.cm.at("127.0.0.2").has_title("a"));
  // With randomness back, the same copy goes through.
  ASSERT_EQ(outcome([&] { w.ui->copy_file(w.root, "/a", "A1", "A2"); }), "ok");
  EXPECT_EQ(w.wait_end("A2", "a"), "complete");
}

// A movie of 2 GiB and more: an archive cannot state its size (its file
// status has 32 bits), yet the copy into it completes when the source is
// that large and the transfer ended well. The title is a sparse file; the
// archive writes it whole, so this copy takes a while.
TEST(LargeCopies, AnArchiveThatCannotStateTheSizeTakesAMovieOf2GiBOrMore) {
  World w;
  const std::int64_t bytes = copy_steps::kStatusSizeLimit + 5;
  movie* m = w.plant("large");
  {
    LockHold hold(w.st.lock);
    MovieDescription d = *m->get_description();
    d.streams[0].playsize.high = 0;
    d.streams[0].playsize.low = static_cast<std::uint32_t>(bytes);
    m->set_description(d);
  }
  const std::string title = w.cm.at("127.0.0.1").title_path("large");
  const std::string stored = w.arch1.root() + "/large";
  bed::write_file(title, "");
  ASSERT_EQ(::truncate(title.c_str(), bytes), 0);
  w.seed(m, "V1", static_cast<std::int32_t>(bytes / 1048576));
  ASSERT_EQ(outcome([&] { w.ui->copy_file(w.root, "/large", "V1", "A1"); }), "ok");
  EXPECT_TRUE(bed::eventually([&] { return w.state_of("A1", "large") != "running"; }, 600s));
  EXPECT_EQ(w.state_of("A1", "large"), "complete");
  struct stat st{};
  EXPECT_EQ(::stat(stored.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1, bytes);
  ::unlink(stored.c_str());
  ::unlink(title.c_str());
}

// The save on disk, read back: whether it lists a record of that name on
// that server.
bool saved_record(World& w, const std::string& server, const std::string& file) {
  Catalogue cat;
  std::istringstream in(bed::read_file(w.paths().save));
  load_state(in, cat);
  const StorageServer* s = cat.servers.find_any(server);
  return s && s->find_file(file);
}

bool logged(const std::vector<std::string>& commands, const std::string& command) {
  return bed::command_index(commands, command) >= 0;
}

// A download into a content manager that answers busy to the title's
// status while the title is written, held half-way by the archive for
// longer than the growth bound. The copy asks its own session first: one
// that only gives back the size its create declared tells nothing either,
// so the copy waits for its report, and completes once the archive goes
// on. One whose create declared no size tells the bytes come so far: they
// stop, and the copy fails after the bound as any stalled one does.
TEST(BusyTitles, ADownloadAsksItsSessionThenTheTitleAndOnlySizesTellGrowth) {
  struct Case {
    const char* what;
    bool declared;  // the movie's size goes into the create
    const char* status;  // the title's while it is written
    const char* end;
  } cases[] = {
      {"its size declared: nothing told", true, "9", "complete"},
      // A content manager that makes a title known once its session is
      // closed: of the title its own session holds open, the copy learns
      // nothing from that either.
      {"its size declared, no such title while written: nothing told", true, "4", "complete"},
      {"no size declared: the session's bytes stop", false, "9", "gone"},
  };
  for (const auto& c : cases) {
    bed::FtpArchive::Options o;
    o.pause_retr_after = 1048576;
    World w(o, -1, {}, {}, {"--status-while-written", c.status});
    movie* m = w.stored("lagoon", "A1");
    if (!c.declared) {
      LockHold hold(w.st.lock);
      MovieDescription d = *m->get_description();
      d.streams[0].playsize = StreamSize{};
      m->set_description(d);
    }
    bed::set_server_setting("KORU_COPY_STALL", "3");
    ASSERT_EQ(outcome([&] { w.ui->copy_file(w.root, "/lagoon", "A1", "V1"); }), "ok") << c.what;
    bed::set_server_setting("KORU_COPY_STALL", nullptr);
    ASSERT_TRUE(bed::eventually([&] { return logged(w.arch1.commands(), "PAUSED RETR lagoon"); }))
        << c.what;
    // Four looks since the pause: twice the bound.
    const bed::ContentManager::View v1 = w.cm.at("127.0.0.1");
    const std::size_t before = count(v1.log(), "cm_session_status ");
    EXPECT_TRUE(bed::eventually([&] {
      return count(v1.log(), "cm_session_status ") >= before + 4 ||
             w.state_of("V1", "lagoon") != "running";
    }, 60s)) << c.what;
    // The title is asked only when the session told nothing.
    EXPECT_EQ(count(v1.log(), std::string("cm_title_status name=\"lagoon\" -> status=") +
                                  c.status) > 0,
              c.declared)
        << c.what;
    w.arch1.release();
    EXPECT_EQ(w.wait_end("V1", "lagoon"), c.end) << c.what;
    if (std::string(c.end) == "complete")
      EXPECT_TRUE(v1.title("lagoon") == movie_bytes()) << c.what;
    else
      EXPECT_FALSE(v1.has_title("lagoon")) << c.what;
    EXPECT_TRUE(sessions_balanced(v1)) << c.what;
    EXPECT_EQ(w.readers("A1", "lagoon"), 0) << c.what;
  }
}

// An archive that serves two sessions per host and sends slowly: the copy's
// transfer holds one, its looks at the growing file take the other, and the
// copy into it completes. Each look is a log-in of its own; how many there
// were is written out.
TEST(LimitedArchives, ACopyIntoAnArchiveOfFewConnectionsCompletes) {
  World w(ArchiveSpec::standard("max_per_ip=2\nmax_clients=2\nlocal_max_rate=131072\n"));
  w.stored("shoal", "V1");
  auto logins = [&] {
    const std::vector<std::string> all = w.arch1.commands();
    return std::count_if(all.begin(), all.end(),
                         [](const std::string& c) { return c.rfind("USER ", 0) == 0; });
  };
  const auto before = logins();
  bed::set_server_setting("KORU_COPY_STALL", "100");
  ASSERT_EQ(outcome([&] { w.ui->copy_file(w.root, "/shoal", "V1", "A1"); }), "ok");
  bed::set_server_setting("KORU_COPY_STALL", nullptr);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(bed::eventually([&] { return w.state_of("A1", "shoal") != "running"; }, 300s));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(w.wait_end("A1", "shoal"), "complete");
  EXPECT_TRUE(file_of(w.arch1.root() + "/shoal") == movie_bytes());
  // The looks: the log-ins after the transfer's, but the size check's.
  const std::vector<std::string> all = w.arch1.commands();
  const auto stor = std::find(all.begin(), all.end(), "STOR shoal");
  const auto looks =
      std::count_if(stor, all.end(), [](const std::string& c) { return c.rfind("USER ", 0) == 0; }) -
      1;
  std::printf("log-ins on the archive during a copy of %lld s: %ld, of which looks: %ld\n",
              static_cast<long long>(seconds), static_cast<long>(logins() - before),
              static_cast<long>(looks));
  RecordProperty("looks", static_cast<int>(looks));
  RecordProperty("seconds", static_cast<int>(seconds));
}

// Senders killed mid-file: the receiving daemon sees an end of data either
// way; the copy is complete only when the target holds the whole file.
TEST(KilledMidCopy, TheContentManagerDuringAVideoToArchiveCopy) {
  World w({}, 1048576);
  w.stored("cut", "V1");
  ASSERT_EQ(outcome([&] { w.ui->copy_file(w.root, "/cut", "V1", "A1"); }), "ok");
  ASSERT_TRUE(w.cm.at("127.0.0.1").wait_log("end=paused"));
  w.cm.kill();
  EXPECT_EQ(w.wait_end("A1", "cut"), "gone");
  EXPECT_TRUE(bed::eventually([&] { return file_of(w.arch1.root() + "/cut") == "<none>"; }))
      << "the partial file is gone";
  EXPECT_TRUE(bed::eventually([&] { return !saved_record(w, "A1", "cut"); }));
  LockHold hold(w.st.lock);
  EXPECT_TRUE(w.st.catalogue.root->get_movie("cut")->get_archive_list().empty());
}

TEST(KilledMidCopy, TheArchiveDaemonDuringAnArchiveToVideoCopy) {
  bed::FtpArchive::Options o;
  o.pause_retr_after = 1048576;
  World w(o);
  w.stored("cut", "A1");
  ASSERT_EQ(outcome([&] { w.ui->copy_file(w.root, "/cut", "A1", "V1"); }), "ok");
  ASSERT_TRUE(bed::eventually([&] { return logged(w.arch1.commands(), "PAUSED RETR cut"); }));
  w.arch1.process().signal(9);
  EXPECT_EQ(w.wait_end("V1", "cut"), "gone");
  EXPECT_TRUE(bed::eventually([&] { return !w.cm.at("127.0.0.1").has_title("cut"); }));
  EXPECT_TRUE(sessions_balanced(w.cm.at("127.0.0.1")));
  EXPECT_TRUE(bed::eventually([&] { return !saved_record(w, "V1", "cut"); }));
}

TEST(KilledMidCopy, TheSourceArchiveDaemonDuringAnArchiveToArchiveCopy) {
  bed::FtpArchive::Options o;
  o.pause_retr_after = 1048576;
  World w(o);
  w.stored("cut", "A1");
  ASSERT_EQ(outcome([&] { w.ui->copy_file(w.root, "/cut", "A1", "A2"); }), "ok");
  ASSERT_TRUE(bed::eventually([&] { return logged(w.arch1.commands(), "PAUSED RETR cut"); }));
  w.arch1.process().signal(9);
  EXPECT_EQ(w.wait_end("A2", "cut"), "gone");
  EXPECT_TRUE(bed::eventually([&] { return file_of(w.arch2.root() + "/cut") == "<none>"; }));
  EXPECT_TRUE(bed::eventually([&] { return !saved_record(w, "A2", "cut"); }));
}

// A world whose remote deletions wait at the gateway's door until the test
// lets them through; the save on disk is read as each one arrives.
struct HeldDeletions {
  World& w;
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  std::vector<std::string> seen;        // "server file", in arrival order
  std::vector<bool> saved_at_arrival;   // the save then still listed the record

  explicit HeldDeletions(World& world) : w(world) {
    RemoteWork::Remover real = w.st.catalogue.remote_work.remover();
    w.st.catalogue.remote_work.set_remover([this, real](Deletion& d) {
      {
        std::unique_lock<std::mutex> g(m);
        seen.push_back(d.server + " " + d.file);
        saved_at_arrival.push_back(saved_record(w, d.server, d.file));
        cv.notify_all();
        cv.wait(g, [this] { return open; });
      }
      return real(d);
    });
  }
  bool arrived(std::size_t n) {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, 30s, [&] { return seen.size() >= n; });
  }
  void let_through() {
    {
      std::lock_guard<std::mutex> g(m);
      open = true;
    }
    cv.notify_all();
  }
};

std::size_t line_of(const std::string& log, const std::string& text) {
  return log.find(text);
}

// The scheduler's placement, as its hold does it: the copy that gives way
// is evicted, and the download that needed its room starts.
TEST(HeldDeletion, AnEvictionIsSavedFirstAndDoneBeforeTheDownloadAsksForRoom) {
  World w;
  HeldDeletions held(w);
  w.stored("old", "V1");
  movie* wanted = w.stored("new", "A1");
  std::uint64_t old_copy = 0;
  {
    LockHold hold(w.st.lock);
    StorageServer& v = w.server("V1");
    v.total_capacity = 5;  // room for one of the two
    v.calculate_capacity();
    old_copy = v.find_file("old")->serial;
    save_vfs_conf(w.st);
  }
  ASSERT_TRUE(saved_record(w, "V1", "old"));
  std::thread placement([&] {
    LockHold hold(w.st.lock);
    RecordStore store(w.st);
    store.evict(old_copy);
    EXPECT_EQ(store.start_download(*wanted, w.server("V1")), DownloadStart::started);
  });
  ASSERT_TRUE(held.arrived(1));
  EXPECT_EQ(held.seen[0], "V1 old");
  EXPECT_FALSE(held.saved_at_arrival[0]) << "the save that drops the record is on disk first";
  // While the deletion is held, the download must not ask for its room.
  const auto& cm = w.cm.at("127.0.0.1");
  EXPECT_FALSE(bed::eventually(
      [&] { return cm.log().find("cm_session_create name=\"new\"") != std::string::npos; }, 3s));
  held.let_through();
  placement.join();
  EXPECT_EQ(w.wait_end("V1", "new"), "complete");
  const std::string log = cm.log();
  ASSERT_NE(line_of(log, "cm_title_delete name=\"old\""), std::string::npos);
  EXPECT_LT(line_of(log, "cm_title_delete name=\"old\""),
            line_of(log, "cm_session_create name=\"new\""));
  EXPECT_EQ(cm.title("new"), movie_bytes());
}

// A stored file that a running copy reads leaves the catalogue at once, and
// its server only after that copy has ended. The reader is a copy A1 -> A2
// whose source stalls mid-file until the test releases it.
TEST(HeldDeletion, AFileThatACopyReadsGoesOnlyAfterItsLastReader) {
  struct Case {
    const char* what;
    std::function<void(World&)> removal;
    bool movie_stays;
  } cases[] = {
      {"remove_movie", [](World& w) { w.ui->remove_movie(w.root, "/d/m"); }, false},
      {"brutal copy_movie",
       [](World& w) {
         w.plant("other");
         w.ui->copy_movie(w.root, "/other", "/d/m", true);
       },
       false},
      {"brutal remove_dir", [](World& w) { w.ui->remove_dir(w.root, "/d", true); }, false},
      {"transfer_file's source removal",
       [](World& w) {
         w.ui->transfer_file(w.root, "/d/m", "A1", "V1");
         EXPECT_EQ(w.wait_end("V1", "m"), "complete");
         bed::eventually([&] { return w.state_of("A1", "m") == "gone"; });
         // Its removal thread has ended, its deletions done: the reader is
         // the one worker left.
         bed::eventually([] { return WorkerCount::running() == 1; });
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bed::FtpArchive::Options o;
    o.pause_retr_after = 1048576;
    o.pause_retr_count = 1;  // the reader's retrieval only
    World w(o);
    w.stored("m", "A1", "d");
    ASSERT_EQ(outcome([&] { w.ui->copy_file(w.root, "/d/m", "A1", "A2"); }), "ok");
    ASSERT_TRUE(bed::eventually([&] { return logged(w.arch1.commands(), "PAUSED RETR m"); }));
    ASSERT_EQ(outcome([&] { c.removal(w); }), "ok");
    // The catalogue and the save change now; the file stays while read.
    EXPECT_EQ(w.state_of("A1", "m"), "gone");
    EXPECT_FALSE(saved_record(w, "A1", "m"));
    EXPECT_FALSE(logged(w.arch1.commands(), "DELE m"));
    EXPECT_EQ(file_of(w.arch1.root() + "/m"), movie_bytes());
    w.arch1.release();
    EXPECT_TRUE(bed::eventually([&] { return file_of(w.arch1.root() + "/m") == "<none>"; }))
        << "the last reader has ended";
    const auto commands = w.arch1.commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "DELE m"), 1);
    if (c.movie_stays) {
      EXPECT_EQ(w.wait_end("A2", "m"), "complete");
      EXPECT_EQ(file_of(w.arch2.root() + "/m"), movie_bytes());
    } else {
      // The reader's own new record went with the movie: it ends failed and
      // removes what it wrote, so no orphan stays on the archive.
      EXPECT_EQ(w.wait_end("A2", "m"), "gone");
      EXPECT_TRUE(bed::eventually([&] { return file_of(w.arch2.root() + "/m") == "<none>"; }));
    }
  }
}

// A stored name that a transfer may still write into is not given to a new
// copy. The movie is removed while its copy into the archive runs (the
// daemon holds back the store's end), and a movie of the same name and size
// but other bytes is copied there: two stores into one file would leave the
// removed movie's bytes under a record counted as complete.
TEST(NamesTaken, ANameAStoreStillWritesIsNotGivenToTheNextCopy) {
  const std::string hold = bed::make_temp_dir("hold") + "/hold";
  bed::write_file(hold, "");
  bed::FtpArchive::Options o;
  o.hold_completion = hold;
  World w(o);
  w.stored("m", "V1");
  ASSERT_EQ(outcome([&] { w.ui->copy_file(w.root, "/m", "V1", "A1"); }), "ok");
  ASSERT_TRUE(bed::eventually([&] { return file_of(w.arch1.root() + "/m") == movie_bytes(); }));
  ASSERT_EQ(outcome([&] { w.ui->remove_movie(w.root, "/m"); }), "ok");

  const std::string other = bed::random_bytes(movie_bytes().size(), 9);
  movie* again = w.plant("m");
  w.cm.at("127.0.0.2").put_title("m", other);
  w.seed(again, "V2");
  ASSERT_EQ(outcome([&] { w.ui->copy_file(w.root, "/m", "V2", "A1"); }), "ok");
  std::string name;
  {
    LockHold h(w.st.lock);
    ASSERT_EQ(again->get_archive_list().size(), 1u);
    name = again->get_archive_list()[0]->name;
  }
  EXPECT_NE(name, "m") << "the first store still writes that name";
  ASSERT_TRUE(bed::eventually([&] { return logged(w.arch1.commands(), "STOR " + name); }))
      << "the second store began";
  ::unlink(hold.c_str());
  EXPECT_EQ(w.wait_end("A1", name), "complete");
  EXPECT_EQ(file_of(w.arch1.root() + "/" + name), other);
  EXPECT_TRUE(bed::eventually([&] { return file_of(w.arch1.root() + "/m") == "<none>"; }))
      << "the first copy removed what it wrote";
  // Both copies have ended: the name is free again.
  EXPECT_TRUE(bed::eventually([] { return WorkerCount::running() == 0; }));
  LockHold h(w.st.lock);
  EXPECT_EQ(unique_name(w.server("A1"), w.st.catalogue.remote_work, "m"), "m");
}

// The whole state written on request goes through the one save queue: it
// never replaces a newer save, whichever ends first.
TEST(SaveOnRequest, NeverWritesOverANewerSave) {
  bed::orb();
  const std::string home = bed::make_temp_dir("koru");
  ServerState st{ServerPaths::in(home)};
  user_interface_i ui(st);
  session_context root{};
  {
    LockHold hold(st.lock);
    root.session_id = static_cast<CORBA::Long>(
        st.catalogue.sessions.create_context(st.catalogue.root.get(), 0)->number);
  }
  // The request names the save file as the server's working directory has it.
  char* cwd = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(home.c_str()), 0);
  MovieAttributes whole;
  whole.name = "save_conf";
  whole.format = whole.info = "";
  for (int round = 0; round < 100; ++round) {
    const std::string dir = "d" + std::to_string(round);
    auto save = std::async(std::launch::async, [&] { return ui.insert_movie(root, whole); });
    ASSERT_EQ(ui.create_dir(root, dir.c_str()), 0);
    ASSERT_EQ(save.get(), 0);
    // Both were answered: the file holds the directory.
    EXPECT_NE(bed::read_file(st.paths.save).find("\t\t" + dir + "\n"), std::string::npos)
        << "round " << round;
  }
  (void)!::chdir(cwd);
  std::free(cwd);
}

// A store into an archive that failed writes its two deletion lines, also
// where nothing is deleted because the store never started; only a store
// that started is followed by the deletion of what it wrote.
TEST(FailedStores, WriteTheirDeletionLinesAndDeleteOnlyWhatTheyWrote) {
  World w;
  w.stored("lost", "A1");
  w.va2.process().signal(9);  // the target's gateway: no client, no store
  testing::internal::CaptureStdout();
  ASSERT_EQ(outcome([&] { w.ui->copy_file(w.root, "/lost", "A1", "A2"); }), "ok");
  const std::string state = w.wait_end("A2", "lost");
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(state, "gone");
  const auto first = out.find("b_delete_from_AS 1\n");
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_NE(out.find("b_delete_from_AS 2\n", first), std::string::npos) << out;
  EXPECT_EQ(out.find("remove_file\n", first), std::string::npos) << "nothing was written";
  EXPECT_EQ(file_of(w.arch1.root() + "/lost"), movie_bytes());
}

}  // namespace

