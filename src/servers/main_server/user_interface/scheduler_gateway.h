// scheduler_gateway.h -- what the scheduler asks of the gateways: a video
// server's bandwidth figures, and whether a server holds stored files of
// the sizes their records name. Remote calls: never with the server lock
// held.
#pragma once

#include "copy_steps.h"
#include "placement.h"
#include "scheduler_store.h"
#include "storage_server.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One status exchange with the gateway gives both figures, traced as the
// capacity update is; ok false when there is no gateway or any step failed
// (with its trace line).
sched::Bandwidth ask_bandwidth(const std::shared_ptr<Gateway>& gateway);

// A stored file as its record names it.
struct StoredName {
  std::string file;
  std::int32_t megabytes = 0;
};

// What a size a server stated says of a file whose record names
// megabytes. Records take their megabytes from a byte count rounded down,
// so a file of b bytes is the record's when b / 2^20 (rounded down) is
// that count; a size too large to state (an archive's file of 2 GiB or
// more) is the record's only when the record names 2048 MB or more.
Holding holding_of(copy_steps::StoredSize size, std::int32_t megabytes);

// Whether the server behind gateway (of that kind) holds each of files:
// one client object for all of them, then its file status (an archive's
// get_file_status) or its title's status (a video server's cmTitleStat)
// for each, compared with holding_of. Only a plain "no such file" (-10) or
// "no such title" is absent. A failure is written and answers nothing; once
// the gateway itself fails (no client, or a broker failure such as the
// call time-out) the files left are not asked in this round. The client is
// given back on every path on which one was had.
std::vector<Holding> ask_holdings(ServerKind kind, const std::shared_ptr<Gateway>& gateway,
                                  const std::vector<StoredName>& files);
