// steps.cpp -- drawing the steps of a run from its seed, and the run's
// settings.
#include "steps.h"

#include <algorithm>
#include <random>
#include <sstream>

namespace rnd {

// The four servers in a fixed order. Placements, registrations and servers_where all walk this
// order, so reordering it changes the steps of every seed.
const std::vector<std::string> kServers = {"A1", "A2", "V1", "V2"};
// The names KORU_RANDOM_LEAVE_OUT accepts. "settle" is absent, so it can never be left out.
const std::vector<std::string> kGroups = {"kill",   "gateway", "archive",  "late",
                                          "refused", "placed", "insert",   "copy",
                                          "transfer", "remove", "registration"};

// Paired kinds share one group: remove, registration, gateway and archive. Leaving out the group
// drops both kinds of the pair.
std::string group_of(Kind kind) {
  switch (kind) {
    case Kind::insert: return "insert";
    case Kind::copy: return "copy";
    case Kind::transfer: return "transfer";
    case Kind::remove_copy:
    case Kind::remove_movie: return "remove";
    case Kind::register_server:
    case Kind::unregister_server: return "registration";
    case Kind::place_file: return "placed";
    case Kind::settle: return "settle";
    case Kind::kill_server: return "kill";
    case Kind::gateway_down:
    case Kind::gateway_up: return "gateway";
    case Kind::archive_down:
    case Kind::archive_up: return "archive";
    case Kind::cm_late: return "late";
    case Kind::cm_refused: return "refused";
  }
  // Reached only for a value outside the enum's cases.
  return "";
}

std::string movie_name(int movie) { return "m" + std::to_string(movie); }

namespace {

std::string host_words(const std::string& server) {
  // An empty server stands for all video hosts at once; the cm_late and cm_refused draws produce
  // it.
  return server.empty() ? "every video host" : server + "'s host";
}

}  // namespace

std::string text(const Step& s) {
  const std::string m = movie_name(s.movie);
  // The pick is printed so that a run read from its trace shows which candidate a copy, transfer
  // or removal used.
  const std::string pick = " (pick " + std::to_string(s.pick) + ")";
  switch (s.kind) {
    case Kind::insert: return "insert " + m + " (" + std::to_string(s.size) + " bytes)";
    case Kind::copy: return "copy " + m + " to " + s.server + pick;
    case Kind::transfer: return "transfer " + m + " to " + s.server + pick;
    case Kind::remove_copy: return "remove a copy of " + m + pick;
    case Kind::remove_movie: return "remove the movie " + m;
    case Kind::register_server: return "register " + s.server;
    case Kind::unregister_server: return "unregister " + s.server;
    case Kind::place_file:
      return "place a file " + s.file + " of its own (" + std::to_string(s.size) + " bytes) on " +
             s.server;
    case Kind::settle: return "let every copy end";
    case Kind::kill_server:
      return "kill -9 koru_server after " + std::to_string(s.pause_ms) + " ms, start it again";
    case Kind::gateway_down: return "kill -9 the gateway of " + s.server;
    case Kind::gateway_up: return "start the gateway of " + s.server + " again under its name (-e)";
    case Kind::archive_down: return "stop the FTP daemon of " + s.server;
    case Kind::archive_up: return "start the FTP daemon of " + s.server + " again";
    case Kind::cm_late:
      return "the next " + s.proc + " on " + host_words(s.server) +
             " is answered after the call time-out";
    case Kind::cm_refused:
      return "the next " + s.proc + " on " + host_words(s.server) + " is refused (1, FAILED)";
  }
  return "?";
}

namespace {

// Every draw goes through the generator's own words (mt19937 is the same on
// every platform; the standard distributions are not).
struct Draw {
  std::mt19937 gen;
  // Takes the raw 32-bit word modulo n. n == 0 gives 0 instead of dividing by zero.
  unsigned below(std::size_t n) { return n ? static_cast<unsigned>(gen() % n) : 0; }
  // Both ends are included: within(5000, 60000) draws one of 55001 sizes.
  unsigned within(unsigned low, unsigned high) { return low + below(high - low + 1); }
  template <typename T>
  const T& one_of(const std::vector<T>& v) {
    // The vector must not be empty, since below(0) returns index 0.
    return v[below(v.size())];
  }
};

// What the steps drawn so far have made of the run, as far as the steps
// themselves decide it.
struct Plan {
  std::set<std::string> registered, gateway_down, archive_down;
  int made = 0;
  // Kept in insertion order; remove_movie erases by position, so the order stays a function of the
  // seed.
  std::vector<int> alive;  // movies inserted and not removed
};

// cm_session_create is listed twice, so it is drawn two times in ten. cm_session_status is offered
// only to late answers.
const std::vector<std::string> kLateProcs = {
    "cm_session_create", "cm_session_create", "cm_session_open", "cm_session_close",
    "cm_session_abort",  "cm_title_delete",   "cm_title_status", "cm_session_status",
    "cm_session_list",   "cm_status"};
const std::vector<std::string> kRefusedProcs = {
    "cm_session_create", "cm_session_open",  "cm_session_close", "cm_session_abort",
    "cm_title_delete",   "cm_title_status",  "cm_session_list",  "cm_status"};

std::vector<std::string> servers_where(const std::function<bool(const std::string&)>& pred) {
  // Keeps kServers' order, so one_of over the result draws the same way every time.
  std::vector<std::string> out;
  for (const std::string& s : kServers)
    if (pred(s)) out.push_back(s);
  return out;
}

Step placed(Draw& d, const Plan& p, const std::string& server) {
  Step s;
  s.kind = Kind::place_file;
  s.server = server;
  // Under a name a movie has or will have, or the first name passed over.
  s.file = movie_name(static_cast<int>(d.below(static_cast<std::size_t>(p.made) + 3)));
  // One time in three the name gets the suffix "_0".
  if (d.below(3) == 0) s.file += "_0";
  s.size = d.within(5000, 60000);
  // The step carries a seed of its own, drawn from the run's generator.
  s.seed = d.gen();
  return s;
}

// One step drawn for the plan as it stands, of a group not left out.
Step draw_step(Draw& d, Plan& p, const std::set<std::string>& left_out) {
  struct Choice {
    unsigned weight;
    std::function<Step()> make;
    std::string group;
  };
  std::vector<Choice> choices;
  // A weight of 0 or a left-out group drops the choice. The make lambdas capture d and p by
  // reference and run only for the chosen step, so only that step draws from the generator or
  // changes the plan.
  auto offer = [&](unsigned weight, const std::string& group, std::function<Step()> make) {
    if (weight > 0 && !left_out.count(group)) choices.push_back({weight, std::move(make), group});
  };
  // Both lists are taken once, before any choice runs, from the plan as it stood.
  const auto unregistered = servers_where([&](const std::string& s) { return !p.registered.count(s); });
  const auto videos = servers_where([&](const std::string& s) { return !is_archive(s) && p.registered.count(s); });
  const bool movies = !p.alive.empty();
  // Called only by choices offered when alive is non-empty.
  auto a_movie = [&] { return p.alive[d.below(p.alive.size())]; };

  // An insert needs a registered video server; made only grows, so numbers never repeat.
  offer(videos.empty() ? 0 : 10, "insert", [&] {
    Step s;
    s.kind = Kind::insert;
    s.movie = p.made++;
    s.size = d.within(150000, 1600000);
    s.seed = d.gen();
    p.alive.push_back(s.movie);
    return s;
  });
  for (Kind k : {Kind::copy, Kind::transfer})
    offer(movies ? (k == Kind::copy ? 14 : 7) : 0, group_of(k), [&, k] {
      Step s;
      s.kind = k;
      s.movie = a_movie();
      s.server = d.one_of(kServers);
      s.pick = d.gen();
      return s;
    });
  offer(movies ? 6 : 0, "remove", [&] {
    Step s;
    s.kind = Kind::remove_copy;
    s.movie = a_movie();
    s.pick = d.gen();
    return s;
  });
  // Offered only with three or more movies alive, so a removal leaves at least two for the other
  // steps.
  offer(p.alive.size() >= 3 ? 2 : 0, "remove", [&] {
    Step s;
    s.kind = Kind::remove_movie;
    const unsigned at = d.below(p.alive.size());
    s.movie = p.alive[at];
    p.alive.erase(p.alive.begin() + at);
    return s;
  });
  const auto quiet = servers_where([&](const std::string& s) {
    return p.registered.count(s) && !p.gateway_down.count(s) && !p.archive_down.count(s);
  });
  // Offered only when all four servers are registered and one is quiet (gateway and archive up),
  // so at most one server is away at a time.
  offer(quiet.empty() || !unregistered.empty() ? 0 : 2, "registration", [&] {
    Step s;
    s.kind = Kind::unregister_server;
    s.server = d.one_of(quiet);
    p.registered.erase(s.server);
    return s;
  });
  offer(unregistered.empty() ? 0 : 6, "registration", [&] {
    Step s;
    s.kind = Kind::register_server;
    s.server = d.one_of(unregistered);
    p.registered.insert(s.server);
    return s;
  });
  // Files are placed only on a server that is unregistered, so the system never wrote them.
  offer(unregistered.empty() ? 0 : 5, "placed", [&] { return placed(d, p, d.one_of(unregistered)); });
  // Settling is offered at weight 5 as a default-made Step.
  offer(5, "settle", [] { return Step{}; });
  offer(3, "kill", [&] {
    Step s;
    s.kind = Kind::kill_server;
    // The pause is 0 to 1499 ms.
    s.pause_ms = static_cast<int>(d.below(1500));
    return s;
  });
  // Offered only when no gateway is down. Bringing it back weighs 8, so an outage tends to be
  // short.
  offer(p.gateway_down.empty() ? 3 : 0, "gateway", [&] {
    Step s;
    s.kind = Kind::gateway_down;
    s.server = d.one_of(kServers);
    p.gateway_down.insert(s.server);
    return s;
  });
  offer(p.gateway_down.empty() ? 0 : 8, "gateway", [&] {
    Step s;
    s.kind = Kind::gateway_up;
    // The plan has at most one gateway down, so clearing the set after taking its first element
    // loses nothing.
    s.server = *p.gateway_down.begin();
    p.gateway_down.clear();
    return s;
  });
  offer(p.archive_down.empty() ? 2 : 0, "archive", [&] {
    Step s;
    s.kind = Kind::archive_down;
    // Only A1 or A2 is stopped, and only one at a time, as with gateways.
    s.server = d.one_of(std::vector<std::string>{"A1", "A2"});
    p.archive_down.insert(s.server);
    return s;
  });
  offer(p.archive_down.empty() ? 0 : 8, "archive", [&] {
    Step s;
    s.kind = Kind::archive_up;
    s.server = *p.archive_down.begin();
    p.archive_down.clear();
    return s;
  });
  for (Kind k : {Kind::cm_late, Kind::cm_refused})
    offer(3, group_of(k), [&, k] {
      Step s;
      s.kind = k;
      s.server = d.one_of(std::vector<std::string>{"V1", "V2", ""});
      s.proc = d.one_of(k == Kind::cm_late ? kLateProcs : kRefusedProcs);
      return s;
    });

  // Weighted pick over the offers in order. With weights 10, 14 and 7 (total 31) and at = 20, the
  // first is skipped (at becomes 10), and 10 < 14 picks the second.
  unsigned total = 0;
  for (const Choice& c : choices) total += c.weight;
  unsigned at = d.below(total);
  for (Choice& c : choices) {
    if (at < c.weight) return c.make();
    at -= c.weight;
  }
  // Reached only when nothing is offered: total is 0, below(0) gives 0, and the loop finds no
  // choice.
  return Step{};
}

}  // namespace

std::vector<Step> make_steps(unsigned seed, int count, const std::set<std::string>& left_out) {
  // The run depends only on the seed, the count and left_out: every draw comes from this one
  // generator, in step order.
  Draw d{std::mt19937(seed)};
  Plan p;
  std::vector<Step> steps;
  // The start: files of their own on the servers, then every server registered.
  if (!left_out.count("placed"))
    for (const std::string& server : kServers)
      for (unsigned n = d.below(3); n > 0; --n) steps.push_back(placed(d, p, server));
  for (const std::string& server : kServers) {
    Step s;
    s.kind = Kind::register_server;
    s.server = server;
    steps.push_back(s);
    p.registered.insert(server);
  }
  // count steps are drawn after the start, so the step list is longer than count.
  for (int k = 0; k < count; ++k) steps.push_back(draw_step(d, p, left_out));
  // The end: whatever is down comes back.
  for (const std::string& server : p.gateway_down) {
    Step s;
    s.kind = Kind::gateway_up;
    s.server = server;
    steps.push_back(s);
  }
  for (const std::string& server : p.archive_down) {
    Step s;
    s.kind = Kind::archive_up;
    s.server = server;
    steps.push_back(s);
  }
  return steps;
}

namespace {

// Declared here so that suite_seeds, above its definition, can use it.
std::vector<std::string> split(const std::string& text);

}  // namespace

std::vector<unsigned> suite_seeds() {
  std::vector<unsigned> out;
  // KORU_SUITE_SEEDS is comma-separated text. A word that is not a number makes std::stoul throw.
  for (const std::string& word : split(KORU_SUITE_SEEDS))
    out.push_back(static_cast<unsigned>(std::stoul(word)));
  return out;
}

int suite_steps() { return KORU_SUITE_STEPS; }

namespace {

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string word; std::getline(in, word, ',');) {
    // An all-blank word becomes empty here and is dropped below. For example, "7, 8,fresh" splits
    // into 7, 8 and fresh, and "," gives nothing.
    word.erase(0, word.find_first_not_of(" \t"));
    word.erase(word.find_last_not_of(" \t") + 1);
    if (!word.empty()) out.push_back(word);
  }
  return out;
}

