// save_frame.h -- the whole save file: the frame with its three sections
// around the records, formatted into one buffer and read back strictly.
#pragma once

#include "catalogue.h"

#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "save_format.h"

// The bytes of the whole file for this state.
std::string format_state(const Catalogue& state);
// The same, into out (cleared first; its room is kept for the next save).
void format_state(const Catalogue& state, SaveBuffer& out);

// The sections of the file in the order the loader takes them up.
enum class SaveSection { none, video_servers, archive_servers, tree };

struct LoadResult {
  bool complete = true;
  std::string error;  // "LINE: expected X, found Y" when not complete
  // The last section the read began (none: the title line is missing). The
  // loader writes the heading of each section it began, so that a fault
  // is said after the heading of the section it is in.
  SaveSection reached = SaveSection::none;
  // The tree's lines, in the order of its records: copies dropped and
  // records mended while loading.
  std::vector<std::string> notes;
};

// Reads a save file into a fresh state, writing nothing. A file that stops
// following the grammar leaves in state what was read completely before
// the fault.
LoadResult load_state(std::istream& in, Catalogue& state);
// The same from the file's bytes, read in place.
LoadResult load_state(std::string_view text, Catalogue& state);
LoadResult load_state(SaveReader& r, Catalogue& state);
