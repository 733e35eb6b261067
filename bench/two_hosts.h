// two_hosts.h -- koru_server with its users root and bench, reached as from
// two hosts, for the benchmarks that set one host's calls against
// another's: the server listens on 127.0.0.2 too, and calls to that address
// leave from it (tests/main_server/other_host.cpp).
#pragma once

#include "bed.h"
#include "koru_server.h"
#include "object_keys.h"
#include "uinterf.hh"

#include <cstdio>
#include <string>

namespace bench {

struct TwoHosts {
  user_interface_var ui;     // through the server's own address
  user_interface_var other;  // through 127.0.0.2
  std::string ior;           // the server's reference
  bed::IiopProfile at;       // its profile: address and object key
};

// Starts server with its second address and two users: root, without a
// password, and bench, whose password's hash is bench_hash. False, said on
// stderr, when it did not start.
inline bool start_on_two_hosts(bed::KoruServer& server, const std::string& bench_hash,
                               TwoHosts& out) {
  bed::write_file(server.path("user_data_file"), "root:qJ:0:/\nbench:" + bench_hash + ":7:/\n");
  const int other_port = bed::free_port("127.0.0.2");
  if (!server.start({}, {"-ORBendPoint", "giop:tcp:127.0.0.2:" + std::to_string(other_port)})) {
    std::fprintf(stderr, "koru_server did not start\n");
    return false;
  }
  CORBA::Object_var obj = server.object();
  out.ui = user_interface::_narrow(obj.in());
  CORBA::String_var ior = bed::orb()->object_to_string(obj.in());
  out.ior = ior.in();
  bed::iiop_profile(out.ior, out.at);
  CORBA::Object_var there =
      bed::orb()->string_to_object(bed::corbaloc_of("127.0.0.2", other_port, out.at.key).c_str());
  out.other = user_interface::_narrow(there.in());
  return true;
}

}  // namespace bench
