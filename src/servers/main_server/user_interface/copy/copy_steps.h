// copy_steps.h -- the gateway steps that copies and deletions share: error
// lines in the forms the traces use, gateway clients obtained and given
// back, and the bounded wait on a transfer's latch. Remote calls only:
// never with the server lock held.
#pragma once

#include "AS_proxy.hh"
#include "VFS_proxy.hh"
#include "broker.h"
#include "gateway_binding.h"
#include "late_answer.h"
#include "lock_manager_i.h"
#include "trace.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace copy_steps {

// The broker's exception as the traces print it: broker::describe, the one
// form every program prints.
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

// A step's failure line, written, and kept as this thread's last failure
// until it is taken: the cause a failed copy names, taken right after the
// step that failed (run, run_start, a client's open, a bounded wait that
// gave up). Empty when none was written since the last take.
void write_failure(const std::string& line);
std::string take_failure();

// How a call that starts a transfer ended (its failures written as run
// writes them): started; failed, when the gateway refused it or it never
// reached the gateway; uncertain, when its request was out and no answer
// came (its call time-out passed, or the gateway's connection ended while
// it waited): the gateway may well have gone on and started it.
enum class Start { started, failed, uncertain };
Start run_start(const Labels& labels, const std::function<void()>& call);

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

// A client object that its gateway made after the creation call stopped
// waiting (late_answer), given back through entry in the late answer's
// thread, with a line; one whose give-back gets no answer is owed on g's
// server (lost_client).
void give_back_late(AS_proxy_ptr entry, AS_proxy_client_ptr client,
                    const std::shared_ptr<Gateway>& g);
void give_back_late(VFS_proxy_ptr entry, VFS_proxy_client_ptr client,
                    const std::shared_ptr<Gateway>& g);
// Where such a client object goes (its reference in string form): set once
// at start, to owe its give-back on the server whose gateway g is; unset,
// it is only written.
using LostClient = std::function<void(const std::shared_ptr<Gateway>& g, const std::string& ref)>;
void set_lost_clients(LostClient sink);
void lost_client(const std::shared_ptr<Gateway>& g, const std::string& ref);

// One client object of a gateway: made by open, given back by close (which
// does nothing when none was made). Nothing is closed on destruction, so the
// steps give their clients back in the order they choose.
template <typename Entry>
struct GatewayClient {
  using Client = typename GatewayKind<Entry>::Client;
  typename Entry::_var_type entry;
  typename Client::_var_type client;

  // The gateway's entry narrowed, then its create_client; a nil entry or a
  // failed creation (written with labels) gives false. A creation that
  // finds the entry gone (its process ended, or it can't be reached) is
  // made once more on the object the gateway's name names now, when that is
  // another one that stands for the same back end (Gateway::look_up_again);
  // a refusal or a call time-out is not, unless the call never reached it.
  // A client object that the gateway makes after the call time-out is given
  // back (created).
  bool open(const std::shared_ptr<Gateway>& g, const Labels& labels) {
    const std::string word = GatewayKind<Entry>::word;
    trace("get " + word + " proxy client");
    CORBA::Object_var object = g ? g->object() : CORBA::Object::_nil();
    // A gateway known by its name alone (none answered at the start) is
    // looked for there.
    if (CORBA::is_nil(object) && g) object = g->look_up_again(CORBA::Object::_nil());
    entry = narrowed(object.in());
    if (CORBA::is_nil(entry)) {
      write_failure(word + "_proxy is nil!");
      return false;
    }
    bool gone = false;
    const bool made = run(labels, [&] {
      try {
        client = created(entry.in(), g);
      } catch (const CORBA::SystemException& e) {
        gone = broker::unreachable(e) || never_reached(e);
        throw;
      }
    });
    if (made || !gone) return made;
    object = g->look_up_again(entry.in());
    entry = narrowed(object.in());
    if (CORBA::is_nil(entry)) return false;
    return run(labels, [&] { client = created(entry.in(), g); });
  }

  void close() {
    if (CORBA::is_nil(client)) return;
    trace(std::string("close ") + GatewayKind<Entry>::word + " proxy client");
    run(labelled("close_client"), [&] { entry->close_client(client.in()); });
    client = Client::_nil();
  }

  typename Client::_ptr_type operator->() const { return client.in(); }

