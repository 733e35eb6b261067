// names.cpp -- name and text checks.
#include "names.h"

// The limit is 99 bytes for servers and 199 for everything else. Check order decides the phrase: a
// server named "}" gets the list-end phrase, not the section one. A 250-byte name that also holds
// '/' reports only its length.
std::optional<std::string> name_problem(const std::string& name, NameKind kind) {
  const std::size_t max = kind == NameKind::server ? kServerNameMax : kCatalogueNameMax;
  if (name.empty()) return "it is empty";
  if (name == "." || name == "..") return "\"" + name + "\" names a directory already";
  if (name == "}") return "\"}\" ends a list in the save file";
  if (kind == NameKind::server && name[0] == '}')
    return "it starts with \"}\", which ends a section of the save file";
  if (kind == NameKind::server && name == "not chosen") return "\"not chosen\" is reserved";
  if (name.size() > max) return "it is longer than " + std::to_string(max) + " bytes";
  if (name[0] == ' ' || name[0] == '\t') return "it starts with a blank or tab";
  // Bytes are read unsigned, so bytes of 0x80 and above pass. '\n' and '\r' get the line-end
  // phrase before the control-character test can catch them.
  for (unsigned char c : name) {
    if (c == '\n' || c == '\r') return "it holds a line end";
    if (c < 0x20 || c == 0x7f) return "it holds a control character";
    if (c == '/') return "it holds a '/'";
  }
  return std::nullopt;
}

std::optional<std::string> text_problem(const std::string& text) {
  // Empty text and leading blanks pass here, unlike in names.
  if (text.find_first_of("\r\n") != std::string::npos) return "it holds a line end";
  return std::nullopt;
}
