// deadline_watch.h -- one thread of the process that shuts a connection
// whose call has run past its deadline: the RPC layer restarts its wait at
// every byte that comes, so only the end of the connection can end a call
// that a peer feeds slowly.
#pragma once

#include <chrono>
#include <cstdint>

namespace rpc {

using clock_type = std::chrono::steady_clock;

// Watches fd until end: once end has passed, the watch thread shuts the
// connection (both directions; the descriptor stays open). Returns the
// watch's ticket for release_watch.
std::uint64_t watch_until(int fd, clock_type::time_point end);
// Ends the watch of ticket; true when its deadline had passed and the
// connection was shut. Once this returns, the watch thread never touches
// that descriptor again, so its owner may close it.
bool release_watch(std::uint64_t ticket);

// The time left until end for one wait, never below zero (a negative limit
// would wait for ever).
std::chrono::milliseconds time_left(clock_type::time_point end);

}  // namespace rpc