bool whole(const std::string& word, unsigned long long high, unsigned long long& out) {
  // Digits only, and at most 19 of them, so std::stoull cannot overflow 64 bits before the
  // comparison with high. "4294967296" passes this test and then fails against 0xffffffff.
  if (word.empty() || word.size() > 19 ||
      word.find_first_not_of("0123456789") != std::string::npos)
    return false;
  out = std::stoull(word);
  return out <= high;
}

}  // namespace

Settings read_settings(const char* seeds, const char* steps, const char* left_out,
                       const std::vector<unsigned>& default_seeds, int default_steps,
                       const std::function<unsigned()>& fresh) {
  // Defaults first: a null or empty text keeps them. Seeds that are given replace the defaults
  // wholly, not in addition to them.
  Settings s;
  s.seeds = default_seeds;
  s.steps = default_steps;
  if (seeds && *seeds) {
    s.seeds.clear();
    for (const std::string& word : split(seeds)) {
      unsigned long long n = 0;
      if (word == "fresh")
        s.seeds.push_back(fresh());
      else if (whole(word, 0xffffffffULL, n))
        s.seeds.push_back(static_cast<unsigned>(n));
      else
        s.error = "KORU_RANDOM_SEED: not a seed (0-4294967295 or fresh): " + word;
    }
    // Only when no other error was set: a text such as "," that splits into no words.
    if (s.seeds.empty() && s.error.empty()) s.error = "KORU_RANDOM_SEED: no seed";
  }
  if (steps && *steps) {
    unsigned long long n = 0;
    // 0 passes whole but is rejected by n >= 1, so a run has 1 to 1000 drawn steps.
    if (whole(steps, 1000, n) && n >= 1)
      s.steps = static_cast<int>(n);
    else
      s.error = std::string("KORU_RANDOM_STEPS: not a number of steps (1-1000): ") + steps;
  }
  if (left_out && *left_out)
    for (const std::string& word : split(left_out)) {
      if (std::find(kGroups.begin(), kGroups.end(), word) == kGroups.end())
        s.error = "KORU_RANDOM_LEAVE_OUT: no such kind: " + word;
      // An unknown name is still kept in left_out, next to its error.
      s.left_out.insert(word);
    }
  return s;
}

}  // namespace rnd
