// command_reader.cpp -- the client's reading rules for commands and their
// argument words.
#include "command_reader.h"

// A word pushed back by read_arguments comes first, so a command word that cut the previous
// command short is read again, this time as a command. Otherwise on_line picks the reader's call
// that keeps to the current line.
Word CommandReader::take(bool on_line) {
  if (pending_) {
    Word w = std::move(*pending_);
    // The pending word is reset after the move so it is handed out only once; left set, every
    // later take would return the same word.
    pending_.reset();
    return w;
  }
  return on_line ? words_.next_on_line() : words_.next();
}

namespace {

// Only ok counts as usable; any other status is reported as the word's problem.
bool usable(WordStatus s) { return s == WordStatus::ok; }

}  // namespace

// Reads exactly arg_count words, for example three for request_movie. An unusable word does not
// stop the loop: the remaining words are still taken, so the next read starts after this command,
// and the first problem met is the one reported.
bool CommandReader::read_arguments(ReadCommand& read) {
  WordStatus worst = WordStatus::ok;
  for (int k = 0; k < read.command->arg_count; ++k) {
    Word a = take(lines_ == ArgumentLines::own_line);
    // Input ended in the middle of the arguments, so the partial command is reported as plain end
    // rather than as a missing argument.
    if (a.status == WordStatus::end) {
      read.status = ReadStatus::end;
      return false;
    }
    if (a.status == WordStatus::line_end) {
      read.status = ReadStatus::missing;
      return false;
    }
    // A command typed on the next line is that command, never an argument.
    if (a.line_start && !a.quoted && find_command(a.text)) {
      pending_ = std::move(a);
      read.status = ReadStatus::missing;
      return false;
    }
    if (worst == WordStatus::ok && !usable(a.status)) worst = a.status;
    read.args.push_back(std::move(a.text));
  }
  if (worst != WordStatus::ok) {
    read.status = ReadStatus::bad_argument;
    read.problem = worst;
    return false;
  }
  return true;
}

ReadCommand CommandReader::next() {
  ReadCommand read;
  Word w = take(false);
  // read still holds its default status end here, so empty input returns end with no word.
  if (w.status == WordStatus::end) return read;
  read.word = w.text;
  if (!usable(w.status)) {
    read.status = ReadStatus::bad_word;
    read.problem = w.status;
    return read;
  }
  read.command = find_command(w.text);
  if (!read.command) {
    read.status = ReadStatus::unknown_word;
    return read;
  }
  if (read_arguments(read)) read.status = ReadStatus::command;
  return read;
}

namespace {

const char* const kSeeHelp = "! Type <<help>> for list of available commands\n";
const char* const kQuoting = "a name with blanks is written \"like this\" or 'like this'";

}  // namespace

// Expects any status but command and end. For missing, read.command is always set, because
// read_arguments runs only after the lookup found the command.
std::string reading_problem_text(const ReadCommand& read) {
  const std::string limit = std::to_string(kWordLimit);
  if (read.status == ReadStatus::unknown_word)
    return std::string("No such command") + kSeeHelp;
  if (read.status == ReadStatus::missing)
    return std::string(read.command->name) + ": an argument is missing; the form is " +
           command_form(*read.command) + "; nothing sent\n";
  if (read.status == ReadStatus::bad_word) {
    switch (read.problem) {
      case WordStatus::too_long: return "Word longer than " + limit + " characters" + kSeeHelp;
      case WordStatus::nul_byte: return std::string("Word holding a NUL byte") + kSeeHelp;
      case WordStatus::open_quote:
        return std::string("Quote not closed on its line (") + kQuoting + ")" + kSeeHelp;
      default:
        return std::string("Quote inside a word (") + kQuoting + ")" + kSeeHelp;
    }
  }
  const std::string name = read.command ? read.command->name : read.word;
  switch (read.problem) {
    case WordStatus::too_long:
      return name + ": an argument word is longer than " + limit + " characters; nothing sent\n";
    case WordStatus::nul_byte: return name + ": an argument word holds a NUL byte; nothing sent\n";
    case WordStatus::open_quote:
      return name + ": a quote is not closed on its line (" + kQuoting + "); nothing sent\n";
    default:
      return name + ": a quote stands inside an argument word (" + kQuoting + "); nothing sent\n";
  }
}
