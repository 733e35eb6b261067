// user_file.cpp -- user records as words of the file's text.
#include "user_file.h"

#include "save_format.h"

namespace {

// Offset and length within the whole text, so replace_password can splice a record back in place.
struct Word {
  std::size_t at, size;
};

std::vector<Word> words(const std::string& text) {
  std::vector<Word> out;
  const char* blanks = " \t\n\r\v\f";
  std::size_t at = 0;
  while ((at = text.find_first_not_of(blanks, at)) != std::string::npos) {
    std::size_t end = text.find_first_of(blanks, at);
    if (end == std::string::npos) end = text.size();
    out.push_back({at, end - at});
    at = end;
  }
  return out;
}

// Runs of ':' count as one separator and yield no empty field, so "ann::7:/h" gives three fields
// and is skipped, while fields past the fourth are ignored.
std::optional<user_record> parse_record(const std::string& word) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  while ((at = word.find_first_not_of(':', at)) != std::string::npos) {
    std::size_t end = word.find(':', at);
    if (end == std::string::npos) end = word.size();
    fields.push_back(word.substr(at, end - at));
    at = end;
  }
  if (fields.size() < 4) return std::nullopt;
  // The whole field is the number: "1\0junk" is no uid 1.
  std::string_view digits = fields[2];
  // A lone leading '+' is dropped, so "+7" reads 7, while "+-7" keeps its '+' for whole_integer.
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
  const auto uid = whole_integer(digits);
  if (!uid || *uid < -2147483648LL || *uid > 2147483647LL) return std::nullopt;
  user_record r;
  r.name = fields[0];
  r.password = fields[1];
  r.uid = static_cast<int>(*uid);
  r.home = fields[3];
  return r;
}

}  // namespace

std::vector<user_record> parse_users(const std::string& text) {
  std::vector<user_record> out;
  for (const Word& w : words(text))
    if (auto r = parse_record(text.substr(w.at, w.size))) out.push_back(*r);
  return out;
}

std::optional<user_record> find_user_by_name(const std::string& text, const std::string& name) {
  // Each lookup parses the whole text again; the first match in file order wins.
  for (auto& r : parse_users(text))
    if (r.name == name) return r;
  return std::nullopt;
}

std::optional<user_record> find_user_by_id(const std::string& text, int uid) {
  for (auto& r : parse_users(text))
    if (r.uid == uid) return r;
  return std::nullopt;
}

std::optional<std::string> replace_password(const std::string& text, const std::string& name,
                                            const std::string& new_password) {
  for (const Word& w : words(text)) {
    auto r = parse_record(text.substr(w.at, w.size));
    if (!r || r->name != name) continue;
    // The record is rebuilt from its parsed fields, so within it runs of ':' become one, fields
    // past the fourth are lost and a uid written "+7" comes out as 7.
    const std::string record =
        r->name + ":" + new_password + ":" + std::to_string(r->uid) + ":" + r->home;
    return text.substr(0, w.at) + record + text.substr(w.at + w.size);
  }
  return std::nullopt;
}
