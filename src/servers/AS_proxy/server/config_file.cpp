// config_file.cpp -- the five lines of the configuration file.
#include "config_file.h"

#include "small_file.h"

#include <sys/stat.h>

bool read_config_file(const std::string& path, std::string& text, mode_t& mode,
                      std::error_code* why) {
  std::error_code ec;
  const bool ok = sys::read_small_file(path, kConfigReadLimit, text, mode, ec);
  // why is written whether or not the read succeeded.
  if (why) *why = ec;
  return ok;
}

ConfigResult parse_config(const std::string& text) {
  ConfigResult result;
  std::string lines[5];
  std::size_t at = 0;
  for (int i = 0; i < 5; ++i) {
    if (at >= text.size()) {
      result.problem = ConfigProblem::wrong_format;
      result.line = i + 1;
      return result;
    }
    const std::size_t lf = text.find('\n', at);
    // A last line with no LF runs to the end of the text.
    lines[i] = text.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
    at = lf == std::string::npos ? text.size() : lf + 1;
    // Before the length: a CR LF line of the longest value is no over-long one.
    if (lines[i].find('\r') != std::string::npos) {
      result.problem = ConfigProblem::carriage_return;
      result.line = i + 1;
      return result;
    }
    // Over-long values are refused, never cut.
    if (lines[i].size() > kConfigLineLimits[i]) {
      result.problem = ConfigProblem::line_too_long;
      result.line = i + 1;
      return result;
    }
  }

  // Blanks first, then digits up to the first other character.
  const std::string& port = lines[1];
  std::size_t i = 0;
  while (i < port.size() && (port[i] == ' ' || port[i] == '\t')) ++i;
  const std::size_t first = i;
  unsigned long value = 0;
  for (; i < port.size() && port[i] >= '0' && port[i] <= '9'; ++i)
    value = value * 10 + static_cast<unsigned long>(port[i] - '0');  // at most 9 digits
  // No digits, "0" or "65536" all give bad_port.
  if (i == first || value < 1 || value > 65535) {
    result.problem = ConfigProblem::bad_port;
    result.line = 2;
    return result;
  }

  result.params.ip = lines[0];
  result.params.port = static_cast<unsigned>(value);
  result.params.dir = lines[2];
  result.params.user = lines[3];
  result.params.password = lines[4];
  return result;
}

// Only the group and other read bits count: 0640 gives true, 0600 false.
bool readable_by_others(mode_t mode) { return (mode & (S_IRGRP | S_IROTH)) != 0; }
