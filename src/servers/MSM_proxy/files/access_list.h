// access_list.h -- the server access list's format as plain text: comment
// lines, the version line, entry lines "name: rights"; the check of a right,
// the listing, and the rewrite for a request of the administrator.
#pragma once

#include "outcome.h"

#include <ctime>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pgfiles {

// Server rights, the bits of the administration interface.
enum AccessBits : int { kAccessNone = 0, kAccessAdmin = 1, kAccessRead = 2, kAccessAll = 3 };
enum AccessOp : int { kAccessOpAdd = 0, kAccessOpRemove = 1, kAccessOpSet = 2 };

struct AccessRight {
  std::string name;  // a user name, or "*" for every user
  int access = kAccessNone;
  int op = kAccessOpAdd;
  bool operator==(const AccessRight& o) const {
    return name == o.name && access == o.access && op == o.op;
  }
};

// The bits a rights word grants: 'r' read, 'a' administer, anywhere in it.
int rights_bits(const std::string& word);

// The rights of every user as the check reads them: a user holds a right
// when one of the user's lines or the last "*" line grants it. Lines without
// two words are passed over.
class AccessIndex {
 public:
  explicit AccessIndex(const std::string& content = std::string());
  // right is kAccessRead or kAccessAdmin; any other value is never held.
  bool granted(const std::string& user, int right) const;

 private:
  std::unordered_map<std::string, int> users_;
  int everyone_ = kAccessNone;
};

// The trace line of one request entry.
std::string request_trace_line(const AccessRight& entry);

// The request with every entry dropped whose name came in an earlier one.
std::vector<AccessRight> unique_request(const std::vector<AccessRight>& request,
                                        const Trace& trace);

// Empty when name may stand in an entry line; else the reason of the refusal.
std::string access_name_problem(const std::string& name);

// The entries of the file, in file order, each with op add.
std::vector<AccessRight> listed_access(const std::string& content);

using KnownUser = std::function<bool(const std::string&)>;

// A new file for the (unique) request: the header written at now, then one
// line for each entry that qualifies ("*" or a known user, not a removal,
// not ACCESS_NONE).
std::string created_access_file(const std::vector<AccessRight>& unique, const KnownUser& known,
                                std::time_t now, const Trace& trace);

// The existing file changed by the (unique) request: every line of a listed
// user changed in place by the entry's op, comments and the version line
// kept, and a line appended for each qualifying entry that had none.
std::string updated_access_file(const std::string& content,
                                const std::vector<AccessRight>& unique, const KnownUser& known);

}  // namespace pgfiles
