// command_guard.h -- what the command handlers share: the guard around
// their one call (its failure texts, a refused session, a server gone) and
// the reading of their arguments, each refusal said with nothing sent.
#pragma once

#include "broker.h"
#include "commands.h"
#include "listings.h"

#include <functional>
#include <string>
#include <type_traits>

namespace command_guard {

void print_err(const std::string& text);

// The server's refusal of a session it does not know.
const char* const kUnknownSession = "Context verification failed";
// Its refusal of a movie that names no sender of its data.
const char* const kNoBitstream = "The movie has no bitstream to upload";

template <typename E>
std::string reason_of(const E& e) {
  return e.reason.in();
}
template <>
inline std::string reason_of<no_contents>(const no_contents&) {
  return "";  // it carries none
}

// A line after a failure text. One that left its line open leaves this
// one open too: the next prompt's line end ends it, as it ended the text.
void add_line(const std::string& printed, const std::string& line);

// The server refused the session this client holds: it ended, left unused
// too long (or it is not this host's). Kept, it would only be refused again,
// so it is forgotten and the user is told how to go on. Before any log-in
// the user is told to log in.
void session_refused(ClientSession& s, const std::string& printed);

// The call reached no server: its process ended, or it was restarted and
// has another reference now. The server is looked for again by its name; a
// new one is taken, and its sessions are new.
void server_unreachable(ClientSession& s, const CORBA::SystemException& e);

// Runs body; on the declared exception prints user_text(reason), on any
// other exception system_prefix + the exception and a line end.
template <typename Declared>
void guarded(ClientSession& s, const std::function<void()>& body,
             const std::function<std::string(const Declared&)>& user_text,
             const std::string& system_prefix) {
  try {
    body();
  } catch (const Declared& e) {
    const std::string text = user_text(e);
    print(text);
    // no_contents carries no reason: before a log-in it can only be the session.
    const bool before_login = std::is_same_v<Declared, no_contents> && s.ctx.session_id == 0;
    if (reason_of(e) == kUnknownSession || before_login) session_refused(s, text);
  } catch (const CORBA::SystemException& e) {
    print(system_prefix + broker::describe(e) + "\n");
    server_unreachable(s, e);
  } catch (const CORBA::Exception& e) {
    print(system_prefix + broker::describe(e) + "\n");
  }
}

// The failure layouts: "heading" ¶ "Reason:" reason ¶ and its kin.
template <typename E>
std::function<std::string(const E&)> two_lines(const ClientSession& s, const std::string& heading,
                                               const std::string& label, bool end = true) {
  return [&s, heading, label, end](const E& e) {
    return heading + "\n" + label + shown(e.reason, s.escape) + (end ? "\n" : "");
  };
}
template <typename E>
std::function<std::string(const E&)> reason_line(const ClientSession& s, const std::string& heading) {
  return [&s, heading](const E& e) { return heading + shown(e.reason, s.escape) + "\n"; };
}

// A refused argument: said, and nothing is sent.
bool refused(const std::string& command, const std::string& problem);

// A long argument, or false after the refusal was printed.
bool long_arg(const std::string& command, const std::string& word, const std::string& field,
              CORBA::Long& value);

// The play or lock time from a time word and a date word.
bool time_arg(const std::string& command, const std::string& time_word,
              const std::string& date_word, req_time& t);

// An access mode, or false after the refusal was printed.
bool mode_arg(const std::string& command, const std::string& word, CORBA::Long& mode);

// A password from the terminal, or false after saying why none is sent.
bool password_arg(const std::string& command, const char* prompt, std::string& password);

// The reference register_AS sends: the reference file's first word when
// there is one, said on standard error; else the typed one. False when the
// file's word is too long to use.
bool archive_reference(const std::string& command, const std::string& typed,
                       std::string& reference);

MovieAttributes full_description(const std::string& name, const std::string& address,
                                 CORBA::UShort port);

MovieAttributes name_only_description(const std::string& name);

}  // namespace command_guard
