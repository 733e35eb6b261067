// tree_records.h -- the save file's records of directories and movies,
// writer and reader side by side.
#pragma once

#include "directory.h"
#include "request_records.h"
#include "save_format.h"

// The directory with everything below it, one level deeper than the
// writer's current level; the root's empty name is written "root".
// With a queue, each movie carries its requests (as the save file does).
void write_directory(SaveWriter& w, const directory& d, const RequestQueue* requests = nullptr);
// Reads a directory record into d (the root keeps the name "root"). What is
// read completely stays in the tree when the reader stops on a fault.
bool read_directory(SaveReader& r, directory& d, RequestLoad* requests = nullptr);

void write_movie(SaveWriter& w, const movie& m, const RequestQueue* requests = nullptr);
bool read_movie(SaveReader& r, movie& m, RequestLoad* requests = nullptr);
