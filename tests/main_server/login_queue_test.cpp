// login_queue_test.cpp -- the rules of log-ins' places and queues over plain
// values: one host's log-ins beyond its places wait in order and are turned
// away only past its queue, a host never waits for another host's flood
// while the places of all have room, the hosts take the places that free
// in turn once they have none, and a wait for a place ends at its bound.
#include "login_gate.h"
#include "login_line.h"

#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Arrival = LoginLine::Arrival;
using std::chrono::milliseconds;

TEST(LoginLine, BeyondItsPlacesAHostWaitsInOrderUntilItsQueueIsFull) {
  const LoginRoom room{2, 10, 3, 20};
  LoginLine line;
  struct Step {
    LoginTicket ticket;
    Arrival arrival;
  } steps[] = {
      {1, Arrival::placed}, {2, Arrival::placed},                         // its places
      {3, Arrival::queued}, {4, Arrival::queued}, {5, Arrival::queued},   // its queue
      {6, Arrival::turned_away},                                          // past it
  };
  for (const Step& s : steps) EXPECT_EQ(line.arrive("h", s.ticket, room), s.arrival) << s.ticket;
  EXPECT_EQ(line.places("h"), 2);
  EXPECT_EQ(line.queued("h"), 3);
  // Each answer's place goes to the oldest waiting.
  EXPECT_EQ(line.give_back("h", room), std::vector<LoginTicket>{3});
  EXPECT_EQ(line.give_back("h", room), std::vector<LoginTicket>{4});
  EXPECT_EQ(line.arrive("h", 7, room), Arrival::queued);  // behind 5, though 5 waits
  EXPECT_EQ(line.give_back("h", room), std::vector<LoginTicket>{5});
  EXPECT_EQ(line.give_back("h", room), std::vector<LoginTicket>{7});
  EXPECT_EQ(line.give_back("h", room), std::vector<LoginTicket>{});
  EXPECT_EQ(line.give_back("h", room), std::vector<LoginTicket>{});
  EXPECT_EQ(line.places("h"), 0);
  EXPECT_EQ(line.places(), 0);
  EXPECT_EQ(line.queued(), 0);
}

TEST(LoginLine, AnotherHostsFloodNeitherPlacesNorQueuesAHost) {
  const LoginRoom room{2, 6, 3, 5};
  LoginLine line;
  for (LoginTicket t = 1; t <= 5; ++t) line.arrive("flood", t, room);  // 2 placed, 3 queued
  EXPECT_EQ(line.arrive("flood", 6, room), Arrival::turned_away);
  EXPECT_EQ(line.arrive("h", 7, room), Arrival::placed);
  EXPECT_EQ(line.arrive("h", 8, room), Arrival::placed);
  EXPECT_EQ(line.arrive("h", 9, room), Arrival::queued);
  EXPECT_EQ(line.arrive("h", 10, room), Arrival::queued);
  // Every queue is full now (5 in all), whatever host comes.
  EXPECT_EQ(line.arrive("g", 11, room), Arrival::placed);
  EXPECT_EQ(line.arrive("g", 12, room), Arrival::placed);
  EXPECT_EQ(line.arrive("g", 13, room), Arrival::turned_away);
  // A place of the flood goes to the flood's own queue, not another's.
  EXPECT_EQ(line.give_back("flood", room), std::vector<LoginTicket>{3});
  EXPECT_EQ(line.give_back("h", room), std::vector<LoginTicket>{9});
}

TEST(LoginLine, OnceThePlacesOfAllAreHeldTheHostsTakeTheFreedOnesInTurn) {
  const LoginRoom room{2, 3, 10, 20};
  LoginLine line;
  EXPECT_EQ(line.arrive("a", 1, room), Arrival::placed);
  EXPECT_EQ(line.arrive("a", 2, room), Arrival::placed);
  EXPECT_EQ(line.arrive("b", 3, room), Arrival::placed);
  for (LoginTicket t = 4; t <= 6; ++t) EXPECT_EQ(line.arrive("a", t, room), Arrival::queued);
  EXPECT_EQ(line.arrive("b", 7, room), Arrival::queued);  // b has a place of its own free
  EXPECT_EQ(line.arrive("c", 8, room), Arrival::queued);
  EXPECT_EQ(line.arrive("c", 9, room), Arrival::queued);
  // a came to wait first, but its own places are held: b's turn, then c's,
  // with a keeping its turn for when one of its own frees.
  EXPECT_EQ(line.give_back("b", room), std::vector<LoginTicket>{7});
  EXPECT_EQ(line.give_back("b", room), std::vector<LoginTicket>{8});
  EXPECT_EQ(line.give_back("a", room), std::vector<LoginTicket>{4});
  EXPECT_EQ(line.give_back("c", room), std::vector<LoginTicket>{9});
  EXPECT_EQ(line.give_back("a", room), std::vector<LoginTicket>{5});
  EXPECT_EQ(line.places(), 3);
  EXPECT_EQ(line.queued(), 1);
}

TEST(LoginLine, AWaitThatEndsLeavesOnlyItsOwnPlaceInTheQueue) {
  const LoginRoom room{1, 4, 4, 8};
  LoginLine line;
  line.arrive("h", 1, room);
  line.arrive("h", 2, room);
  line.arrive("h", 3, room);
  line.arrive("g", 4, room);
  EXPECT_FALSE(line.leave("g", 3));  // another host's ticket
  EXPECT_FALSE(line.leave("h", 1));  // placed, not queued
  EXPECT_TRUE(line.leave("h", 2));
  EXPECT_FALSE(line.leave("h", 2));
  EXPECT_EQ(line.queued(), 1);
  EXPECT_EQ(line.give_back("h", room), std::vector<LoginTicket>{3});
  EXPECT_FALSE(line.leave("h", 3));  // given its place meanwhile
  EXPECT_FALSE(line.leave("h", 99));  // no such ticket
  EXPECT_EQ(line.queued(), 0);
  EXPECT_EQ(line.arrive("h", 5, room), Arrival::queued);  // 3 holds h's one place
}

// A log-in beyond its host's place waits for it and has it once the one
// before is answered; past the queue it is turned away at once; a wait
// with no place freed ends at its bound and leaves the queue.
TEST(LoginGate, WaitsForAPlaceBoundedAndTurnedAwayPastTheQueue) {
  const LoginRoom room{1, 4, 1, 4};
  LoginGate gate;
  auto first = std::make_unique<LoginPlace>(gate, "h", room, milliseconds(10));
  ASSERT_TRUE(first->held());
  bool second_held = false;
  std::thread second(
      [&] { second_held = LoginPlace(gate, "h", room, std::chrono::minutes(5)).held(); });
  while (gate.queued() == 0) std::this_thread::sleep_for(milliseconds(5));
  EXPECT_FALSE(LoginPlace(gate, "h", room, std::chrono::minutes(5)).held());  // the queue is full
  EXPECT_TRUE(LoginPlace(gate, "g", room, milliseconds(10)).held());        // another host's
  first.reset();  // answered: the second has its place
  second.join();
  EXPECT_TRUE(second_held);
  EXPECT_EQ(gate.places(), 0);

  LoginPlace held(gate, "h", room, milliseconds(10));
  ASSERT_TRUE(held.held());
  EXPECT_FALSE(LoginPlace(gate, "h", room, milliseconds(50)).held());  // its wait is over
  EXPECT_EQ(gate.queued(), 0);
  EXPECT_EQ(gate.places(), 1);
}

}  // namespace
