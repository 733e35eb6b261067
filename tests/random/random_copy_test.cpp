// random_copy_test.cpp -- the randomized test of the copy path: for each
// seed, a run of user operations and faults drawn from it (steps.h) is
// carried out on the bed (world.h); then the faults are taken back, the owed
// work finishes, and the invariants (invariants.h) must hold. Each step is
// written as it runs, with the seed and the settings that run it again:
//   KORU_RANDOM_SEED=7,8 (or fresh)  KORU_RANDOM_STEPS=40
//   KORU_RANDOM_LEAVE_OUT=late,placed   (kinds of steps never drawn)
// Unset, it runs the suite's seeds (CMakeLists.txt), each of which ctest
// runs as a test of its own.
#include "world.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>

namespace {

const rnd::Settings& settings() {
  static const rnd::Settings s = rnd::read_settings(
      std::getenv("KORU_RANDOM_SEED"), std::getenv("KORU_RANDOM_STEPS"),
      std::getenv("KORU_RANDOM_LEAVE_OUT"), rnd::suite_seeds(), rnd::suite_steps(),
      [] { return std::random_device{}(); });
  return s;
}

std::string left_out_text() {
  std::string out;
  for (const std::string& g : settings().left_out) out += (out.empty() ? "" : ",") + g;
  return out;
}

struct RandomCopies : rnd::World, ::testing::WithParamInterface<unsigned> {};

TEST_P(RandomCopies, EveryServerHoldsWhatItsCatalogueListsOnceTheOwedWorkIsDone) {
  ASSERT_EQ(settings().error, "");
  const unsigned seed = GetParam();
  const std::vector<rnd::Step> steps = rnd::make_steps(seed, settings().steps, settings().left_out);
  const std::string again = "KORU_RANDOM_SEED=" + std::to_string(seed) +
                            " KORU_RANDOM_STEPS=" + std::to_string(settings().steps) +
                            (settings().left_out.empty() ? "" : " KORU_RANDOM_LEAVE_OUT=" + left_out_text());
  std::printf("seed %u: %zu steps (run it again with %s)\n", seed, steps.size(), again.c_str());
  try {
    for (std::size_t k = 0; k < steps.size(); ++k) {
      char label[64];
      std::snprintf(label, sizeof label, "[seed %u] step %zu/%zu:", seed, k + 1, steps.size());
      run(steps[k], label);
      if (HasFatalFailure()) break;
    }
  } catch (const std::exception& e) {  // a program of the bed that did not start again
    ADD_FAILURE() << "seed " << seed << " (" << again << "): " << e.what();
  }
  if (HasFailure()) {
    std::printf("seed %u: the bed failed; outputs in %s\n", seed, write_outputs().c_str());
    return;
  }
  const rnd::Seen seen = finish();
  const std::vector<std::string> broken = rnd::violations(record, seen);
  const std::string outputs = write_outputs();
  std::string list;
  for (const std::string& v : broken) list += "  " + v + "\n";
  EXPECT_TRUE(broken.empty()) << "seed " << seed << " (" << again << "):\n"
                              << list << "the programs' outputs are in " << outputs;
  std::printf("seed %u: %s; outputs in %s\n", seed,
              broken.empty() ? "every invariant holds" : "invariants broken", outputs.c_str());
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomCopies, ::testing::ValuesIn(settings().seeds),
                         [](const ::testing::TestParamInfo<unsigned>& seed) {
                           return "seed_" + std::to_string(seed.param);
                         });

}  // namespace
