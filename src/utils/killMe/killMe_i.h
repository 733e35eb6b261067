// killMe_i.h -- remote shut-down: a oneway request that fires the process's
// stop trigger, after which the main thread unbinds its names and exits.
#pragma once

#include "killMe.hh"

class killMe_i {
 public:
  void shutdown();
};

using killMekillMe_i = POA_killMe_tie<killMe_i>;
