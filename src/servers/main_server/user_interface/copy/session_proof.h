// session_proof.h -- whether a session the content manager shows is the one
// a copy was given. A content manager started again numbers its sessions
// anew and gives an old handle to whoever opens next, a player on the
// copy's own title included; so a handle alone proves nothing, and a kept
// handle is the copy's only while the content manager's status of it still
// shows the copy's title, data port and direction. Plain values only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace session_proof {

enum class Direction { read, write };

// The direction a session's flag bits tell: the create bit (64) writes,
// else the read bit (1) reads; none when neither is set.
std::optional<Direction> direction_of(std::int32_t flag);

// What the content manager's status of a handle shows.
struct Shown {
  std::string title;
  std::uint32_t port = 0;
  std::int32_t flag = 0;
};

// What the copy was given. port 0: not known (a journal of the earlier
// form, which kept none), and then nothing proves the session the copy's.
struct Given {
  std::string title;
  std::uint32_t port = 0;
  Direction direction = Direction::read;
};

// Why the session shown is not the copy's, for its line ("its status
// shows it on n"); empty when it is.
std::string not_the_copys(const Shown& shown, const Given& given);

// Whether a session listed on title, whose handle the copy never had (its
// gateway's upload, a create that got no answer), writes that title: a
// title being written takes no second writer, and a player only reads it.
bool writes(const Shown& shown, const std::string& title);

// A handle's bytes in lower-case hex, as its lines name it: as the journal
// writes it.
std::string handle_text(const std::string& bytes);

}  // namespace session_proof
