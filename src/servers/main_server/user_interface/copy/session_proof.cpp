// session_proof.cpp -- a session's status against what a copy was given.
#include "session_proof.h"

#include "work_journal.h"

namespace session_proof {

namespace {

// The session flag's read bit and create bit.
constexpr std::int32_t kRead = 1, kCreate = 64;

const char* word(Direction d) { return d == Direction::write ? "writing" : "reading"; }

}  // namespace

std::optional<Direction> direction_of(std::int32_t flag) {
  // Create is tested first, so a flag of 65 (both bits) counts as writing.
  if (flag & kCreate) return Direction::write;
  if (flag & kRead) return Direction::read;
  return std::nullopt;
}

// Tests title, then direction, then port, returning the first mismatch's reason; a given port of 0
// fails even when all else matches.
std::string not_the_copys(const Shown& shown, const Given& given) {
  if (shown.title != given.title) return "its status shows it on " + shown.title;
  const std::optional<Direction> d = direction_of(shown.flag);
  if (!d) return "its status shows it neither reading nor writing";
  if (*d != given.direction)
    return std::string("its status shows it ") + word(*d) + ", not " + word(given.direction);
  if (given.port == 0) return "the data port the copy was given is not known";
  if (shown.port != given.port)
    return "its status shows data port " + std::to_string(shown.port) + ", not the copy's " +
           std::to_string(given.port);
  return "";
}

// Compares no port: the copy never had this handle, so it was given none.
bool writes(const Shown& shown, const std::string& title) {
  return shown.title == title && direction_of(shown.flag) == Direction::write;
}

// Uses the journal's own hex form so a line names a handle as the journal does.
std::string handle_text(const std::string& bytes) { return handle_hex(bytes); }

}  // namespace session_proof
