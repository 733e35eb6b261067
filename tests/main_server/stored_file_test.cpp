// stored_file_test.cpp -- stored-copy records on their servers: unique
// names, ends by identity, deletions deferred past the lock, detaching.
#include "catalogue.h"
#include "calendar.h"
#include "file_checks.h"
#include "record_ends.h"
#include "server_records.h"
#include "server_lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using ms::count;

// Any non-null gateway will do: the fake remover never calls it.
std::shared_ptr<Gateway> some_gateway() {
  static int dummy;
  return std::shared_ptr<Gateway>(reinterpret_cast<Gateway*>(&dummy), [](Gateway*) {});
}

struct Bed {
  ServerLock lock;
  Catalogue cat;
  std::vector<std::string> deleted;  // "server/file", in the order carried out
  bool locked_while_deleting = false;
  bool name_taken_while_deleting = false;

  Bed() {
    cat.remote_work.set_remover([this](const Deletion& d) {
      locked_while_deleting = lock.held_by_me();
      name_taken_while_deleting = cat.remote_work.holds(d.kind, d.server, d.file);
      deleted.push_back(d.server + "/" + d.file);
      return DeletionOutcome::done;
    });
  }

  StorageServer& server(ServerKind kind, const std::string& name) {
    auto s = std::make_unique<StorageServer>();
    s->kind = kind;
    s->name = name;
    s->status = server_status::idle;
    s->gateway = some_gateway();
    s->total_capacity = s->current_capacity = 1000;
    cat.servers.list(kind).push_back(std::move(s));
    return *cat.servers.list(kind).back();
  }

  StoredFile* file(StorageServer& s, const std::string& name, int length = 0) {
    auto f = std::make_unique<StoredFile>(name);
    f->length = length;
    return s.add_file(std::move(f));
  }
};

TEST(UniqueName, TakesTheFirstFreeOfNameAndItsNumberedForms) {
  struct Case {
    std::vector<std::string> held;
    std::vector<std::string> queued;
    std::optional<std::string> expected;
  } cases[] = {
      {{}, {}, "m"},
      {{"m"}, {}, "m_0"},
      {{"m", "m_0"}, {}, "m_1"},
      {{"m_0"}, {}, "m"},
      {{"mx", "m_"}, {}, "m"},
      {{}, {"m"}, "m_0"},
      {{"m"}, {"m_0"}, "m_1"},
  };
  for (const auto& c : cases) {
    Bed bed;
    StorageServer& s = bed.server(ServerKind::video, "v");
    for (const auto& n : c.held) bed.file(s, n);
    {
      LockHold hold(bed.lock);
      for (const auto& n : c.queued) bed.cat.remote_work.push(bed.lock, deletion_on(s, n));
      EXPECT_EQ(unique_name(s, bed.cat.remote_work, "m"), c.expected) << c.held.size();
    }
  }
}

TEST(UniqueName, NoneWhenAllHundredAndOneAreTaken) {
  Bed bed;
  StorageServer& s = bed.server(ServerKind::archive, "a");
  bed.file(s, "m");
  for (int k = 0; k < 99; ++k) bed.file(s, "m_" + std::to_string(k));
  EXPECT_EQ(unique_name(s, bed.cat.remote_work, "m"), "m_99");
  bed.file(s, "m_99");
  EXPECT_EQ(unique_name(s, bed.cat.remote_work, "m"), std::nullopt);
  // Another server's names do not count.
  StorageServer& t = bed.server(ServerKind::archive, "b");
  EXPECT_EQ(unique_name(t, bed.cat.remote_work, "m"), "m");
}

// The names a server said it holds of its own are passed over as names its
// records hold.
TEST(UniqueName, NamesTheServerHoldsOfItsOwnArePassedOver) {
  Bed bed;
  StorageServer& s = bed.server(ServerKind::archive, "a");
  RemoteWork& q = bed.cat.remote_work;
  EXPECT_EQ(unique_name(s, q, "m", {"m"}), "m_0");
  bed.file(s, "m_0");
  EXPECT_EQ(unique_name(s, q, "m", {"m", "m_1"}), "m_2");
  EXPECT_EQ(unique_name(s, q, "m", {"m_1"}), "m");
  std::vector<std::string> all = {"m"};
  for (int k = 1; k <= 99; ++k) all.push_back("m_" + std::to_string(k));
  EXPECT_EQ(unique_name(s, q, "m", all), std::nullopt);
}

