// tree_records.h -- the save file's records of directories and movies,
// writer and reader side by side.
#pragma once

#include "directory.h"
#include "movie_records.h"
#include "save_format.h"

// The directory with everything below it, one level deeper than the
// writer's current level; the root's empty name is written "root".
void write_directory(SaveWriter& w, const directory& d, const RecordLinks& links = {});
// Reads a directory record into d (the root keeps the name "root"). What is
// read completely stays in the tree when the reader stops on a fault.
bool read_directory(SaveReader& r, directory& d, const RecordLinks& links = {});
