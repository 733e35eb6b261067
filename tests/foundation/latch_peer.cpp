// latch_peer -- a second process for the latch tests.
//   latch_peer wait N [GO_FILE]  creates N latches, prints "IOR k <ref>" for
//                                each, waits on each in a thread of its own
//                                (after GO_FILE exists, when given) and
//                                prints "wait k <status>"; serves until killed.
//   latch_peer release REF S     releases REF with lm_success (S=1) or
//                                lm_failed (S=0); prints "released" or the
//                                exception.
#include "broker.h"
#include "lock_manager_i.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  broker::init(argc, argv);
  if (argc >= 3 && std::string(argv[1]) == "wait") {
    const int n = std::atoi(argv[2]);
    const std::string go = argc >= 4 ? argv[3] : "";
    std::vector<lock_manager_var> latches;
    for (int k = 0; k < n; ++k) {
      latches.push_back(create_lm());
      CORBA::String_var ref = broker::orb()->object_to_string(latches.back());
      std::cout << "IOR " << k << " " << ref.in() << std::endl;
    }
    for (int k = 0; k < n; ++k) {
      std::thread([&latches, k, go] {
        while (!go.empty() && access(go.c_str(), F_OK) != 0) usleep(10000);
        lock_manager_status s = latches[k]->wait();
        // One write per line: waits that return together must not mix.
        const std::string line = "wait " + std::to_string(k) +
                                 (s == lm_success ? " lm_success\n" : " lm_failed\n");
        std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
        std::cout.flush();
      }).detach();
    }
    for (;;) pause();
  }
  if (argc == 4 && std::string(argv[1]) == "release") {
    try {
      CORBA::Object_var obj = broker::orb()->string_to_object(argv[2]);
      lock_manager_var lm = lock_manager::_narrow(obj);
      lm->release(std::atoi(argv[3]) ? lm_success : lm_failed);
      std::cout << "released" << std::endl;
    } catch (const CORBA::Exception& e) {
      std::cout << "exception " << e << std::endl;
      return 3;
    }
    return 0;
  }
  std::cerr << "usage: latch_peer wait N [GO_FILE] | release REF 0|1" << std::endl;
  return 2;
}
