// playgate_players_bench.cpp -- player operations through playgate with 10
// and with 10,000 registered clients, side by side in one run: two gateways
// in front of one stand-in stream manager, measured in alternating rounds.
// A call finds its client in a map, so the time per call should not grow
// with the number of clients.
#include "MSM.hh"
#include "bed.h"
#include "playgate.h"
#include "sm_standin.h"

#include <crypt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

Playgate::TimeU zero() {
  Playgate::TimeU t;
  t.consts(Playgate::TIME_ZERO);
  return t;
}

// One gateway with clients registered: "u0" ... and root.
struct Gate {
  std::unique_ptr<bed::Playgate> process;
  Playgate_var pg;
  MSMClient_var root, caller;
  MSMPlayer_var player;

  Gate(bed::NameServer& names, const std::string& tag, int clients) {
    bed::Playgate::Options o;
    o.dir = bed::make_temp_dir("playgate-bench");
    o.name = "pg_" + tag;
    o.kill_name = "pg_" + tag + "_kill";
    // Old two-character-salt hashes: registering 10,000 clients stays quick.
    struct crypt_data data {};
    const std::string hash = crypt_r("pw", "ab", &data);
    std::string file;
    for (int k = 0; k < clients - 1; ++k) file += "u" + std::to_string(k) + ":" + hash + "\n";
    bed::write_file(o.dir + "/passwd", file);
    process = std::make_unique<bed::Playgate>(names, o);
    CORBA::Object_var entry = process->entry();
    pg = Playgate::_narrow(entry.in());
    root = pg->regist("root", "rootpw");
    for (int k = 0; k < clients - 1; ++k) {
      MSMClient_var c = pg->regist(("u" + std::to_string(k)).c_str(), "pw");
      if (k == (clients - 1) / 2) caller = c;
    }
    CORBA::Boolean existed = false;
    player = pg->playerLookup(root.in(), ("bench-" + tag).c_str(), zero(), Playgate::LOOKUP_CREATE,
                              existed);
    MSMPlayer::AccessRightSeq rights;
    rights.length(1);
    const std::string who = "u" + std::to_string((clients - 1) / 2);
    rights[0].name = who.c_str();
    rights[0].access = MSMPlayer::ACCESS_ALL;
    rights[0].op = MSMPlayer::ACCESSOP_ADD;
    player->setAccess(root.in(), rights);
    MSMPlayer::Connect c;
    c.destTiAddr = "127.0.0.1:5004";
    c.encap = "RTP";
    c.rate = 1500000;
    player->setConnect(caller.in(), c);
  }
};

struct Op {
  const char* name;
  std::function<void(Gate&)> call;
};

double median_micros(std::vector<double>& t) {
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main() {
  bed::NameServer names;
  bed::StreamManager sm;
  std::printf("registering clients ...\n");
  Gate small(names, "small", 10);
  Gate large(names, "large", 10000);

  const std::vector<Op> ops = {
      {"getPlayStatus", [](Gate& g) { MSMPlayer::PlayStatus_var s = g.player->getPlayStatus(g.caller.in()); }},
      {"getPersistence", [](Gate& g) { g.player->getPersistence(g.caller.in()); }},
      {"setPersistence",
       [](Gate& g) {
         g.player->setPersistence(g.caller.in(), MSMPlayer::Persistence{MSMPlayer::PERSIST_NONE, zero()});
       }},
      {"play + pause",
       [](Gate& g) {
         g.player->play(g.caller.in(), Playgate::SPEED_FORWARD, zero(), zero(), zero());
         g.player->pause(g.caller.in(), zero());
       }},
      {"getTitleList", [](Gate& g) { Playgate::TitleList_var l = g.pg->getTitleList(g.caller.in(), "", 10); }},
      {"bare getVersion", [](Gate& g) { g.pg->getVersion(); }},
  };
  const int rounds = 5, calls = 200;
  std::printf("median microseconds per call (%d rounds of %d calls, alternating order)\n", rounds, calls);
  std::printf("  %-16s %12s %16s %8s\n", "operation", "10 clients", "10,000 clients", "ratio");
  for (const Op& op : ops) {
    std::vector<double> a, b;
    for (int r = 0; r < rounds; ++r) {
      Gate* order[2] = {&small, &large};
      if (r % 2) std::swap(order[0], order[1]);
      for (Gate* g : order) {
        for (int k = 0; k < 20; ++k) op.call(*g);  // warm up
        std::vector<double>& into = g == &small ? a : b;
        for (int k = 0; k < calls; ++k) {
          const auto start = Clock::now();
          op.call(*g);
          into.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
      }
    }
    const double ma = median_micros(a), mb = median_micros(b);
    std::printf("  %-16s %12.1f %16.1f %8.2f\n", op.name, ma, mb, mb / ma);
  }
  std::printf("goal: flat, a ratio near 1\n");
  small.process->stop();
  large.process->stop();
  return 0;
}
