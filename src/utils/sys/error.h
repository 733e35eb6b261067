// error.h -- the reasons a system call failed, as std::error_code: errno
// values in the system category, resolver answers and our own refusals in
// categories of their own.
#pragma once

#include <system_error>

namespace sys {

// The calling thread's errno as an error code.
std::error_code last_error();

// getaddrinfo's answers (EAI_...), with gai_strerror's texts.
const std::error_category& resolver_category();

// Refusals of this module that are no system error.
enum class Refusal {
  not_regular_file = 1,  // a small file that is a directory, FIFO, device, ...
  not_dotted_ipv4,       // an address text that is no dotted IPv4 address
  symbolic_link,         // a name that is a link, where only the file itself will do
  other_names,           // a file that has other names too (hard links)
};
const std::error_category& refusal_category();
std::error_code make_error_code(Refusal r);

}  // namespace sys

template <>
struct std::is_error_code_enum<sys::Refusal> : std::true_type {};
