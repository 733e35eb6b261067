// whole_call.cpp -- the stream client's operations wrapped so that a
// deadline watch covers each whole call.
#include "whole_call.h"

#include "deadline_watch.h"
#include "sigpipe_hold.h"

#include <atomic>
#include <map>
#include <mutex>
#include <type_traits>

namespace rpc {

namespace {

using Ops = std::remove_pointer_t<decltype(CLIENT::cl_ops)>;

// The RPC layer's own operations of its stream clients: one table for all.
std::atomic<Ops*> g_inner{nullptr};

struct CutState {
  bool last_call = false;  // the last call ended by its deadline
  bool shut = false;       // the connection shut by a deadline, now or before
};
std::mutex g_lock;
std::map<const CLIENT*, CutState>& cut_states() {
  static auto* states = new std::map<const CLIENT*, CutState>;  // outlives every client
  return *states;
}

Ops* inner() { return g_inner.load(std::memory_order_acquire); }

clock_type::duration bound_of(const struct timeval& tv) {
  const auto bound = std::chrono::seconds(tv.tv_sec < 0 ? 0 : tv.tv_sec) +
                     std::chrono::microseconds(tv.tv_usec < 0 ? 0 : tv.tv_usec);
  return std::chrono::duration_cast<clock_type::duration>(bound);
}

enum clnt_stat bounded_call(CLIENT* client, rpcproc_t proc, xdrproc_t xargs, void* args,
                            xdrproc_t xres, void* res, struct timeval timeout) {
  struct timeval limit = timeout;  // the client's own once set, as the call itself reads it
  inner()->cl_control(client, CLGET_TIMEOUT, &limit);
  int fd = -1;
  inner()->cl_control(client, CLGET_FD, &fd);
  const clock_type::time_point end = clock_type::now() + bound_of(limit);
  sys::SigpipeHold hold;  // the RPC layer writes with write(2)
  const std::uint64_t ticket = watch_until(fd, end);
  const enum clnt_stat status = inner()->cl_call(client, proc, xargs, args, xres, res, timeout);
  const bool shut = release_watch(ticket);
  // A reply read whole just as the deadline passed is still the answer.
  const bool cut = shut && status != RPC_SUCCESS;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    CutState& state = cut_states()[client];
    state.last_call = cut;
    state.shut = state.shut || shut;
  }
  return cut ? RPC_TIMEDOUT : status;
}

void bounded_geterr(CLIENT* client, struct rpc_err* error) {
  inner()->cl_geterr(client, error);
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = cut_states().find(client);
  if (it == cut_states().end() || !it->second.last_call) return;
  *error = rpc_err{};
  error->re_status = RPC_TIMEDOUT;
}

void bounded_destroy(CLIENT* client) {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    cut_states().erase(client);
  }
  inner()->cl_destroy(client);
}

void inner_abort(CLIENT* client) { inner()->cl_abort(client); }
bool_t inner_freeres(CLIENT* client, xdrproc_t xres, void* res) {
  return inner()->cl_freeres(client, xres, res);
}
bool_t inner_control(CLIENT* client, u_int request, void* info) {
  return inner()->cl_control(client, request, info);
}

Ops g_bounded = {bounded_call,  inner_abort,     bounded_geterr,
                      inner_freeres, bounded_destroy, inner_control};

}  // namespace

bool bound_whole_calls(CLIENT* client) {
  if (!client || !client->cl_ops) return false;
  if (client->cl_ops == &g_bounded) return true;
  Ops* expected = nullptr;
  if (!g_inner.compare_exchange_strong(expected, client->cl_ops, std::memory_order_acq_rel) &&
      expected != client->cl_ops)
    return false;  // another kind of client: its own operations cannot be reached from ours
  client->cl_ops = &g_bounded;
  return true;
}

bool cut_by_deadline(CLIENT* client) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = cut_states().find(client);
  return it != cut_states().end() && it->second.shut;
}

}  // namespace rpc
