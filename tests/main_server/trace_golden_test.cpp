// trace_golden_test.cpp -- the main server's trace lines of each copy
// direction, of registering servers and of loading a save file, compared
// line by line with the golden traces in traces/. koru_server runs end to end
// over omniNames, vaultgate in front of two archive emulators and filegate in
// front of two hosts of the content-manager stand-in; the upload from an
// outside sender into an archive, which no request of the server starts,
// runs on the server's own state in this process. Values that change from
// run to run are masked (golden.h).
#include "cm_standin.h"
#include "server_setting.h"
#include "copy_engine.h"
#include "filegate.h"
#include "ftp_archive.h"
#include "gateway_bed.h"
#include "golden.h"
#include "sample_movie.h"
#include "save_frame.h"
#include "system_test.h"
#include "user_interface_i.h"
#include "vaultgate.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <utility>

namespace {

using namespace std::chrono_literals;
using golden::between;
using golden::expect_golden;
using golden::Lines;
using golden::masked;
using golden::Masks;
using golden::text_of;
using ms::outcome;

const std::string& movie_bytes() {
  static const std::string bytes = bed::random_bytes(2 * 1048576 + 7, 17);
  return bytes;
}

// A request goes on writing after it has started its copy thread, which
// runs beside it. The request's own lines of that time (tail: the first of
// each after the head) are taken out where they fell and put right after
// the head, the lines it wrote before the thread could start (each
// beginning with one of head); the thread's lines follow in their order.
Lines request_first(Lines lines, const Lines& head, const Lines& tail) {
  auto in_head = [&](const std::string& l) {
    for (const auto& h : head)
      if (l.rfind(h, 0) == 0) return true;
    return false;
  };
  std::size_t end = 0;
  while (end < lines.size() && in_head(lines[end])) ++end;
  Lines moved;
  for (const auto& t : tail)
    for (auto k = lines.begin() + static_cast<std::ptrdiff_t>(end); k != lines.end(); ++k)
      if (*k == t) {
        moved.push_back(t);
        lines.erase(k);
        break;
      }
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(end), moved.begin(), moved.end());
  return lines;
}

MovieDescription harbour(const std::string& source_ip, int source_port) {
  return sample_movie("harbour", "test clip", static_cast<std::int64_t>(movie_bytes().size()),
                      source_ip, source_port);
}

// --- koru_server and its storage servers ------------------------------

// What a case changes in the world it runs in.
struct Setup {
  bed::FtpArchive::Options arch1, arch2;
  std::vector<std::string> cm_fail;  // the content manager's rules (both hosts)
  bool saved = true;                 // a save file with the four servers (and /harbour)
  std::string stored_on;             // where /harbour lies at start ("A1", "V1"), or nowhere
  std::int32_t stored_mb = 2;        // its record's length (the movie holds 2 MB and 7 bytes)
  // /lost with copies that a start drops: on V9 and A9, servers the file
  // does not register, and one on V1 saved while a copy into it ran.
  bool dropped_copies = false;
  std::string cut_before;  // the save file ends before the first of this text
  std::vector<std::string> env;  // "NAME=value" for koru_server
};

// A1, A2 (vault1, vault2: archive emulators on 127.0.0.1 and 127.0.0.2) and
// V1, V2 (vfs1, vfs2: the stand-in's hosts 127.0.0.1 and 127.0.0.2), the
// servers of the save file; koru_server over them once start() is called.
struct World {
  explicit World(const Setup& s)
      : arch1(s.arch1),
        arch2(on_second_host(s.arch2)),
        va1(std::make_unique<bed::Vaultgate>(names, bed::Vaultgate::server_of(arch1), "vault1")),
        va2(std::make_unique<bed::Vaultgate>(names, bed::Vaultgate::server_of(arch2), "vault2")),
        cm(content_manager(s.cm_fail)),
        vf1(video_gateway(names, "127.0.0.1", "vfs1")),
        vf2(video_gateway(names, "127.0.0.2", "vfs2")),
        env(s.env) {
    bed::write_file(server.path("user_data_file"), "root:qJ:0:/\n");
    if (s.saved) bed::write_file(server.path("filegate_save.conf"), save_file(s));
    if (s.stored_on == "A1") arch1.put("harbour", movie_bytes());
    if (s.stored_on == "V1") cm.at("127.0.0.1").put_title("harbour", movie_bytes());
  }
  ~World() { server.stop(); }

