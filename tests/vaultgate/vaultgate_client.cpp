// vaultgate_client -- drives a running vaultgate from the command line, for
// the benchmark and the demo:
//   vaultgate_client -n NAME (-f NS_IOR_FILE | -i NS_IOR) list
//   vaultgate_client -n NAME (-f NS_IOR_FILE | -i NS_IOR) retrieve FILE IP PORT
// retrieve creates a latch here, hands it to retrieve_file, waits on it and
// prints "retrieve FILE: lm_success|lm_failed in SECONDS s" (the time from
// creating the client object to the latch's release).
#include "AS_proxy.hh"
#include "broker.h"
#include "lock_manager_i.h"
#include "ns_name.h"
#include "ns_root.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

int usage() {
  std::cerr << "usage: vaultgate_client -n NAME (-f NS_IOR_FILE | -i NS_IOR) "
               "list | retrieve FILE IP PORT\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  broker::init(argc, argv);
  std::string name, ior_file, ior;
  int opt;
  while ((opt = getopt(argc, argv, "+n:f:i:")) != -1) {
    if (opt == 'n') name = optarg;
    else if (opt == 'f') ior_file = optarg;
    else if (opt == 'i') ior = optarg;
    else return usage();
  }
  if (name.empty() || ior_file.empty() == ior.empty() || optind >= argc) return usage();
  const std::string op = argv[optind];
  if (!ior_file.empty() && read_first_word(ior_file, ior) != WordRead::ok) {
    std::cerr << "cannot read " << ior_file << "\n";
    return 1;
  }
  try {
    RootResult root = resolve_root(broker::orb(), ior);
    if (root.step != RootStep::ok) {
      std::cerr << "no naming service: " << root.exception << "\n";
      return 1;
    }
    CosNaming::Name_var ns_name = createNSName(name.c_str());
    CORBA::Object_var obj = root.context->resolve(ns_name.in());
    AS_proxy_var gateway = AS_proxy::_narrow(obj.in());
    const auto start = std::chrono::steady_clock::now();
    AS_proxy_client_var client = gateway->create_client();
    if (op == "list" && optind + 1 == argc) {
      AS_proxy_client::file_names_var names = client->get_list_of_files();
      for (CORBA::ULong i = 0; i < names->length(); ++i) std::cout << names[i].in() << "\n";
    } else if (op == "retrieve" && optind + 4 == argc) {
      lock_manager_var lm = create_lm();
      client->retrieve_file(lm.in(), argv[optind + 1], argv[optind + 2],
                            static_cast<CORBA::UShort>(std::atoi(argv[optind + 3])));
      const lock_manager_status status = lm->wait();
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      std::cout << "retrieve " << argv[optind + 1] << ": "
                << (status == lm_success ? "lm_success" : "lm_failed") << " in " << took.count()
                << " s" << std::endl;
      if (status != lm_success) return 1;
    } else {
      return usage();
    }
    gateway->close_client(client.in());
  } catch (const AS_proxy::AS_proxy_exception& e) {
    std::cerr << "AS_proxy_exception " << e.code << ": " << e.reason.in() << "\n";
    return 1;
  } catch (const CORBA::Exception& e) {
    std::cerr << "exception " << e << "\n";
    return 1;
  }
  broker::exit_process(0);
}
