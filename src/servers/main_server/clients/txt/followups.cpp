// followups.cpp -- the added lines after answers that tell only part of the story.
#include "followups.h"

#include "word_reader.h"

#include <algorithm>

std::string typed(const std::string& word) {
  // A word goes out bare only when it is non-empty, holds no separator by is_word_separator and
  // does not start with a quote.
  const bool plain = !word.empty() && std::none_of(word.begin(), word.end(), is_word_separator) &&
                     word[0] != '"' && word[0] != '\'';
  if (plain) return word;
  // Double quotes are used unless the word already holds one, then single quotes: my movie becomes
  // "my movie".
  const char quote = word.find('"') == std::string::npos ? '"' : '\'';
  return quote + word + quote;
}

std::string copy_goes_on(const std::string& path) {
  // The path goes through typed so that the suggested get_movie_info command can be typed back as
  // one word.
  return "The copy has only started and goes on: get_movie_info " + typed(path) +
         " shows it UPLOADING until it is complete\n";
}

std::string transfer_goes_on(const std::string& path, const std::string& from) {
  return "The copy has only started and goes on: get_movie_info " + typed(path) +
         " shows it UPLOADING until it is complete; then the copy on " + from + " is removed\n";
}

std::string stays_detached(bool archive, const std::string& name, const std::string& gateway) {
  // kind names the matching unregister_ and register_ commands in the advice.
  const std::string kind = archive ? "AS" : "VFS";
  return std::string(archive ? "The archive " : "The video server ") + name +
         " stays NOT ATTACHED: nothing is bound under " + gateway +
         " in the naming service; start its gateway under that name, then unregister_" + kind +
         " " + typed(name) + " and register_" + kind + " again\n";
}

std::string no_playing() {
  return "This client plays no movie: request_movie PATH HH:MM:SS DD/MM/YYYY has it ready on a "
         "video server at that time\n";
}

std::string no_moving() {
  return "Moving a movie is not offered: copy_movie SOURCE DESTINATION 0, then remove_movie "
         "SOURCE\n";
}

std::string no_data_to_insert(const std::string& path) {
  return "insert_movie_in names no sender, so no data can come for " + typed(path) +
         "; insert_movie PATH ADDRESS PORT inserts a movie with its data\n";
}
