// listings.h -- the text layouts of the records the main server returns:
// directory contents, a movie with its copies and requests, the request
// queue, server-name lists and one storage server. Pure: record in, text out.
#pragma once

#include "basic_types.hh"
#include "uinterf.hh"

#include <string>

// A text from the server as it is printed: with escape set (standard output
// is a terminal) control bytes show as \xHH, so that a name cannot move the
// cursor or change the terminal; raw otherwise.
std::string shown(const char* text, bool escape);

// "r" for READ_ACCESS, then "w" for WRITE_ACCESS.
std::string rights_text(long permissions);
// "IDLE " for 0, then a word and a blank for each movie status bit set.
std::string movie_status_words(short status);
// "READY " for 0, then a word and a blank for each file status bit set.
std::string file_status_words(short status);
// The storage-server status word; "UNKNOWN" for a value outside the table.
std::string system_status_word(short status);
// hour:minute:second day/month/year, without leading zeros.
std::string time_first(const req_time& t);
// day/month/year hour:minute:second.
std::string date_first(const req_time& t);
// A float in the stream's default form (six significant digits).
std::string float_text(float value);

std::string directory_listing(const dir_contents& contents, bool escape);
std::string movie_listing(const movie_data& movie, bool escape);
std::string request_block(const reservation& r, bool escape);
std::string request_listing(const request_manager::reservation_list& queue, bool escape);
// heading is "Archive server " or "Virtual File Server ".
std::string server_names_listing(const system_manager::server_names& names,
                                 const std::string& heading, bool escape);
std::string archive_record(const ASdata& as, bool escape);
std::string video_server_record(const VFSdata& vfs, bool escape);
