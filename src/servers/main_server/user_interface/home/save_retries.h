// save_retries.h -- a save that failed is tried again within the run: a
// thread of its own saves anew at least every loop period while the newest
// state is not on disk, so that nothing a caller was told is done, and no
// copy that waits for its recording save, waits for another change.
#pragma once

#include "server_state.h"

#include <chrono>

// Once at start: the retries every period (KORU_LOOP_PERIOD). They live
// until the process ends.
void start_save_retries(ServerState& st, std::chrono::seconds period);
// The period they run at (before the start: 30 s).
std::chrono::seconds save_retry_period();
