// pwd_loop.cpp -- the plain broker loop the client is measured against:
// resolves the server's name, logs in when a user is named (with an empty
// password), and calls get_current_path N times.
//   pwd_loop -n NAME N [USER]   (NS_IOR_FILE names the naming file)
#include "broker.h"
#include "ns_name.h"
#include "ns_root.h"
#include "uinterf.hh"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  broker::init(argc, argv);
  if ((argc != 4 && argc != 5) || std::string(argv[1]) != "-n") {
    std::fprintf(stderr, "usage: pwd_loop -n NAME N [USER]\n");
    return 2;
  }
  std::string reference;
  const char* file = std::getenv("NS_IOR_FILE");
  if (!file || read_first_word(file, reference) != WordRead::ok) return 2;
  RootResult root = resolve_root(broker::orb(), reference);
  if (root.step != RootStep::ok) return 2;
  CORBA::Object_var object = root.context->resolve(createNSName(argv[2]).in());
  user_interface_var server = user_interface::_narrow(object.in());
  session_context ctx;
  ctx.session_id = 0;
  if (argc == 5) ctx = server->register_user(argv[4], "");
  const long n = std::atol(argv[3]);
  std::size_t total = 0;
  for (long k = 0; k < n; ++k) {
    CORBA::String_var path = server->get_current_path(ctx);
    total += std::string(path.in()).size();
  }
  std::printf("%zu\n", total);
  broker::exit_process(0);
}
