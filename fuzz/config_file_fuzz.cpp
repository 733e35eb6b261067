// config_file_fuzz.cpp -- the gateway's configuration text: every value
// accepted fits its line's limit and holds no line end.
#include "config_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ConfigResult r = parse_config(std::string(reinterpret_cast<const char*>(data), size));
  if (r.problem != ConfigProblem::none) return 0;
  const std::string* values[] = {&r.params.ip, &r.params.dir, &r.params.user, &r.params.password};
  const std::size_t limits[] = {kConfigLineLimits[0], kConfigLineLimits[2], kConfigLineLimits[3],
                                kConfigLineLimits[4]};
  for (int i = 0; i < 4; ++i)
    if (values[i]->size() > limits[i] || values[i]->find_first_of("\r\n") != std::string::npos)
      std::abort();
  if (r.params.port < 1 || r.params.port > 65535) std::abort();
  return 0;
}
