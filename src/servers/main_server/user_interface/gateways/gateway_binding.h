// gateway_binding.h -- finding a storage server's gateway through the naming
// service by the name the administrator gave, finding it there again when
// its object is gone, checking that it answers and asking a video server
// for its status figures. Makes remote calls: never call it with the server
// lock held.
#pragma once

#include "storage_server.h"

#include <omniORB4/CORBA.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// A storage server's gateway, known by its naming-service name: the object
// bound there when the name was last looked up, narrowed to AS_proxy or
// VFS_proxy. Everyone who holds the server's gateway shares this one, so a
// gateway restarted under its name and found by one of them is found for
// all: the server's retries, copies and status questions alike. What is
// found under the name anew is taken only when it stands for the back end
// of the gateway as it was registered (or loaded): never another registered
// server's gateway, only on the hosts that one's reference named, and for a
// video server only before the content manager that one gave the address
// of (getVFSIPAddress). Nothing in what an archive gateway answers tells
// one archive from another, so for an archive the host is all there is.
class Gateway : public std::enable_shared_from_this<Gateway> {
 public:
  // No object and no name (nothing is ever looked up again).
  Gateway() = default;
  // Adopts object (narrowed to kind's entry interface): the gateway as
  // registered or loaded.
  Gateway(ServerKind kind, std::string reference, CORBA::Object_ptr object);
  // A gateway known by its name alone: none answered there when its server
  // was loaded. The first gateway of that kind that answers there (and is
  // no other registered server's) is taken, as the start would have taken
  // it, and stands for the gateway as loaded from then on.
  Gateway(ServerKind kind, std::string reference);
  ~Gateway();
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  ServerKind kind() const { return kind_; }
  const std::string& reference() const { return reference_; }
  // The object as it stands: a new reference, nil when there is none.
  CORBA::Object_ptr object() const;
  // Whether an object stands for it (a gateway known by its name alone has
  // none until it is found).
  bool bound() const;
  // The hosts the gateway's reference named as it was registered (kept
  // across starts), or as it was first found; empty while none is known.
  std::vector<std::string> registered_hosts() const;
  // At a start: what the gateway stood for when it was registered, as the
  // home kept it (an empty address: not known). What is found under the
  // name from then on is checked against it.
  void set_registered(std::vector<std::string> hosts, const std::string& video_address);
  // A video gateway's content-manager address as it gave it when it was
  // registered or loaded; empty while it is not known.
  std::string video_address() const;
  void set_video_address(const std::string& address);
  // A video gateway whose address is not known yet is asked for it through
  // a client object of its own (create_client, getVFSIPAddress,
  // close_client, no trace lines while they answer); a client object made
  // after the creation's call time-out, or not taken back, is owed on its
  // server. True once the address is known, and for every gateway that
  // needs none. Remote calls: no lock held.
  bool learn_video_address();

  // A call on gone (had from object()) found it gone: its process ended,
  // or it cannot be reached. Looks the name up again and returns the object
  // bound there now, narrowed to the gateway's kind, which from then on
  // stands for the gateway (a new reference), when it stands for the same
  // back end (above); nil, with a line saying why, when the name is not
  // bound, names no gateway of that kind, still names the object that is
  // gone, names another back end, or cannot be looked up. When another
  // holder found a new object meanwhile, that one is returned without asking
  // the naming service. With gone nil, a gateway known by its name alone is
  // looked for (and one that has an object gives it). The naming call takes
  // no lock of anyone's. quiet: only a gateway found is written (a search
  // made again and again while none answers).
  CORBA::Object_ptr look_up_again(CORBA::Object_ptr gone, bool quiet = false);

  // The registered servers' gateways: what another server's gateway is.
  // Under the server lock, as the registries change: this gateway stands
  // for the registered server of that name from now on (enrol), or no
  // longer (withdraw; its destruction withdraws it too).
  void enrol(const std::string& server);
  void withdraw();

 private:
  // The registered server another enrolled gateway (not one of this
  // gateway's own name) stands for when now is its object, as it is or as
  // it was registered; none otherwise.
  std::optional<std::string> registered_elsewhere(CORBA::Object_ptr now) const;
  // Why now does not stand for this gateway's back end; none when it does.
  // Asks a video gateway for its address (remote calls). first: nothing has
  // stood for it in this run yet, and what is not known of it as registered
  // (an older home kept no hosts) is not asked.
  std::optional<std::string> other_back_end(CORBA::Object_ptr now, bool first = false) const;
  // Why now, found under the name while nothing stood for the gateway yet,
  // is not taken: another registered server's, not the back end the home
  // kept, or not there; none when it is taken.
  std::optional<std::string> not_first_taken(CORBA::Object_ptr now) const;
  // This gateway's server by name, or its naming-service name.
  std::string who() const;

  ServerKind kind_ = ServerKind::archive;
  std::string reference_;
  mutable std::mutex m_;       // guards what follows
  CORBA::Object_var object_;
  CORBA::Object_var original_;      // as registered, loaded or first found
  std::vector<std::string> hosts_;  // the hosts original_ named
  std::string video_address_;
  std::string server_;              // the registered server it stands for
};

struct BindResult {
  int status = server_status::invalid;
  std::shared_ptr<Gateway> gateway;  // set when the gateway answered
  std::int64_t free_space = -1;      // video servers at registration: megabytes, -1 unknown
};

// What a loaded server's gateway stood for when it was registered, as the
// home kept it: the server's name, the hosts its reference named, its
// content manager's address (empty: not known).
struct Registered {
  std::string server;
  std::vector<std::string> hosts;
  std::string video_address;
};

// Registration asks a video server for its free space (and its content
// manager's address, on the same client) and writes one line for a name
// that cannot be resolved; an unbound name leaves the server
// server_status::not_attached. Loading only asks whether the gateway exists
// (the capacities stay as saved) and writes its own lines; a question that
// times out once it reached the gateway finds it busy, not absent, and it is
// taken; one that timed out before any connection was made finds it absent.
enum class BindFor { registration, loading };

// Loading with registered (when the home kept it): the gateway found under
// the name is taken only on the hosts registered, and before the content
// manager registered where the gateway tells its address; otherwise it is
// absent, with a line, until the gateway registered is found there.
BindResult bind_gateway(ServerKind kind, const std::string& reference, BindFor purpose,
                        const Registered* registered = nullptr);

// A call whose time-out passed before any connection was made (completed
// NO): its gateway was never reached, so it cannot be busy with others.
bool never_reached(const CORBA::SystemException& e);

// A video server's figures from one status call.
struct VideoStatus {
  bool ok = false;                 // a client was had and the status call answered
  std::int64_t free_space = -1;    // megabytes; -1 when no count came back
  std::int64_t total_bandwidth = 0;
  std::int64_t current_bandwidth = 0;
  std::string address;             // getVFSIPAddress, when asked and answered
};

// "get VFS proxy client", create_client, cmStat, "close VFS proxy client",
// close_client, each failure written in its step's form. The client is
// given back on every path on which one was had; one whose give-back got
// no answer is owed on the gateway's server (copy_steps::lost_client: at a
// registration, once the server is registered). with_address: the same
// client is also asked for its content manager's address (a failure
// written with the label "getVFSIPAddress").
VideoStatus ask_video_status(const std::shared_ptr<Gateway>& gateway, bool with_address = false);
