// command_guard.cpp -- the guard's failure lines and the argument readers.
#include "command_guard.h"

#include "conversions.h"
#include "password.h"
#include "word_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <limits>

namespace command_guard {

// Writes text as it is, adding no newline.
void print_err(const std::string& text) {
  std::fflush(stdout);  // so that the two streams keep their order on a terminal
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// printed is what the command has output so far. When it is non-empty and lacks a final newline, a
// newline goes before line and none after; otherwise line gets its own trailing newline.
void add_line(const std::string& printed, const std::string& line) {
  if (!printed.empty() && printed.back() != '\n')
    print("\n" + line);
  else
    print(line + "\n");
}

// A session_id of 0 means no login. Any other id is cleared along with the path, so the next
// command starts as logged out.
void session_refused(ClientSession& s, const std::string& printed) {
  if (s.ctx.session_id == 0) {
    add_line(printed, "You are not logged in: log in first with \"login <user name>\"");
    return;
  }
  s.ctx.session_id = 0;
  s.current_path = "/";
  add_line(printed,
           "Your session has ended (the server forgets a session left unused): log in again "
           "with \"login <user name>\"");
}

// Only TRANSIENT, COMM_FAILURE and OBJECT_NOT_EXIST count as an unreachable server, and only when
// find_again is set; other system exceptions leave the session as it is.
void server_unreachable(ClientSession& s, const CORBA::SystemException& e) {
  const bool unreachable = CORBA::TRANSIENT::_downcast(&e) || CORBA::COMM_FAILURE::_downcast(&e) ||
                           CORBA::OBJECT_NOT_EXIST::_downcast(&e);
  if (!unreachable || !s.find_again) return;
  user_interface_var found = s.find_again(s.server.in());
  // A nil answer leaves s.server unchanged.
  if (CORBA::is_nil(found)) {
    print("The server " + s.server_name +
          " does not answer; the next command looks for it again by its name\n");
    return;
  }
  // _retn hands ownership of the new reference to s.server. The session id and path are reset
  // because the old session does not carry over to the server found again.
  s.server = found._retn();
  s.ctx.session_id = 0;
  s.current_path = "/";
  print("The server " + s.server_name +
        " was restarted and your session is gone: log in again with \"login <user name>\"\n");
}

// Always returns true, so callers can write return !refused(...) and yield false after printing.
bool refused(const std::string& command, const std::string& problem) {
  print(command + ": " + problem + "; nothing sent\n");
  return true;
}

// CORBA::Long's bounds, widened to int64_t, are the range leading_integer accepts, so the casts
// below cannot overflow.
const int64_t kLongMin = std::numeric_limits<CORBA::Long>::min();
const int64_t kLongMax = std::numeric_limits<CORBA::Long>::max();

bool long_arg(const std::string& command, const std::string& word, const std::string& field,
              CORBA::Long& value) {
  const Converted<int64_t> c = leading_integer(word, kLongMin, kLongMax, field);
  if (!c.ok) return !refused(command, c.problem);
  value = static_cast<CORBA::Long>(c.value);
  return true;
}

bool time_arg(const std::string& command, const std::string& time_word,
              const std::string& date_word, req_time& t) {
  const Converted<When> when = read_when(time_word, date_word);
  if (!when.ok) return !refused(command, when.problem);
  // Only an absolute time is built; each field is copied from the parsed value.
  t.res_type = RTYPE_ABSOLUTE;
  t.hour = when.value.hour;
  t.minute = when.value.minute;
  t.second = when.value.second;
  t.day = when.value.day;
  t.month = when.value.month;
  t.year = when.value.year;
  return true;
}

bool mode_arg(const std::string& command, const std::string& word, CORBA::Long& mode) {
  const Converted<int64_t> c = mode_number(word);
  if (!c.ok) return !refused(command, c.problem);
  mode = static_cast<CORBA::Long>(c.value);
  return true;
}

// no_terminal still returns true, so the command goes on after the message. A status not listed in
// the switch yields false.
bool password_arg(const std::string& command, const char* prompt, std::string& password) {
  std::fflush(stdout);  // what the command printed comes before its prompt
  switch (read_password(prompt, password)) {
    case PasswordStatus::ok:
      return true;
    case PasswordStatus::no_terminal:
      print_err(command + ": no terminal to read the password from; an empty password is "
                          "sent (a password is never read from standard input)\n");
      return true;
    case PasswordStatus::too_long:
      return !refused(command, "the password is longer than " + std::to_string(kPasswordLimit) +
                                   " characters");
  }
  return false;
}

// reference starts as typed and stays so when the file cannot be opened or holds no word. Only the
// first word is read, and the descriptor is closed before that word is checked.
bool archive_reference(const std::string& command, const std::string& typed,
                       std::string& reference) {
  reference = typed;
  const int fd = open(kArchiveReferenceFile, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  WordReader reader(fd_source(fd));
  const Word word = reader.next();
  close(fd);
  if (word.status == WordStatus::end) return true;
  if (word.status == WordStatus::too_long)
    return !refused(command, std::string("the first word of ") + kArchiveReferenceFile +
                                 " is longer than " + std::to_string(kWordLimit) +
                                 " characters");
  if (word.status == WordStatus::nul_byte)
    return !refused(command, std::string("the first word of ") + kArchiveReferenceFile +
                                 " holds a NUL byte");
  reference = word.text;
  // The replacement is reported on standard error, so the user sees which reference is sent
  // instead of the typed one.
  print_err(command + ": the reference " + typed + " is replaced by " + reference + ", read from " +
            kArchiveReferenceFile + "\n");
  return true;
}

// Builds one bitstream with fixed format, speed and rate. Only the name, source address and port
// come from the caller.
MovieAttributes full_description(const std::string& name, const std::string& address,
                                 CORBA::UShort port) {
  MovieAttributes a;
  a.name = name.c_str();
  a.format = "MPEG1SYS";
  a.info = "First file";
  a.bitstreams.length(1);
  Bitstream& b = a.bitstreams[0];
  b.info = "First bitstream";
  b.speed = 1000;
  b.rate = 1500000;
  b.spareText = "";
  b.spareValue = 0;
  b.playsize.constant(vfs_CMPLAYSIZE_DEFAULT);
  b.sourceIP = address.c_str();
  b.sourcePort = port;
  return a;
}

// Format and info are empty and there are no bitstreams, so only the name is described.
MovieAttributes name_only_description(const std::string& name) {
  MovieAttributes a;
  a.name = name.c_str();
  a.format = "";
  a.info = "";
  a.bitstreams.length(0);
  return a;
}

}  // namespace command_guard
