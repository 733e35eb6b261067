// command_reader.h -- from input words to one command with its argument
// words, or the reason none can run: the client's reading rules in one
// place, apart from the loop that prints and runs.
#pragma once

#include "command_table.h"
#include "word_reader.h"

#include <optional>
#include <string>
#include <vector>

enum class ReadStatus {
  command,       // command and args are ready to run
  unknown_word,  // word is no command word
  bad_word,      // the command word itself is unusable (problem says why)
  bad_argument,  // an argument word is unusable (problem says why)
  missing,       // the command's line (or the next command) came before its last argument
  end            // end of input
};

struct ReadCommand {
  ReadStatus status = ReadStatus::end;
  const command_table* command = nullptr;
  std::string word;  // the command word as read
  std::vector<std::string> args;
  WordStatus problem = WordStatus::ok;  // for bad_word and bad_argument
};

// Where a command's arguments may stand.
enum class ArgumentLines {
  // On later lines too (input from a pipe or a file), except that a later
  // line whose first word is an unquoted command word starts that command.
  later_too,
  // On the command's own line only (a terminal): the line end says at once
  // that an argument is missing, without waiting for another line.
  own_line
};

class CommandReader {
 public:
  CommandReader(WordReader& words, ArgumentLines lines) : words_(words), lines_(lines) {}

  // The next command, or why the words read cannot run one. A word that
  // ended a command's arguments early is read again as the next command.
  ReadCommand next();

 private:
  Word take(bool on_line);
  // The argument words of read.command; false when read says why not.
  bool read_arguments(ReadCommand& read);

  WordReader& words_;
  ArgumentLines lines_;
  std::optional<Word> pending_;
};

// The line that refuses what next() returned (not for command or end).
std::string reading_problem_text(const ReadCommand& read);