  static bed::FtpArchive::Options on_second_host(bed::FtpArchive::Options o) {
    o.host = "127.0.0.2";
    return o;
  }
  static bed::ContentManager::Options content_manager(const std::vector<std::string>& fail) {
    bed::ContentManager::Options o;
    o.fail = fail;
    bed::ContentManager::Host second;
    second.address = "127.0.0.2";
    o.hosts = {second};
    return o;
  }
  static std::unique_ptr<bed::Filegate> video_gateway(bed::NameServer& names,
                                                      const std::string& host,
                                                      const std::string& name) {
    return std::make_unique<bed::Filegate>(
        names, bed::Filegate::Options{host, name, name + "_kill", {}, {}});
  }

  // V1 holds 1000 MB and V2 500, so that an insert goes to V1.
  static std::string save_file(const Setup& setup) {
    Catalogue cat;
    auto add = [&](ServerKind kind, const char* name, const char* reference, std::int64_t mb) {
      auto s = std::make_unique<StorageServer>();
      s->kind = kind;
      s->name = name;
      s->reference = reference;
      s->total_capacity = s->current_capacity = mb;
      cat.servers.list(kind).push_back(std::move(s));
    };
    add(ServerKind::archive, "A1", "vault1", 0);
    add(ServerKind::archive, "A2", "vault2", 0);
    add(ServerKind::video, "V1", "vfs1", 1000);
    add(ServerKind::video, "V2", "vfs2", 500);
    if (StorageServer* s = cat.servers.find_any(setup.stored_on)) {
      movie* m = cat.root->adopt_movie(std::make_unique<movie>("harbour"));
      m->set_description(harbour("127.0.0.1", 0));
      StoredFile* f = s->add_file(std::make_unique<StoredFile>("harbour"));
      f->set_associated_movie(m, 0, 2);
      f->length = setup.stored_mb;
      if (s->kind == ServerKind::archive) {
        m->add_to_archive_list(f);
      } else {
        m->add_to_file_list(f);
        s->calculate_capacity();
      }
    }
    if (setup.dropped_copies) {
      add(ServerKind::video, "V9", "vfs9", 1000);
      add(ServerKind::archive, "A9", "vault9", 0);
      movie* m = cat.root->adopt_movie(std::make_unique<movie>("lost"));
      m->set_description(harbour("127.0.0.1", 0));
      for (const char* on : {"V9", "V1", "A9"}) {
        StorageServer* s = cat.servers.find_any(on);
        StoredFile* f = s->add_file(std::make_unique<StoredFile>("lost"));
        f->set_associated_movie(m, 0, 2);
        if (s->kind == ServerKind::archive) {
          m->add_to_archive_list(f);
        } else {
          if (s->name == "V1") f->status |= copy_status::uploading;
          m->add_to_file_list(f);
        }
      }
      // Out of the registry, so out of the file; their copies stay in the tree.
      cat.retired.push_back(cat.servers.take(ServerKind::video, "V9"));
      cat.retired.push_back(cat.servers.take(ServerKind::archive, "A9"));
    }
    const std::string text = format_state(cat);
    return text.substr(0, setup.cut_before.empty() ? text.size() : text.find(setup.cut_before));
  }

  void start() {
    ASSERT_TRUE(server.start(env)) << server.process().out();
    ui = ms::narrow(server);
    root = ms::login(ui, "root", "");
  }
  std::string out() { return server.process().out(); }

  // The run's own values, should any reach the server's lines.
  Masks masks() const {
    return {{server.home(), "<HOME>"},
            {":" + std::to_string(names.port()), ":<NS PORT>"},
            {":" + std::to_string(arch1.port()), ":<A1 PORT>"},
            {":" + std::to_string(arch2.port()), ":<A2 PORT>"}};
  }

  // The copy's lines from start to end (the line of another thread that
  // can only come once the copy has ended), the request's own put first.
  std::string copy_lines(std::size_t from, const std::string& start, const std::string& end,
                         const Lines& request_tail, std::size_t nth = 1) {
    Lines lines;
    bed::eventually([&] { return !(lines = between(out(), from, start, end, nth)).empty(); },
                    90s);
    EXPECT_FALSE(lines.empty()) << out().substr(from);
    static const Lines head = {"<<transfer_file>>", "<<copy_file>>", "AS(", "<<insert_movie"};
    return masked(text_of(request_first(lines, head, request_tail)), masks());
  }

  bed::NameServer names;
  bed::FtpArchive arch1, arch2;
  std::unique_ptr<bed::Vaultgate> va1, va2;
  bed::ContentManager cm;
  std::unique_ptr<bed::Filegate> vf1, vf2;
  std::vector<std::string> env;
  bed::KoruServer server{names};
  user_interface_var ui;
  session_context root{};
};

