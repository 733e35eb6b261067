// killMe_i.cpp -- the shut-down servant.
#include "killMe_i.h"

#include "broker.h"

#include "trace.h"

void killMe_i::shutdown() {
  trace("About to shutdown....");
  trace("Done!");
  // Fired last, so that this request's lines come before the shut-down's own.
  broker::fire_stop(0);
}