 private:
  // create_client on entry, its answer received even after the call
  // time-out: a client object that comes later is given back.
  static typename Client::_ptr_type created(typename Entry::_ptr_type entry,
                                            const std::shared_ptr<Gateway>& g) {
    using Made = typename Client::_var_type;
    const typename Entry::_var_type e = Entry::_duplicate(entry);
    const std::shared_ptr<Gateway> gateway = g;
    Made made = late_answer::made<Made, Entry>(
        std::string(GatewayKind<Entry>::word) + " create_client", entry,
        [](typename Entry::_ptr_type own) { return Made(own->create_client()); },
        [e, gateway](Made late) { give_back_late(e.in(), late.in(), gateway); });
    return made._retn();
  }
  // The object as the entry interface, nil when it is none (no call: the
  // gateway's object was narrowed when it was found).
  static typename Entry::_ptr_type narrowed(CORBA::Object_ptr object) {
    if (CORBA::is_nil(object)) return Entry::_nil();
    try {
      return Entry::_narrow(object);
    } catch (const CORBA::Exception&) {
      return Entry::_nil();
    }
  }
};
using ArchiveClient = GatewayClient<AS_proxy>;
using VideoClient = GatewayClient<VFS_proxy>;

// A stored size as a gateway told it. The archive's file status has a
// 32-bit size: of a file of 2 GiB or more its gateway can only say that the
// size does not fit (FTP client code -11).
struct StoredSize {
  enum Kind { unknown, exact, too_large } kind = unknown;
  std::int64_t bytes = 0;  // when exact
  static StoredSize of(std::int64_t bytes) { return {exact, bytes}; }
  static StoredSize over_limit() { return {too_large, 0}; }
};
// The least size that the archive's file status cannot hold.
constexpr std::int64_t kStatusSizeLimit = 2147483648LL;
// The archive gateway's code for a file status without a size that fits.
constexpr long kArchiveNoSize = -11;
// Its code for a file it does not hold.
constexpr long kArchiveNotFound = -10;

// The content manager's answer for a title it does not hold.
constexpr long kNoSuchTitle = vfs_CMSTATUS_BAD_TITLE_NAME;

// What a look at the file a transfer writes found: whether it is there
// (absent only on the gateway's plain "no such file" or "no such title";
// nothing clear on any other failure, a busy title among them, as the file
// may be there), its size so far where the gateway tells it, and the
// failure's line in the traces' form (empty when there was none).
enum class Written { there, absent, unclear };
struct TargetLook {
  Written written = Written::unclear;
  StoredSize size;
  std::string failure;
};
TargetLook look_at_archive_file(ArchiveClient& client, const std::string& name);
TargetLook look_at_title(VideoClient& client, const std::string& name);
// A title that this copy's own session creates: the session's size first,
// then (when it tells none) the title's. declared is the size the create
// gave, when it gave one.
TargetLook look_at_created_title(VideoClient& client, const vfs_CMSessionHandle& handle,
                                 std::optional<std::int64_t> declared, const std::string& name);
// The bytes a creating session's status tells: its playsize, when it is a
// count other than declared. A content manager may give back the size the
// create declared, which says nothing of what has come.
std::optional<std::int64_t> session_bytes(const vfs_CMSessionStatus& session,
                                          std::optional<std::int64_t> declared);

// A look at a target that the transfer holds open (an upload's own new
// title, a download's title while its session is open): it is known to
// exist, so only a size tells. A content manager may make a title known
// only once its session is closed, and answer "no such title" while it is
// written: that tells nothing either, growth or none.
TargetLook held_open(TargetLook seen);

// How often a wait looks at its target's size: a tenth of the stall bound,
// at most 30 s and at least 2 s apart. Each look at an archive is an FTP
// session of its own, so looks are spaced out to cost the archive little.
std::chrono::milliseconds look_pace(std::chrono::seconds stall);

