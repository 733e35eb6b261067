// server_setting.h -- in-process tests set one of koru_server's settings as
// a start would read its text from the environment: the others keep what
// the tests set before (the defaults at first). Header-only, for the tests
// that link the main server's libraries.
#pragma once

#include "server_settings.h"

#include <map>
#include <string>

namespace bed {

// text null: unset again.
inline void set_server_setting(const std::string& name, const char* text) {
  static std::map<std::string, std::string> texts;
  if (text)
    texts[name] = text;
  else
    texts.erase(name);
  use_server_settings(read_settings([](const char* n) -> const char* {
                        const auto found = texts.find(n);
                        return found == texts.end() ? nullptr : found->second.c_str();
                      }).values);
}

}  // namespace bed