// A copy that wrote nothing has ended its journal line itself: its name is
// free once that end is on disk, and taken for good when it could not be
// written; the queue ends the line in the journal neither time, nor when
// the server leaves.
TEST(UniqueName, ANameNothingWroteIsFreeOnceItsEndIsOnDisk) {
  Bed bed;
  StorageServer& s = bed.server(ServerKind::video, "v");
  RemoteWork& q = bed.cat.remote_work;
  std::vector<std::string> journal;
  q.set_journal([&](const Work& w) { journal.push_back("+" + w.file); },
                [&](std::uint64_t id) { journal.push_back("-" + std::to_string(id)); });
  LockHold hold(bed.lock);
  q.end_unwritten(q.begin_write(s, "m"), true);
  EXPECT_EQ(unique_name(s, q, "m"), "m");
  q.end_unwritten(q.begin_write(s, "n"), false);
  EXPECT_EQ(unique_name(s, q, "n"), "n_0");
  q.forget_server(s);
  EXPECT_EQ(unique_name(s, q, "n"), "n_0") << "for the life of the process";
  EXPECT_EQ(journal, (std::vector<std::string>{"+m", "+n"}));
}

// A name a transfer may write into is taken until its copy ends; a copy
// that ended without its gateway's report keeps it taken for good, while
// the removal of what it wrote still goes ahead.
TEST(UniqueName, ANameATransferMayStillWriteStaysTaken) {
  Bed bed;
  StorageServer& s = bed.server(ServerKind::archive, "a");
  StorageServer& other = bed.server(ServerKind::archive, "b");
  RemoteWork& q = bed.cat.remote_work;
  {
    LockHold hold(bed.lock);
    const auto reported = q.begin_write(s, "m");
    EXPECT_EQ(unique_name(s, q, "m"), "m_0");
    EXPECT_EQ(unique_name(other, q, "m"), "m");
    q.end_write(reported, true);
    EXPECT_EQ(unique_name(s, q, "m"), "m");
    const auto lost = q.begin_write(s, "m");
    StoredFile* target = bed.file(s, "m");
    q.end_write(lost, false);
    discard_file(target, bed.lock, q);  // as the copy's end does
    EXPECT_EQ(unique_name(s, q, "m"), "m_0");
  }
  EXPECT_EQ(bed.deleted, std::vector<std::string>{"a/m"});
  LockHold hold(bed.lock);
  EXPECT_EQ(unique_name(s, q, "m"), "m_0") << "for the life of the process";
}

// Each hold's save stands for the changes made before it: the journal
// hears of a deletion as it is queued and of its end once it is done, the
// remote step waits for a save that succeeded (a failed one says so), and
// a write's end reaches the journal only once a save has the copy's end.
TEST(RemoteWork, WaitsForASaveThatSucceedsAndIsJournaledAroundIt) {
  Bed bed;
  RemoteWork& q = bed.cat.remote_work;
  StorageServer& s = bed.server(ServerKind::video, "v");
  std::map<std::uint64_t, std::string> files;
  std::vector<std::string> journal;
  q.set_journal(
      [&](const Work& w) {
        files[w.id] = w.file;
        journal.push_back("+" + w.file);
      },
      [&](std::uint64_t id) { journal.push_back("-" + files[id]); });
  bool save_ok = false;
  int key = 0;
  auto save = [&] {
    bed.lock.at_release(&key, [&] {
      const std::uint64_t mark = q.saving();
      bed.lock.defer_first([&, mark] { q.save_ended(bed.lock, mark, save_ok); });
    });
  };
  q.set_saver(save);
  testing::internal::CaptureStdout();
  {
    LockHold hold(bed.lock);
    discard_file(bed.file(s, "gone"), bed.lock, q);
    EXPECT_EQ(journal, std::vector<std::string>{"+gone"}) << "noted as it is queued";
  }
  {
    LockHold hold(bed.lock);
    q.end_write(q.begin_write(s, "new"), true);
    save();
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count(out, "The save failed: 1 remote deletion waits for a save that succeeds\n"), 2u)
      << out;
  EXPECT_TRUE(bed.deleted.empty()) << "no save has succeeded";
  EXPECT_TRUE(q.waiting_for_a_save());
  EXPECT_EQ(journal, (std::vector<std::string>{"+gone", "+new"}));
  save_ok = true;
  {
    LockHold hold(bed.lock);
    save();
  }
  EXPECT_EQ(bed.deleted, std::vector<std::string>{"v/gone"});
  EXPECT_FALSE(q.waiting_for_a_save());
  EXPECT_EQ(journal, (std::vector<std::string>{"+gone", "+new", "-new", "-gone"}));
  EXPECT_EQ(q.size(), 0u);
}

// A remover whose server answers as the test says; the calls and the
// journal's lines are kept for the test, from whichever thread they come.
struct Answering {
  std::mutex m;
  std::condition_variable cv;
  std::function<DeletionOutcome(const Deletion&, int call)> answer;
  std::vector<std::string> calls;    // "server/file", in order
  std::vector<std::string> journal;  // "+file" and "-file"
  std::map<std::uint64_t, std::string> files;