// How long a latch wait lasts before the gateway is asked whether it is
// still there, how many of those questions may time out in a row before the
// gateway counts as gone, the overall limit (0: none; KORU_COPY_LIMIT
// seconds), how long a target may show no growth while no report has come
// (KORU_COPY_STALL seconds): long enough for an archive that stages a file
// before it sends it, and how often its size is looked at (look_pace of
// the stall bound). Each question gets the client call time-out.
struct WaitLimits {
  static constexpr std::chrono::seconds kDefaultStall{600};
  std::chrono::milliseconds slice{2000};
  int silent_probes = 3;
  std::chrono::seconds overall{0};
  std::chrono::seconds stall{kDefaultStall};
  std::chrono::milliseconds look{30000};
  // The bounds given, the looks at their pace.
  static WaitLimits of(std::chrono::seconds overall, std::chrono::seconds stall);
  // KORU_COPY_LIMIT's and KORU_COPY_STALL's.
  static WaitLimits from_settings();
};

// A target being written, seen from outside: when it was last seen larger.
class GrowthWatch {
 public:
  using Clock = std::chrono::steady_clock;
  explicit GrowthWatch(Clock::time_point start) : since_(start) {}
  // Notes what a look at now found; true once the target is known to have
  // shown no growth for limit. Only a size, or a plain "not there" of a
  // target the transfer does not hold open (see held_open), tells:
  // the first size seen is growth, a larger one is, a size too large to
  // state is taken as moving. A look without a size (a busy title, a failed
  // question) tells nothing, growth or none: it never ends the wait, and
  // the next look that tells is judged against the last growth seen.
  bool stalled(const TargetLook& seen, Clock::time_point now, Clock::duration limit);

 private:
  std::int64_t largest_ = -1;  // none seen yet
  Clock::time_point since_;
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

// Waits for the latch's release. After each slice asks watched (the
// gateway client doing the transfer) whether it still exists, and every
// limits.look looks at what the transfer writes; a gateway that is gone or
// silent for too long, a target that has shown no growth for limits.stall
// (GrowthWatch), or an overall limit passed, ends the wait as failed, and
// the latch is retired here. The servant must not be used afterwards. The
// growth bound holds for every transfer whose target tells its size: a
// daemon may never end one (its source closed the data connection before
// the transfer command came, say), and then no report ever comes. A probe
// without an answer skips the look: a gateway that is stopped would keep
// it waiting for the call time-out too.
using TargetSeen = std::function<TargetLook()>;
lock_manager_status wait_bounded(lock_manager_i* latch, CORBA::Object_ptr watched,
                                 const WaitLimits& limits, const std::string& what,
                                 const TargetSeen& look);

// A new latch for one transfer step, and its servant; false, with the
// failure written, when none can be made (no randomness for its id). The
// step then fails as one whose call raised, and nothing needs retiring.
bool new_latch(lock_manager_var& lm, lock_manager_i*& latch);

// A latch whose transfer call raised: nobody else will release it. Null
// (none was made) is passed over.
void retire(lock_manager_i* latch);

// What the size check found once the gateways reported the end of the
// transfer.
enum class SizeCheck {
  whole,     // the target's size is the source's
  unstated,  // the target cannot state a size that large, and the source is
             // that large too: nothing more can be checked
  differs,   // the sizes differ, or the target cannot state a size that fits
  unknown,   // the target's size could not be asked
};

// The target's stored size against the source's, asked of the source when
// the copy began: equal bytes when both are exact; when the source could not
// state its size, the target's whole megabytes (rounded down) equal the
// source record's length. A target too large to state passes only with a
// source of 2 GiB or more (its exact size, else its record's length): the
// one thing left to check.
SizeCheck compare_sizes(StoredSize target, StoredSize source, std::int32_t source_megabytes);

// The stored sizes the gateways report, or unknown (the failure written
// with the step's labels).
StoredSize archive_size(ArchiveClient& client, const std::string& name);
StoredSize title_size(VideoClient& client, const std::string& name);
// After a transfer into a title has ended (its gateway's report, its
// session closed): the title's status, asked again every limits.look while
// an answer tells no size (busy, "no such title", a failed call), until
// limits.stall has passed. need_size false: any answer will do (an upload
// from an outside sender takes whatever its title says). Only the first
// failure is written, with a line that it is asked again (where: the title
// on its server, as the line names it). True, with out, once one told.
bool status_after_close(VideoClient& client, const std::string& name, const WaitLimits& limits,
                        bool need_size, const std::string& where, vfs_CMTitleStatOut_var& out);
// The stored size of a title's status: its first content entry's playsize,
// when it is a count. (Its size field is the content manager's own, its
// allocation for one.)
std::optional<std::int64_t> title_bytes(const vfs_CMTitleStatOut& title);

}  // namespace copy_steps
