// unfinished_work.h -- what a start finishes of the remote work an earlier
// run left open (the journal beside the save file), and what an orderly
// stop finishes before the process ends.
#pragma once

#include "server_state.h"

#include <chrono>

// At start, once the save file is loaded and before the name is bound: the
// targets an earlier run was writing and the deletions it owed, that the
// loaded catalogue does not list, are queued for their removal on their
// servers, each with its line, and the loaded catalogue is saved. Their
// names are taken from now on, until they are done. The remote work's own
// thread, started once the name is bound, carries them out beside the
// server's calls: a server that takes connections and never answers holds
// up neither the start nor a call. Only on the server they were owed on:
// work whose server is not registered, or whose name now stands for
// another gateway, is let go. False when the journal exists but cannot be
// read: the start must stop then.
bool finish_earlier_work(ServerState& st);

// At an orderly stop, with the server lock held for good: no deletion is
// tried again any more; deletions that waited for a save that succeeds get
// one more save; those under way are waited for at most limit; the journal
// is written. What is left (the deletions that failed among it) the next
// start finishes.
void finish_at_stop(ServerState& st, std::chrono::seconds limit);
