// killMe_i.cpp -- the shut-down servant.
#include "killMe_i.h"

#include "broker.h"

#include <iostream>

void killMe_i::shutdown() {
  std::cout << "About to shutdown...." << std::endl;
  std::cout << "Done!" << std::endl;
  // Fired last, so that this request's lines come before the shut-down's own.
  broker::fire_stop(0);
}