  explicit Answering(RemoteWork& q) {
    q.set_remover([this](const Deletion& d) {
      std::unique_lock<std::mutex> g(m);
      calls.push_back(d.server + "/" + d.file);
      cv.notify_all();
      const int call = static_cast<int>(calls.size());
      g.unlock();
      return answer(d, call);
    });
    q.set_journal(
        [this](const Work& w) {
          std::lock_guard<std::mutex> g(m);
          files[w.id] = w.file;
          journal.push_back("+" + w.file);
        },
        [this](std::uint64_t id) {
          std::lock_guard<std::mutex> g(m);
          journal.push_back("-" + files[id]);
          cv.notify_all();
        });
  }
  // Waits (bounded) until the journal holds that line.
  bool journaled(const std::string& line) {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, std::chrono::seconds(30), [&] {
      return std::find(journal.begin(), journal.end(), line) != journal.end();
    });
  }
  bool called(std::size_t n) {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, std::chrono::seconds(30), [&] { return calls.size() >= n; });
  }
  std::vector<std::string> journal_now() {
    std::lock_guard<std::mutex> g(m);
    return journal;
  }
  std::size_t calls_now() {
    std::lock_guard<std::mutex> g(m);
    return calls.size();
  }
};

// Whether done() comes true under the lock within a bound, asked now and
// then.
template <typename Done>
bool settled_in(Bed& bed, Done done) {
  for (int k = 0; k < 3000; ++k) {
    {
      LockHold hold(bed.lock);
      if (done()) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A deletion its server did not take keeps its name taken and its journal
// line open, does not hold up a copy waiting for room or a stop, and is
// tried again after growing pauses; after the last retry it stays owed.
TEST(RemoteWork, ADeletionItsServerDidNotTakeStaysOwedAndIsTriedAgain) {
  struct Case {
    int refusals;  // answers before the server takes it
    int retries;
    bool done;
    std::vector<std::string> lines;
  } cases[] = {
      {0, 2, true, {}},
      {2, 2, true,
       {"Can't remove m from a: it stays owed, and is tried again in 10 ms",
        "Can't remove m from a: it stays owed, and is tried again in 20 ms"}},
      {9, 2, false,
       {"Can't remove m from a: it stays owed, and is tried again in 10 ms",
        "Can't remove m from a: it stays owed, and is tried again in 20 ms",
        "Can't remove m from a: it stays owed until the next start"}},
      {9, 0, false, {"Can't remove m from a: it stays owed until the next start"}},
  };
  for (const auto& c : cases) {
    Bed bed;
    RemoteWork& q = bed.cat.remote_work;
    StorageServer& s = bed.server(ServerKind::archive, "a");
    Answering server(q);
    server.answer = [&](const Deletion&, int call) {
      return call > c.refusals ? DeletionOutcome::done : DeletionOutcome::failed;
    };
    q.start_retries(bed.lock, RetryLimits{c.retries, std::chrono::milliseconds(10)});
    testing::internal::CaptureStdout();
    std::vector<std::uint64_t> tickets;
    {
      LockHold hold(bed.lock);
      discard_file(bed.file(s, "m"), bed.lock, q);
      tickets = q.pending(s);
    }
    if (c.refusals > 0) {
      // The first answer was a refusal: owed.
      LockHold hold(bed.lock);
      EXPECT_EQ(unique_name(s, q, "m"), "m_0") << c.refusals << ": the file is still there";
    }
    q.wait_done(tickets);  // a copy waiting for room goes on
    const int attempts = 1 + std::min(c.refusals, c.retries);
    EXPECT_TRUE(server.called(static_cast<std::size_t>(attempts))) << c.refusals;
    EXPECT_TRUE(q.settle(std::chrono::seconds(30))) << c.refusals << ": nothing holds a stop";
    if (c.done) {
      EXPECT_TRUE(server.journaled("-m")) << c.refusals;
      EXPECT_TRUE(settled_in(bed, [&] { return q.size() == 0; })) << c.refusals;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    for (std::size_t from = 0, at; (at = out.find("Can't remove", from)) != std::string::npos;
         from = at + 1)
      lines.push_back(out.substr(at, out.find('\n', at) - at));
    EXPECT_EQ(lines, c.lines) << c.refusals;
    EXPECT_EQ(server.calls_now(), static_cast<std::size_t>(attempts)) << c.refusals;
    const std::vector<std::string> journal =
        c.done ? std::vector<std::string>{"+m", "-m"} : std::vector<std::string>{"+m"};
    EXPECT_EQ(server.journal_now(), journal) << c.refusals;
    LockHold hold(bed.lock);
    EXPECT_EQ(unique_name(s, q, "m"), c.done ? "m" : "m_0") << c.refusals;
  }
}

// A deletion whose journal line could not be put on disk asked nothing of
// its server: it stays owed, with a line, and is tried again after the
// first pause each time; its retries are kept for its server's answers.
TEST(RemoteWork, ADeletionNotStartedForItsJournalKeepsItsRetries) {
  Bed bed;
  RemoteWork& q = bed.cat.remote_work;
  StorageServer& s = bed.server(ServerKind::archive, "a");
  Answering server(q);
  server.answer = [](const Deletion&, int call) {
    if (call <= 3) return DeletionOutcome::not_started;
    return call == 4 ? DeletionOutcome::failed : DeletionOutcome::done;
  };
  q.start_retries(bed.lock, RetryLimits{1, std::chrono::milliseconds(10)});
  testing::internal::CaptureStdout();
  {
    LockHold hold(bed.lock);
    discard_file(bed.file(s, "m"), bed.lock, q);
  }
  const bool called = server.called(5), ended = server.journaled("-m");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(called);
  EXPECT_TRUE(ended);
  std::vector<std::string> lines;
  for (std::size_t from = 0, at; (at = out.find("Can't", from)) != std::string::npos; from = at + 1)
    lines.push_back(out.substr(at, out.find('\n', at) - at));
  const std::string unnoted =
      "Can't write the journal, so can't remove m from a yet: it stays owed, and is tried again "
      "in 10 ms";
  EXPECT_EQ(lines, (std::vector<std::string>{
                       unnoted, unnoted, unnoted,
                       "Can't remove m from a: it stays owed, and is tried again in 10 ms"}));
  EXPECT_EQ(server.calls_now(), 5u);
  EXPECT_TRUE(settled_in(bed, [&] { return q.size() == 0; }));
}

// A server that leaves the registry takes the work owed on it along:
// deletions queued, owed, parked for readers or under way, the target of a
// copy that ended without its report, and what an earlier run left for a
// later start. Each is ended in the journal once; nothing of it is tried
// again. Another server's work, and the name of a transfer still running,
// stay.
TEST(RemoteWork, TheWorkOwedOnAServerThatLeavesIsForgotten) {
  Bed bed;
  RemoteWork& q = bed.cat.remote_work;
  StorageServer& a = bed.server(ServerKind::archive, "a");
  StorageServer& b = bed.server(ServerKind::archive, "b");
  Answering server(q);
  std::mutex gate;
  bool let_go = false;
  std::condition_variable gate_cv;
  server.answer = [&](const Deletion& d, int) {
    if (d.file == "running") {
      std::unique_lock<std::mutex> g(gate);
      gate_cv.wait(g, [&] { return let_go; });
    }
    return DeletionOutcome::failed;
  };
  // Retries far off: the owed ones wait.
  q.start_retries(bed.lock, RetryLimits{3, std::chrono::hours(1)});
  testing::internal::CaptureStdout();
  std::uint64_t under_way = 0, parked = 0;
  server.files[900] = "kept";
  {
    LockHold hold(bed.lock);
    discard_file(bed.file(a, "owed"), bed.lock, q);
    discard_file(bed.file(b, "other"), bed.lock, q);
    StoredFile* read = bed.file(a, "parked");
    read->readers = 1;
    parked = read->serial;
    discard_file(read, bed.lock, q);
    q.end_write(q.begin_write(a, "unreported"), false);
    under_way = q.begin_write(a, "copying");
    q.keep(Work{900, WorkKind::deletion, ServerKind::archive, "a", "kept", "gate"});
  }
  // A deletion whose call is under way as the server leaves.
  std::thread edge([&] {
    LockHold hold(bed.lock);
    discard_file(bed.file(a, "running"), bed.lock, q);
  });
  ASSERT_TRUE(server.called(3));
  {
    LockHold hold(bed.lock);
    q.forget_server(a);
    EXPECT_EQ(unique_name(a, q, "owed"), "owed");
    EXPECT_EQ(unique_name(a, q, "running"), "running_0") << "until its call ends";
    EXPECT_EQ(unique_name(a, q, "copying"), "copying_0") << "a transfer may still write it";
    EXPECT_EQ(unique_name(b, q, "other"), "other_0");
  }
  {
    std::lock_guard<std::mutex> g(gate);
    let_go = true;
  }
  gate_cv.notify_all();
  edge.join();
  {
    LockHold hold(bed.lock);
    q.end_write(under_way, true);
    q.reader_ended(bed.lock, parked);  // its deletion went with its server
    EXPECT_EQ(unique_name(a, q, "running"), "running");
  }
  const std::string out = testing::internal::GetCapturedStdout();
  for (const char* file : {"owed", "parked", "unreported", "running"})
    EXPECT_NE(out.find(std::string("Forgetting ") + file +
                       " on a, owed by this run: the server is unregistered\n"),
              std::string::npos)
        << file << "\n" << out;
  EXPECT_NE(out.find("Forgetting kept on a, left unfinished by an earlier run: the server is "
                     "unregistered\n"),
            std::string::npos);
  EXPECT_EQ(out.find("Forgetting copying"), std::string::npos);
  EXPECT_EQ(out.find("Can't remove running"), std::string::npos) << "not tried again";
  std::vector<std::string> journal = server.journal_now();
  std::sort(journal.begin(), journal.end());
  EXPECT_EQ(journal, (std::vector<std::string>{"+copying", "+other", "+owed", "+parked",
                                               "+running", "+unreported", "-copying", "-kept",
                                               "-owed", "-parked", "-running", "-unreported"}));
  EXPECT_EQ(server.calls_now(), 3u) << "owed, other, running";
}

// Work is owed on a registration, not on a name: a server registered again
// under the name of one that left is another server. What the one that left
// still owes (the removal of what a copy into it wrote) neither keeps the new
// one from deleting its own file of that name nor goes when the new one is
// forgotten; the name stays taken for choosing, as both may front one
// archive.
TEST(RemoteWork, WorkIsOwedOnARegistrationNotOnAName) {
  Bed bed;
  RemoteWork& q = bed.cat.remote_work;
  Answering server(q);
  server.answer = [](const Deletion&, int) { return DeletionOutcome::failed; };
  q.start_retries(bed.lock, RetryLimits{3, std::chrono::hours(1)});
  testing::internal::CaptureStdout();
  bed.server(ServerKind::archive, "a");
  std::unique_ptr<StorageServer> left;
  {
    LockHold hold(bed.lock);
    left = bed.cat.servers.take(ServerKind::archive, "a");
    q.forget_server(*left);
    remove_stored_file(*left, "m", bed.lock, q);
  }
  ASSERT_TRUE(server.called(1));
  StorageServer& again = bed.server(ServerKind::archive, "a");
  EXPECT_NE(again.serial, left->serial);
  {
    LockHold hold(bed.lock);
    EXPECT_TRUE(held_by_other_work(q, *left, "m"));
    EXPECT_FALSE(held_by_other_work(q, again, "m"));
    EXPECT_EQ(unique_name(again, q, "m"), "m_0");
    EXPECT_TRUE(q.pending(again).empty());
    discard_file(bed.file(again, "m"), bed.lock, q);
  }
  ASSERT_TRUE(server.called(2)) << "its own m is deleted";
  {
    LockHold hold(bed.lock);
    q.forget_server(again);
    EXPECT_TRUE(held_by_other_work(q, *left, "m")) << "the one that left owes it still";
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count(out, "Forgetting m on a"), 1u) << out;
  EXPECT_EQ(server.journal_now(), (std::vector<std::string>{"+m", "+m", "-m"}));
}

TEST(DiscardFile, DeletesAfterTheLockIsLetGoAndOnlyTheLastHolderOfTheName) {
  Bed bed;
  StorageServer& s = bed.server(ServerKind::video, "v");
  StoredFile* first = bed.file(s, "m", 10);
  StoredFile* second = bed.file(s, "m", 20);
  const auto second_serial = second->serial;
  {
    LockHold hold(bed.lock);
    discard_file(first, bed.lock, bed.cat.remote_work);  // by identity, not by name
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(s.files[0]->serial, second_serial);
    EXPECT_EQ(s.current_capacity, 980);
    EXPECT_EQ(bed.cat.remote_work.size(), 0u) << "another record still holds the name";
    discard_file(second, bed.lock, bed.cat.remote_work);
    EXPECT_TRUE(s.files.empty());
    EXPECT_EQ(s.current_capacity, 1000);
    EXPECT_EQ(bed.cat.remote_work.size(), 1u);
    EXPECT_TRUE(bed.deleted.empty()) << "no gateway call under the lock";
  }
  EXPECT_EQ(bed.deleted, std::vector<std::string>{"v/m"});
  EXPECT_FALSE(bed.locked_while_deleting);
  EXPECT_TRUE(bed.name_taken_while_deleting);
  EXPECT_EQ(bed.cat.remote_work.size(), 0u);
}

TEST(DiscardFile, ServersThatCannotBeAskedGetNoCall) {
  Bed bed;
  StorageServer& invalid = bed.server(ServerKind::archive, "a");
  invalid.status = server_status::invalid;
  StorageServer& unbound = bed.server(ServerKind::video, "v");
  unbound.gateway.reset();
  {
    LockHold hold(bed.lock);
    discard_file(bed.file(invalid, "m"), bed.lock, bed.cat.remote_work);
    discard_file(bed.file(unbound, "m"), bed.lock, bed.cat.remote_work);
  }
  EXPECT_TRUE(bed.deleted.empty());
  EXPECT_TRUE(invalid.files.empty());
  EXPECT_TRUE(unbound.files.empty());
}

TEST(ReleaseFile, SharedRecordEndsWithItsLastMovie) {
  Bed bed;
  StorageServer& s = bed.server(ServerKind::archive, "a");
  movie one("one"), two("two");
  StoredFile* f = bed.file(s, "m");
  f->set_associated_movie(&one, 0.25f, 7);
  one.add_to_archive_list(f);
  ++f->refs;
  f->set_associated_movie(&two, 0.5f, 9);
  two.add_to_archive_list(f);
  EXPECT_EQ(f->length, 7) << "the length comes from the first movie";
  EXPECT_FLOAT_EQ(f->priority, 0.5f);
  EXPECT_EQ(one.get_status(), kMovieIdle);
  {
    LockHold hold(bed.lock);
    f->unset_associated_movie(&one);
    one.remove_from_archive_list(f);
    EXPECT_EQ(release_file(f, bed.lock, bed.cat.remote_work), 1);
    EXPECT_EQ(s.files.size(), 1u);
    EXPECT_EQ(release_file(f, bed.lock, bed.cat.remote_work), 0);
    EXPECT_TRUE(s.files.empty());
    EXPECT_TRUE(two.get_archive_list().empty()) << "the last holder's list forgets it too";
    EXPECT_EQ(two.get_status(), kMovieAbstract);
  }
  EXPECT_EQ(bed.deleted, std::vector<std::string>{"a/m"});
}

TEST(DetachAllFiles, ForgetsTheCopiesButLeavesTheStoredFiles) {
  Bed bed;
  StorageServer& s = bed.server(ServerKind::video, "v");
  movie m("m");
  StoredFile* f = bed.file(s, "m");
  f->movies.push_back(&m);
  m.add_to_file_list(f);
  {
    LockHold hold(bed.lock);
    detach_all_files(s);
  }
  EXPECT_TRUE(s.files.empty());
  EXPECT_TRUE(m.get_file_list().empty());
  EXPECT_TRUE(bed.deleted.empty());
}

TEST(RecordEnd, TracedOnceForEveryVideoRecordAttachedOrNot) {
  struct Case {
    const char* what;
    ServerKind kind;
    bool detach_first;  // the server leaves the registry: its records are detached
    std::string lines;
  } cases[] = {
      {"video, attached", ServerKind::video, false, "<~file_on_VFS>\n\tremoving file <m>\n"},
      {"video, detached", ServerKind::video, true, "<~file_on_VFS>\n<~file_on_VFS>\n"},
      {"archive, attached", ServerKind::archive, false, "<AS:: remove_file>\n"},
      {"archive, detached", ServerKind::archive, true, ""},
  };
  for (const auto& c : cases) {
    Bed bed;
    StorageServer& s = bed.server(c.kind, "s");
    StoredFile* f = bed.file(s, "m");
    if (c.detach_first) bed.file(s, "n");
    testing::internal::CaptureStdout();
    {
      LockHold hold(bed.lock);
      if (c.detach_first)
        detach_all_files(s);
      else
        discard_file(f, bed.lock, bed.cat.remote_work, false);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.lines) << c.what;
  }
  testing::internal::CaptureStdout();
  { StoredFile never_on_a_server("x"); }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A record's end on a server whose gateway was never bound (its name was
// not bound at registration, or at load for a video server): the removal's
// first step is written and no deletion is queued.
TEST(RecordEnd, AServerWithoutItsGatewayIsAskedNothing) {
  struct Case {
    const char* what;
    ServerKind kind;
    int status;
    std::string lines;
  } cases[] = {
      {"video, not attached", ServerKind::video, server_status::not_attached,
       "<~file_on_VFS>\n\tremoving file <m>\nget VFS proxy client\nVFS_proxy is nil!\n"},
      {"video, invalid", ServerKind::video, server_status::invalid,
       "<~file_on_VFS>\n\tremoving file <m>\nget VFS proxy client\nVFS_proxy is nil!\n"},
      {"archive, not attached", ServerKind::archive, server_status::not_attached,
       "<AS:: remove_file>\nget AS proxy client\n"},
      {"archive, invalid", ServerKind::archive, server_status::invalid,
       "<AS:: remove_file>\nCan't remove file m from *INVALID* AS proxy server\n"},
  };
  for (const auto& c : cases) {
    Bed bed;
    StorageServer& s = bed.server(c.kind, "s");
    s.gateway.reset();
    s.status = c.status;
    StoredFile* f = bed.file(s, "m");
    testing::internal::CaptureStdout();
    {
      LockHold hold(bed.lock);
      discard_file(f, bed.lock, bed.cat.remote_work, true);
      EXPECT_FALSE(bed.cat.remote_work.holds(c.kind, "s", "m")) << c.what;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.lines) << c.what;
    EXPECT_TRUE(s.files.empty()) << c.what;
    EXPECT_TRUE(bed.deleted.empty()) << c.what;
  }
}

TEST(StoredFile, SerialsLocksAndDerivedBusy) {
  StoredFile a("a"), b("a");
  EXPECT_NE(a.serial, b.serial);
  EXPECT_EQ(a.lock(100), 0);
  EXPECT_EQ(a.lock(200), -1);
  EXPECT_EQ(a.lock_time, 100);
  EXPECT_EQ(a.unlock(), 0);
  EXPECT_EQ(a.unlock(), -1);
  EXPECT_EQ(a.lock_time, 100) << "the lock time stays";
  a.status = copy_status::uploading;
  EXPECT_FALSE(a.complete());
  a.readers = 2;
  EXPECT_EQ(a.status_bits(), copy_status::uploading | copy_status::busy);
  a.readers = 0;
  EXPECT_EQ(a.status_bits(), copy_status::uploading);
}

TEST(StorageServer, FindsRecordsByNameAndSerialUntilTheyAreTaken) {
  Bed bed;
  StorageServer& s = bed.server(ServerKind::video, "vfs1");
  StoredFile* first = bed.file(s, "m");
  StoredFile* second = bed.file(s, "m");  // the same name, another record
  EXPECT_EQ(s.find_serial(first->serial), first);
  EXPECT_EQ(s.find_serial(second->serial), second);
  EXPECT_EQ(s.find_file("m"), first);
  auto taken = s.take_file(first);
  EXPECT_EQ(s.find_serial(taken->serial), nullptr);
  EXPECT_EQ(s.find_file("m"), second);
  const std::uint64_t kept = second->serial;
  s.clear_files();
  EXPECT_EQ(s.find_serial(kept), nullptr);
  EXPECT_EQ(s.find_file("m"), nullptr);
}

// A record given another name is found by it, in list order among the
// records of that name, and no longer by its old one.
TEST(StorageServer, ARenamedRecordIsFoundByItsNewNameInListOrder) {
  Bed bed;
  StorageServer& s = bed.server(ServerKind::archive, "a");
  StoredFile* first = bed.file(s, "m");
  StoredFile* second = bed.file(s, "m_0");
  StoredFile* third = bed.file(s, "m_0");
  s.rename_file(first, "m_0");
  EXPECT_EQ(first->name, "m_0");
  EXPECT_EQ(s.find_file("m"), nullptr);
  EXPECT_EQ(s.find_file("m_0"), first) << "first in the list";
  s.take_file(first).reset();
  EXPECT_EQ(s.find_file("m_0"), second);
  s.rename_file(second, "m_1");
  EXPECT_EQ(s.find_file("m_0"), third);
  EXPECT_EQ(s.find_file("m_1"), second);
  EXPECT_EQ(s.find_serial(second->serial), second);
}

TEST(StreamSize, MegabytesRoundDownAndConstantsAreZero) {
  EXPECT_EQ((StreamSize{true, 0, 0, 1048575}).megabytes(), 0);
  EXPECT_EQ((StreamSize{true, 0, 0, 1048576}).megabytes(), 1);
  EXPECT_EQ((StreamSize{true, 0, 1, 0}).megabytes(), 4096);
  EXPECT_EQ((StreamSize{true, 0, 0, 3000000000u}).bytes(), 3000000000LL);
  EXPECT_EQ((StreamSize{false, 3, 0, 0}).megabytes(), 0);
  EXPECT_EQ((StreamSize{false, 3, 0, 0}).bytes(), 3);
}

TEST(CopyRecord, WrittenLineByLineAtItsLevel) {
  Bed bed;
  StorageServer& s = bed.server(ServerKind::video, "vfs1");
  StoredFile* f = bed.file(s, "harbour", 95);
  f->priority = 0.25f;
  SaveBuffer out;
  SaveWriter w(out);
  {
    SaveWriter::Deeper level(w);
    SaveWriter::Deeper level2(w);
    write_stored_file(w, *f);
  }
  EXPECT_EQ(out.str(), "\t\t\tharbour\n\t\t\t95\n\t\t\t0.25\n\t\t\t0\n\t\t\t0\n\t\t\t-1\n\t\t\t0\n\t\t\tvfs1\n");
  f->lock(1000);
  f->readers = 1;
  out.clear();
  write_stored_file(w, *f);
  const std::string when = std::to_string(sched::to_save_seconds(1000));
  EXPECT_EQ(out.str(), "\tharbour\n\t95\n\t0.25\n\t5\n\t0\n\t" + when + "\n\t0\n\tvfs1\n");
}

// The record of one copy as saved, on the server named.
std::string record(const std::string& name, int status, const std::string& server,
                   const std::string& lock = "-1") {
  return "\t" + name + "\n\t7\n\t0.5\n\t" + std::to_string(status) + "\n\t0\n\t" + lock +
         "\n\t0\n\t" + server + "\n";
}

TEST(CopyRecord, LoadRules) {
  const std::string vfs_end = "<~file_on_VFS>";
  struct Case {
    const char* what;
    ServerKind kind;
    int saved_status;
    std::string server;
    bool attached;
    int loaded_status;
    std::vector<std::string> notes;  // the lines of a dropped copy, written later
  } cases[] = {
      {"archive keeps its lock", ServerKind::archive, copy_status::locked, "a", true,
       copy_status::locked, {}},
      {"busy is not kept", ServerKind::archive, copy_status::busy | copy_status::locked, "a", true,
       copy_status::locked, {}},
      {"video copies load ready", ServerKind::video, copy_status::locked | copy_status::busy, "v", true,
       copy_status::ready, {}},
      {"uploading is dropped", ServerKind::archive, copy_status::uploading, "a", false, 0,
       {"Dropping m on a: it was saved while a copy into it ran"}},
      {"uploading is dropped on video too", ServerKind::video, copy_status::uploading, "v", false,
       0, {"Dropping m on v: it was saved while a copy into it ran", vfs_end}},
      {"unknown server", ServerKind::video, 0, "nobody", false, 0,
       {"Can't find the requested VFS proxy!", "Discarding file...", vfs_end}},
      {"unknown archive server", ServerKind::archive, 0, "nobody", false, 0,
       {"Can't find the requested AS proxy!", "Discarding file..."}},
  };
  for (const auto& c : cases) {
    Bed bed;
    bed.server(ServerKind::archive, "a");
    bed.server(ServerKind::video, "v");
    SaveReader r(record("m", c.saved_status, c.server));
    StoredFile* out = nullptr;
    std::vector<std::string> notes;
    testing::internal::CaptureStdout();
    const bool read = read_stored_file(r, bed.cat.servers, c.kind, out, notes);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what << ": the loader writes them";
    ASSERT_TRUE(read) << c.what;
    EXPECT_EQ(notes, c.notes) << c.what;
    EXPECT_EQ(out != nullptr, c.attached) << c.what;
    if (!out) {
      for (const auto& s : bed.cat.servers.list(c.kind)) EXPECT_TRUE(s->files.empty()) << c.what;
      continue;
    }
    EXPECT_EQ(out->status_bits(), c.loaded_status) << c.what;
    EXPECT_EQ(out->length, 7);
    EXPECT_FLOAT_EQ(out->priority, 0.5f);
    EXPECT_EQ(out->server->name, c.server);
  }
}

TEST(CopyRecord, OneServerAndNameLoadAsOneSharedRecord) {
  Bed bed;
  StorageServer& s = bed.server(ServerKind::archive, "a");
  const std::string when = std::to_string(sched::to_save_seconds(1234));
  SaveReader r(record("m", copy_status::locked, "a", when) + record("m", 0, "a") +
               record("n", 0, "a"));
  StoredFile *first = nullptr, *second = nullptr, *other = nullptr;
  std::vector<std::string> notes;
  ASSERT_TRUE(read_stored_file(r, bed.cat.servers, ServerKind::archive, first, notes));
  ASSERT_TRUE(read_stored_file(r, bed.cat.servers, ServerKind::archive, second, notes));
  ASSERT_TRUE(read_stored_file(r, bed.cat.servers, ServerKind::archive, other, notes));
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->refs, 2);
  EXPECT_EQ(first->lock_time, 1234);
  EXPECT_NE(other, first);
  EXPECT_EQ(s.files.size(), 2u);
  {
    LockHold hold(bed.lock);
    EXPECT_EQ(release_file(first, bed.lock, bed.cat.remote_work), 1);
  }
  EXPECT_TRUE(bed.deleted.empty()) << "the other holder keeps the file";
}

TEST(CopyRecord, CopiesOfAnInvalidServerAreInvalid) {
  Bed bed;
  StorageServer& good = bed.server(ServerKind::archive, "a");
  StorageServer& bad = bed.server(ServerKind::video, "v");
  bed.file(good, "m")->status = copy_status::invalid;
  bed.file(bad, "m");
  bad.status = server_status::invalid;
  mark_invalid_copies(bed.cat.servers);
  EXPECT_EQ(good.files[0]->status, copy_status::ready);
  EXPECT_EQ(bad.files[0]->status, copy_status::invalid);
  EXPECT_FALSE(bad.files[0]->complete());
}

TEST(CopyRecord, AFieldThatIsNoNumberStopsTheRead) {
  Bed bed;
  bed.server(ServerKind::archive, "a");
  SaveReader r("\tm\n\tseven\n");
  StoredFile* out = nullptr;
  std::vector<std::string> notes;
  EXPECT_FALSE(read_stored_file(r, bed.cat.servers, ServerKind::archive, out, notes));
  EXPECT_NE(r.error().find("expected file length"), std::string::npos) << r.error();
}

}  // namespace
