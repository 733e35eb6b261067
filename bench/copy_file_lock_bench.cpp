// copy_file_lock_bench.cpp -- how long copy_file holds the server lock when
// the destination already holds 20,000 records and the name with
// name_0 ... name_98 is taken, side by side with its parts: the unique
// name alone and the save alone. In process; the copies' gateways are nil,
// so each copy thread ends at once without any remote call.
#include "copy_engine.h"
#include "gateway_binding.h"
#include "movie.h"
#include "record_ends.h"
#include "save_frame.h"
#include "state_files.h"
#include "user_interface_i.h"

#include "bed.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::shared_ptr<Gateway> nil_gateway() { return std::make_shared<Gateway>(); }

}  // namespace

int main(int argc, char** argv) {
  bed::orb();
  // A directory on tmpfs takes the disk out of the save's cost.
  const std::string home = argc > 1 ? std::string(argv[1]) : bed::make_temp_dir("copybench");
  ServerPaths p = ServerPaths::in(home);
  ServerState st(p);
  user_interface_i ui(st);
  session_context root{};
  movie* m = nullptr;
  {
    LockHold hold(st.lock);
    root.session_id = static_cast<CORBA::Long>(
        st.catalogue.sessions.create_context(st.catalogue.root.get(), 0)->number);
    for (ServerKind kind : {ServerKind::archive, ServerKind::video}) {
      auto s = std::make_unique<StorageServer>();
      s->kind = kind;
      s->name = kind == ServerKind::archive ? "A" : "V";
      s->status = server_status::idle;
      s->gateway = nil_gateway();
      s->total_capacity = s->current_capacity = 1 << 30;
      st.catalogue.servers.list(kind).push_back(std::move(s));
    }
    StorageServer& a = *st.catalogue.servers.archives[0];
    StorageServer& v = *st.catalogue.servers.videos[0];
    m = st.catalogue.root->adopt_movie(std::make_unique<movie>("m"));
    MovieDescription d;
    d.streams.resize(1);
    m->set_description(d);
    auto src = std::make_unique<StoredFile>("m");
    src->set_associated_movie(m, 0, 0);
    m->add_to_archive_list(a.add_file(std::move(src)));
    // 20,000 records in all, among them m and m_0 ... m_98.
    v.add_file(std::make_unique<StoredFile>("m"));
    for (int k = 0; k < 99; ++k) v.add_file(std::make_unique<StoredFile>("m_" + std::to_string(k)));
    for (int k = 0; v.files.size() < 20000; ++k)
      v.add_file(std::make_unique<StoredFile>("other" + std::to_string(k)));
  }
  StorageServer& v = *st.catalogue.servers.videos[0];

  std::vector<double> copy_us, hold_us, name_us, format_us, write_us;
  for (int round = 0; round < 30; ++round) {
    Clock::time_point held;
    {
      LockHold hold(st.lock);
      auto t0 = Clock::now();
      auto n = unique_name(v, st.catalogue.remote_work, "m");
      name_us.push_back(micros(Clock::now() - t0));
      if (!n || *n != "m_99") std::fprintf(stderr, "unexpected name\n");
      t0 = Clock::now();
      {
        SaveBuffer probe;
        format_state(st.catalogue, probe);  // what the save formats once the hold lets go
      }
      format_us.push_back(micros(Clock::now() - t0));
      save_vfs_conf(st);  // formats once the lock is let go; writes after it
      held = Clock::now();
    }
    // The hold's end: the save's format (again) and its write.
    write_us.push_back(micros(Clock::now() - held) - format_us.back());
    const auto t0 = Clock::now();
    ui.copy_file(root, "/m", "A", "V");  // takes the lock once, for the whole operation
    copy_us.push_back(micros(Clock::now() - t0));
    hold_us.push_back(micros(LockHold::last_span()));
    // The copy thread ends at once (nil gateway); wait for it to be gone,
    // its record and its save included, before the next round or the end.
    bed::eventually([&] { return WorkerCount::running() == 0; });
    if (LockHold hold(st.lock); v.find_file("m_99")) std::fprintf(stderr, "record left\n");
  }
  std::printf("copy_file into a server of 20,000 records, name and name_0..name_98 taken (median of 30)\n");
  std::printf("  save directory: %s\n", home.c_str());
  std::printf("  copy_file, whole call:                 %8.1f us\n", median(copy_us));
  std::printf("  of which under the lock: unique name   %8.1f us\n", median(name_us));
  std::printf("  of which after the lock: save's format %8.1f us (the change gate held)\n", median(format_us));
  std::printf("  of which after the lock: save's write  %8.1f us\n", median(write_us));
  std::printf("  copy_file's hold of the lock:          %8.1f us (goal < 1000 us)\n", median(hold_us));
  return 0;
}
