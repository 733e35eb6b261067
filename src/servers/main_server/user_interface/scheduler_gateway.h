// scheduler_gateway.h -- the video server's bandwidth figures, asked of its
// gateway. A remote call: never with the server lock held.
#pragma once

#include "placement.h"
#include "storage_server.h"

#include <memory>

// One status exchange with the gateway gives both figures, traced as the
// capacity update is; ok false when there is no gateway or any step failed
// (with its trace line).
sched::Bandwidth ask_bandwidth(const std::shared_ptr<Gateway>& gateway);
