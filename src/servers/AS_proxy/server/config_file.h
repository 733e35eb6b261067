// config_file.h -- the gateway's configuration file: five lines, the archive
// server's address, port, directory, user name and password.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <system_error>

struct FtpParams {
  std::string ip;        // dotted IPv4 (a host name also serves)
  unsigned port = 0;     // the control port
  std::string dir;       // changed to after login; empty: no change
  std::string user;
  std::string password;  // sent in PASS only, never printed
};

// The longest value each line may hold, in line order.
inline constexpr std::size_t kConfigLineLimits[5] = {15, 9, 127, 19, 19};

// Five lines of those lengths with their newlines, and one byte more to
// show a line beyond its limit: no more of a file is ever read.
inline constexpr std::size_t kConfigReadLimit =
    kConfigLineLimits[0] + kConfigLineLimits[1] + kConfigLineLimits[2] +
    kConfigLineLimits[3] + kConfigLineLimits[4] + 5 + 1;

enum class ConfigProblem {
  none,
  wrong_format,     // the file ends before its fifth line begins
  line_too_long,    // a line beyond its limit: refused rather than cut
  bad_port,         // no port number 1-65535 on the second line
  carriage_return,  // a CR LF file: the CR would end up in every value
};

struct ConfigResult {
  ConfigProblem problem = ConfigProblem::none;
  int line = 0;  // 1-5, the line at fault
  FtpParams params;
};

// At most kConfigReadLimit bytes of a regular file, and its mode. False when
// it cannot be opened or read, or is no regular file: a FIFO, a device or a
// directory is refused without waiting on it. why, when given, gets the reason.
bool read_config_file(const std::string& path, std::string& text, mode_t& mode,
                      std::error_code* why = nullptr);

// Reads the text of a configuration file; what follows the fifth line is
// ignored, and the fifth may end at the end of the text.
ConfigResult parse_config(const std::string& text);

// True when others than the owner (its group or anyone) may read a file of
// this mode.
bool readable_by_others(mode_t mode);