// A transfer of /harbour: its copy's lines, ended by the removal thread's
// verdict, which that thread writes once the copy has ended. A copy that
// failed has no verdict: the thread only saves, and the lines end at that
// save, the fourth (copy_file's, two of the failed copy's, the thread's).
std::string transfer(World& w, const std::string& source, const std::string& target,
                     bool copy_fails = false) {
  const std::size_t from = w.out().size();
  EXPECT_EQ(outcome([&] {
              w.ui->transfer_file(w.root, "/harbour", source.c_str(), target.c_str());
            }),
            "ok");
  const Lines tail = {"File copied", "<<save_vfs_conf()", "<<save_vfs_conf() configuration saved"};
  const std::string start = "<<transfer_file>> /harbour from " + source + " to " + target;
  if (copy_fails)
    return w.copy_lines(from, start, "<<save_vfs_conf() configuration saved", tail, 4);
  return w.copy_lines(from, start, "thr_fun_remove_file: ", tail);
}

// An insert of /harbour whose sender on 127.0.0.1 sends the movie: the
// upload's lines, ended by the thread of the archive copy that follows,
// which starts once the upload has ended and calls copy_file (or by the
// line that begins with end).
std::string insert(World& w, const std::string& end = "<<copy_file>> ") {
  const int port = bed::free_port();
  const std::size_t from = w.out().size();
  EXPECT_EQ(outcome([&] {
              w.ui->insert_movie(w.root, ms::attributes("/harbour", movie_bytes().size(), port));
            }),
            "ok");
  const int fd = bed::connect_from("127.0.0.1", port);
  EXPECT_GE(fd, 0);
  if (fd >= 0) {
    EXPECT_TRUE(bed::send_all(fd, movie_bytes()));
    ::close(fd);
  }
  return w.copy_lines(from, "<<insert_movie>> /harbour", end,
                      {"<<save_vfs_conf()", "<<save_vfs_conf() configuration saved"});
}

// A1 and V1 registered as a client does; each request writes all of its
// lines before it replies. The answers follow, marked "--".
std::string registration(World& w) {
  const std::size_t from = w.out().size();
  const std::string a = outcome([&] { w.ui->register_AS(w.root, "vault1", "A1"); });
  const std::string v = outcome([&] { w.ui->register_VFS(w.root, "vfs1", "V1", 0); });
  return masked(w.out().substr(from) + "-- register_AS: " + a + "\n-- register_VFS: " + v + "\n",
                w.masks());
}

// The start-up's lines up to the binding of the server's own name.
std::string start_lines(World& w) {
  const std::string out = w.out();
  const std::string bound = "has been bound to name koru\n";
  return masked(out.substr(0, out.find(bound) + bound.size()), w.masks());
}

// A restart after registration, vault1 and vfs1 killed meanwhile when gone.
std::string restart(World& w, bool gone) {
  registration(w);
  w.server.stop();
  if (gone)
    for (bed::Process* p : {&w.va1->process(), &w.vf1->process()}) {
      p->signal(9);
      p->wait();
    }
  w.start();
  return start_lines(w);
}

Setup stored_on(const std::string& server) {
  Setup s;
  s.stored_on = server;
  return s;
}
Setup failing_archive(const std::string& server, int which) {
  Setup s = stored_on(server);
  (which == 1 ? s.arch1 : s.arch2).fail_completion = 426;
  return s;
}
Setup failing_cm(const std::string& server, const std::string& rule) {
  Setup s = stored_on(server);
  s.cm_fail = {rule};
  return s;
}
Setup unsaved() {
  Setup s;
  s.saved = false;
  return s;
}
Setup dropping() {
  Setup s;
  s.dropped_copies = true;
  return s;
}
Setup cut_before(const std::string& text) {
  Setup s;
  s.cut_before = text;
  return s;
}

