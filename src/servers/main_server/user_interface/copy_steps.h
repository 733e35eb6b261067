// copy_steps.h -- the gateway steps that copies and deletions share: error
// lines in the forms the traces use, gateway clients obtained and given
// back, and the bounded wait on a transfer's latch. Remote calls only:
// never with the server lock held.
#pragma once

#include "AS_proxy.hh"
#include "VFS_proxy.hh"
#include "gateway_binding.h"
#include "lock_manager_i.h"
#include "trace.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace copy_steps {

// The broker's exception as the traces print it: its name and minor code.
std::string exception_text(const CORBA::Exception& e);

// How one step writes its failures.
struct Labels {
  // user exception: the line from its code and reason
  std::function<std::string(long code, const std::string& reason)> user;
  // system exception: this text, then the exception
  std::string system;
};
// "Error: " code ": " label ": " reason and "Exception during :" label ": ".
Labels labelled(const std::string& label);
// "Error: " code ": " reason and "Exception during " op ":".
Labels plain(const std::string& op);

// Runs call; a gateway user exception or any broker exception is written
// with labels and gives false.
bool run(const Labels& labels, const std::function<void()>& call);

// What tells the two kinds of gateway apart: the client type and the word
// the traces name them by.
template <typename Entry>
struct GatewayKind;
template <>
struct GatewayKind<AS_proxy> {
  using Client = AS_proxy_client;
  static constexpr const char* word = "AS";
};
template <>
struct GatewayKind<VFS_proxy> {
  using Client = VFS_proxy_client;
  static constexpr const char* word = "VFS";
};

// One client object of a gateway: made by open, given back by close (which
// does nothing when none was made). Nothing is closed on destruction, so the
// steps give their clients back in the order they choose.
template <typename Entry>
struct GatewayClient {
  using Client = typename GatewayKind<Entry>::Client;
  typename Entry::_var_type entry;
  typename Client::_var_type client;

  // The gateway's entry narrowed, then its create_client; a nil entry or a
  // failed creation (written with labels) gives false.
  bool open(const std::shared_ptr<Gateway>& g, const Labels& labels) {
    const std::string word = GatewayKind<Entry>::word;
    trace("get " + word + " proxy client");
    entry = Entry::_nil();
    if (g && !CORBA::is_nil(g->object)) {
      try {
        entry = Entry::_narrow(g->object.in());
      } catch (const CORBA::Exception&) {
        entry = Entry::_nil();
      }
    }
    if (CORBA::is_nil(entry)) {
      trace(word + "_proxy is nil!");
      return false;
    }
    return run(labels, [&] { client = entry->create_client(); });
  }

  void close() {
    if (CORBA::is_nil(client)) return;
    trace(std::string("close ") + GatewayKind<Entry>::word + " proxy client");
    run(labelled("close_client"), [&] { entry->close_client(client.in()); });
    client = Client::_nil();
  }

  typename Client::_ptr_type operator->() const { return client.in(); }
};
using ArchiveClient = GatewayClient<AS_proxy>;
using VideoClient = GatewayClient<VFS_proxy>;

// How long a latch wait lasts before the gateway is asked whether it is
// still there, how many of those questions may time out in a row before the
// gateway counts as gone, and the overall limit (0: none; KORU_COPY_LIMIT
// seconds). Each question gets the client call time-out.
struct WaitLimits {
  std::chrono::milliseconds slice{2000};
  int silent_probes = 3;
  std::chrono::seconds overall{0};
  static WaitLimits from_environment();
};

// What one question to the transferring gateway found.
enum class Probe {
  present,  // its object is there
  gone,     // it is not, or the gateway cannot be reached
  silent,   // no answer within the call time-out: stopped or hung
  unclear,  // another failure, which says nothing about the gateway
};

// Whether the gateway counts as gone after this probe. silent_in_a_row
// carries the time-outs in a row from one probe to the next: silent_limit
// of them count as gone, as a gateway that is gone does; any other outcome
// ends the row.
bool counts_as_gone(Probe probe, int& silent_in_a_row, int silent_limit);

// Waits for the latch's release. Between slices asks watched (the gateway
// client doing the transfer) whether it still exists; a gateway that is gone
// or silent for too long, or an overall limit passed, ends the wait as
// failed, and the latch is retired here. The servant must not be used
// afterwards.
lock_manager_status wait_bounded(lock_manager_i* latch, CORBA::Object_ptr watched,
                                 const WaitLimits& limits, const std::string& what);

// A latch whose transfer call raised: nobody else will release it.
void retire(lock_manager_i* latch);

// Whether the target holds the whole file, once the gateways have reported
// the end of the transfer: its stored size in bytes equals the source's,
// asked of the source when the copy began; when the source could not say,
// its size in whole megabytes (rounded down) equals the source record's
// length. A target that cannot say holds nothing we can vouch for.
bool holds_whole(std::optional<std::int64_t> target_bytes,
                 std::optional<std::int64_t> source_bytes, std::int32_t source_megabytes);

// The stored sizes the gateways report, in bytes, or none (the failure
// written with the step's labels).
std::optional<std::int64_t> archive_size(ArchiveClient& client, const std::string& name);
std::optional<std::int64_t> title_size(VideoClient& client, const std::string& name);
// The first content entry's size of a title's status, when it is a count.
std::optional<std::int64_t> title_bytes(const vfs_CMTitleStatOut& title);

}  // namespace copy_steps
