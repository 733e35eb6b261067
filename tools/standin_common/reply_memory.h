// reply_memory.h -- the heap memory of the stand-ins' RPC replies: malloc'd,
// as xdr_free expects, and the texts of the records' strings.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

namespace standin {

// A record's string, null read as empty.
inline std::string text(const char* s) { return s ? s : ""; }

// A copy in malloc'd memory, for a reply's string.
inline char* dup(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// n zeroed elements in malloc'd memory, for a reply's list; null for none.
template <typename T>
T* alloc(size_t n) {
  return n == 0 ? nullptr : static_cast<T*>(std::calloc(n, sizeof(T)));
}

}  // namespace standin
