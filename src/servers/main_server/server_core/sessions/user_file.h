// user_file.h -- the records of "user_data_file" (name:password:uid:home,
// one whitespace-free word each) read from the file's text, and the text
// with one user's password replaced.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The stored password value that means "no password".
constexpr const char* kNoPassword = "qJ";

struct user_record {
  std::string name;
  std::string password;
  int uid = -1;
  std::string home;
};

// Every well-formed record in file order. Fields are split at runs of ':';
// a record with fewer than four fields or a uid that is not a whole number
// is skipped, never read as uid 0.
std::vector<user_record> parse_users(const std::string& text);

// The first record of that name, or of that uid.
std::optional<user_record> find_user_by_name(const std::string& text, const std::string& name);
std::optional<user_record> find_user_by_id(const std::string& text, int uid);

// The text with the first record of that user written anew with the new
// password field; every other byte stays. Nothing when there is no such
// record.
std::optional<std::string> replace_password(const std::string& text, const std::string& name,
                                            const std::string& new_password);
