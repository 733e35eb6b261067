// transcript.h -- a client session written down as a case: the server's
// script, what is typed, and what must come out (standard output and error,
// the calls the server saw, the exit status).
#pragma once

#include <map>
#include <string>

// Sections start with a line "@ <name>"; a section's text is its lines, the
// last line end dropped (so "/>" at the end means no line end after it).
std::map<std::string, std::string> read_case(const std::string& text);

// "{600*x}" becomes 600 letters x.
std::string expand_repeats(const std::string& text);

// "${NAME}" becomes values.at("NAME"); other text stays.
std::string substitute(const std::string& text, const std::map<std::string, std::string>& values);

// Line by line, where "{...}" in an expected line matches any text of the
// actual line. Returns the first line that differs, or -1 when all match.
int first_mismatch(const std::string& expected, const std::string& actual);
