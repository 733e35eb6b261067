// movie_removal.h -- the one way a movie leaves the catalogue, whoever
// deletes it (remove_movie, a brutal copy onto its name, a brutal
// remove_dir above it). The lock is held.
#pragma once

#include "directory.h"
#include "server_state.h"

#include <memory>

// The movie, already taken out of its directory, leaves the locked-movies
// list and its requests, and lets go of its stored copies (a copy no other
// movie holds is deleted on its server after the lock is let go).
void release_movie(ServerState& st, std::unique_ptr<movie> m);

// Every movie of a subtree taken out of the tree (a node's subdirectories
// before its own movies), then the subtree.
void release_subtree(ServerState& st, std::unique_ptr<directory> top);
