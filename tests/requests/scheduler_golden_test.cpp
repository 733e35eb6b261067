// scheduler_golden_test.cpp -- the trace lines of a scheduler cycle's four
// passes and of a lock-expiry pass, run in process over fake copies with a
// clock of the test's own, compared with the golden traces of the main
// server (tests/main_server/traces); the clock's times are masked.
#include "../main_server/golden.h"
#include "calendar.h"
#include "sched_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

using SchedTrace = Sched;

struct Case {
  const char* name;  // of the golden
  // Makes the world, then runs the passes; the times to mask by name.
  std::function<golden::Masks(SchedTrace&)> run;
};

golden::Masks times(const SchedTrace& t, std::int64_t other, const std::string& name) {
  return {{sched::time_text(t.now), "<NOW>"}, {sched::time_text(other), name}};
}

const Case kCases[] = {
    {"scheduler_cycle",
     [](SchedTrace& t) {
       StorageServer* vfs1 = t.video("vfs1", 1000);
       StorageServer* vfs2 = t.video("vfs2", 1000);
       StorageServer* small = t.video("small", 50);
       const std::int64_t later = t.now + 3600, soon = t.now + 100;
       t.request(t.film("harbour", 100), later);    // no server yet: one is chosen
       t.request(t.film("dock", 10), later, vfs2);  // fixed, with room
       // Fixed on a server whose one copy may not give way.
       t.store.add(t.film("old", 40), small, 40 * sched::kMegabyte, 0.5f);
       t.store.recalc_capacity(*small);
       t.request(t.film("big", 30), later, small);
       // Chosen by an earlier cycle, and its copy gone since.
       t.request(t.film("pier", 10), later)->system_chosen = vfs1;
       movie* gone = t.film("gone", 10);
       t.request(gone, later);
       t.remove_movie(gone);
       t.request(t.film("late", 10), t.now - 601);  // its time-out has passed
       movie* near = t.film("near", 10);
       t.store.add(near, vfs2, 10 * sched::kMegabyte);
       t.request(near, soon, vfs2);  // present, and its play time is near
       t.scheduler.cycle();
       return times(t, soon, "<PLAY TIME>");
     }},
    {"scheduler_no_archive",
     [](SchedTrace& t) {
       t.video("vfs1", 1000);
       t.store.archive = false;
       t.request(t.film("harbour", 100), t.now + 3600);
       t.scheduler.cycle();
       return times(t, t.now + 3600, "<PLAY TIME>");
     }},
    {"scheduler_download_failed",
     [](SchedTrace& t) {
       t.video("vfs1", 1000);
       t.store.copies_start = false;
       t.request(t.film("harbour", 100), t.now + 3600);
       t.scheduler.cycle();
       return times(t, t.now + 3600, "<PLAY TIME>");
     }},
    {"scheduler_no_choice",
     [](SchedTrace& t) {
       t.request(t.film("harbour", 100), t.now + 3600);  // no video server at all
       t.scheduler.cycle();
       return times(t, t.now + 3600, "<PLAY TIME>");
     }},
    {"lock_expiry",
     [](SchedTrace& t) {
       t.config.maximum_lock_time = 60;
       StorageServer* vfs1 = t.video("vfs1", 1000);
       StorageServer* vfs2 = t.video("vfs2", 1000);
       movie* held = t.film("held", 10);    // locked for too long on vfs2
       movie* fresh = t.film("fresh", 10);  // locked a moment ago
       t.store.add(held, vfs1, 1);
       const std::int64_t locked_at = t.now;
       t.store.lock(t.store.add(held, vfs2, 1), locked_at);
       t.cat.locked_movies.move_to_end(held);
       t.now += 61;
       t.store.lock(t.store.add(fresh, vfs1, 1), t.now);
       t.cat.locked_movies.move_to_end(fresh);
       t.expiry.pass();
       return times(t, locked_at, "<LOCK TIME>");
     }},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Golden : public SchedTrace, public ::testing::WithParamInterface<Case> {};

TEST_P(Golden, TraceMatches) {
  testing::internal::CaptureStdout();
  const golden::Masks masks = GetParam().run(*this);
  std::fflush(stdout);
  golden::expect_golden(GetParam().name,
                        golden::masked(testing::internal::GetCapturedStdout(), masks));
}

INSTANTIATE_TEST_SUITE_P(Passes, Golden, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
