// request_checks_fuzz.cpp -- a caller's file name and PORT address: what
// passes may hold no line end, no ".." component and no leading '/'.
#include "request_checks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (file_name_problem(text).empty()) {
    if (text.find_first_of("\r\n") != std::string::npos || (!text.empty() && text[0] == '/') ||
        text == ".." || text.rfind("../", 0) == 0 || text.find("/../") != std::string::npos ||
        (text.size() >= 3 && text.compare(text.size() - 3, 3, "/..") == 0))
      std::abort();
  }
  unsigned port = size > 0 ? data[0] * 256u + (size > 1 ? data[1] : 0) : 0;
  address_problem(text, port);
  return 0;
}