struct Case {
  const char* name;  // of the golden, traces/NAME.txt
  Setup setup;
  std::function<std::string(World&)> run;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"video_to_archive", stored_on("V1"), [](World& w) { return transfer(w, "V1", "A1"); }},
    {"video_to_archive_store_failed", failing_archive("V1", 1),
     [](World& w) { return transfer(w, "V1", "A1", true); }},
    // The source can't tell its size, and its record names another length.
    {"video_to_archive_size_differs",
     [] {
       Setup s = failing_cm("V1", "cm_title_status=9:1");
       s.stored_mb = 3;
       return s;
     }(),
     [](World& w) { return transfer(w, "V1", "A1", true); }},
    {"archive_to_archive", stored_on("A1"), [](World& w) { return transfer(w, "A1", "A2"); }},
    {"archive_to_archive_store_failed", failing_archive("A1", 2),
     [](World& w) { return transfer(w, "A1", "A2", true); }},
    {"sender_to_video", stored_on(""), [](World& w) { return insert(w); }},
    // The archive copy that follows finds no upload to copy.
    {"sender_to_video_close_failed", failing_cm("", "cm_session_close=1"),
     [](World& w) { return insert(w, "failure end of thread copying file: "); }},
    {"archive_to_video", stored_on("A1"), [](World& w) { return transfer(w, "A1", "V1"); }},
    {"archive_to_video_retrieve_failed", failing_archive("A1", 1),
     [](World& w) { return transfer(w, "A1", "V1", true); }},
    // From its second call on: the first is the copy's question whether V1
    // holds the name. Its size is asked again for the stall bound.
    {"archive_to_video_size_unknown",
     [] {
       Setup s = failing_cm("A1", "cm_title_status=9@2");
       s.env = {"KORU_COPY_STALL=3"};
       return s;
     }(),
     [](World& w) { return transfer(w, "A1", "V1", true); }},
    // Never completes on this platform: its golden is the clean failure.
    {"video_to_video", stored_on("V1"), [](World& w) { return transfer(w, "V1", "V2", true); }},
    {"registration", unsaved(), [](World& w) { return registration(w); }},
    {"registration_gateways_gone", unsaved(),
     [](World& w) {
       for (bed::Process* p : {&w.va1->process(), &w.vf1->process()}) {
         p->signal(9);
         p->wait();
       }
       return registration(w);
     }},
    {"loading", unsaved(), [](World& w) { return restart(w, false); }},
    {"loading_gateways_gone", unsaved(), [](World& w) { return restart(w, true); }},
    {"loading_dropped_copies", dropping(), [](World& w) { return start_lines(w); }},
    // Cut in the archive servers' section: its fault is said under its heading.
    {"loading_damaged", cut_before("\tA2\n"), [](World& w) { return start_lines(w); }},
};

class Golden : public ::testing::TestWithParam<Case> {};

TEST_P(Golden, TraceMatches) {
  const Case& c = GetParam();
  World w(c.setup);
  w.start();
  if (HasFatalFailure()) return;
  expect_golden(c.name, c.run(w));
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) {
                           return std::string(p.param.name);
                         });

// --- the upload from an outside sender into an archive, in this process --

// The binding in this process reads it; the programs started afterwards
// must not inherit it.
struct NamingFile {
  explicit NamingFile(const std::string& file) { bed::set_server_setting("NS_IOR_FILE", file.c_str()); }
  ~NamingFile() { bed::set_server_setting("NS_IOR_FILE", nullptr); }
};

// Everything the copy thread writes, from start_copy to the copy's end,
// with A1 (vault1 over the archive emulator) registered on the server's own
// state and servant chain; the sender listens on 127.0.0.2.
std::string sender_to_archive(const bed::FtpArchive::Options& archive) {
  bed::NameServer names;
  bed::FtpArchive arch(archive);
  bed::Vaultgate gate(names, bed::Vaultgate::server_of(arch), "vault1");
  const std::string home = bed::make_temp_dir("koru");
  ServerState st{ServerPaths::in(home)};
  bed::orb();
  omniORB::setClientCallTimeout(10000);
  NamingFile naming(names.ior_file());
  user_interface_i ui(st);
  install_remote_deletion(st);
  session_context root{};
  {
    LockHold hold(st.lock);
    root.session_id = static_cast<CORBA::Long>(
        st.catalogue.sessions.create_context(st.catalogue.root.get(), 0)->number);
  }
  EXPECT_EQ(outcome([&] { ui.register_AS(root, "vault1", "A1"); }), "ok");

  vg::Sender sender(movie_bytes(),
                    [&] { return bed::command_index(arch.commands(), "STOR harbour") >= 0; });
  const MovieDescription d = harbour("127.0.0.2", sender.port());
  testing::internal::CaptureStdout();
  CopyStart started;
  {
    LockHold hold(st.lock);
    movie* m = st.catalogue.root->adopt_movie(std::make_unique<movie>("harbour"));
    m->set_description(d);
    auto f = std::make_unique<StoredFile>("harbour");
    f->set_associated_movie(m, 0, 2);
    StorageServer* a1 = st.catalogue.servers.find(ServerKind::archive, "A1");
    started = start_copy(st, CopyOrder{a1, std::move(f), nullptr, d});
    if (started.code == 0) m->add_to_archive_list(started.record);
  }
  const bool ended = started.handle && started.handle->wait_for(90s);
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ended) << out;
  // No worker may outlive the state it works on.
  bed::eventually([] { return WorkerCount::running() == 0; }, 60s);
  return masked(out, {{home, "<HOME>"}});
}

TEST(GoldenInProcess, SenderToArchive) {
  bed::FtpArchive::Options failing;
  failing.fail_completion = 426;
  expect_golden("sender_to_archive", sender_to_archive({}));
  expect_golden("sender_to_archive_store_failed", sender_to_archive(failing));
}

}  // namespace
