// error.cpp -- the error categories of the system-call module.
#include "error.h"

#include <netdb.h>

#include <cerrno>
#include <string>

namespace sys {

// Reads errno at the moment of the call, so it must run before anything else that may change
// errno. The value is kept as it is, in the system category.
std::error_code last_error() { return std::error_code(errno, std::system_category()); }

namespace {

class ResolverCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "resolver"; }
  // The code is one of getaddrinfo's EAI_ answers, so gai_strerror gives its text rather than
  // strerror.
  std::string message(int code) const override { return gai_strerror(code); }
};

class RefusalCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "sys"; }
  std::string message(int code) const override {
    switch (static_cast<Refusal>(code)) {
      case Refusal::not_regular_file: return "not a regular file";
      case Refusal::not_dotted_ipv4: return "not a dotted IPv4 address";
      case Refusal::symbolic_link: return "a symbolic link";
      case Refusal::other_names: return "a file with other names too";
    }
    return "unknown refusal";
  }
};

}  // namespace

const std::error_category& resolver_category() {
  // A function-local static gives one category object per process, built once even with many
  // threads. Error codes compare their categories by identity, so one object is needed.
  static const ResolverCategory category;
  return category;
}

const std::error_category& refusal_category() {
  static const RefusalCategory category;
  return category;
}

// Found by argument-dependent lookup because of is_error_code_enum, which lets callers write ec =
// Refusal::symbolic_link.
std::error_code make_error_code(Refusal r) {
  return std::error_code(static_cast<int>(r), refusal_category());
}

}  // namespace sys
