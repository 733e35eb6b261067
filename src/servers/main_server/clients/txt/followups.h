// followups.h -- the lines the client adds after an answer that tells only
// part of the story: a copy that has only started, a server registered
// without its gateway, a command listed that does nothing. Pure: words in,
// line out (each ends with a line end).
#pragma once

#include <string>

// A word as the user would type it again: quoted when it holds a blank (or
// would read as a quoted word).
std::string typed(const std::string& word);

// After "Movie inserted" and "File copied": the copy into the movie at path
// goes on.
std::string copy_goes_on(const std::string& path);
// After "File transferred": the same, and the copy on from goes after it.
std::string transfer_goes_on(const std::string& path, const std::string& from);
// After "AS registered" or "VFS registered" when the server is NOT
// ATTACHED: nothing is bound under gateway. archive: an archive server.
std::string stays_detached(bool archive, const std::string& name, const std::string& gateway);
// After "Sorry, you can't play movie (yet...)".
std::string no_playing();
// After "Sorry, no such command..." of move_movie and mv.
std::string no_moving();
// After the answer of insert_movie_in, "Movie inserted" or its refusal.
std::string no_data_to_insert(const std::string& path);
