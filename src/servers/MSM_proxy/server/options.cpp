// options.cpp -- parsing playgate's options, finding the password among
// them, and its usage text.
#include "options.h"

#include "cmdline.h"

#include <sys/stat.h>

#include <fstream>

bool parse_options(const std::vector<std::string>& args, PlaygateOptions& out) {
  OptionWords words;
  // Nothing in out is set when read_options rejects the words.
  if (!read_options(args, kOptionString, words)) return false;
  // given('r') == given('R') is true when both or neither are given, and either case fails.
  // read_gateway_naming checks -n, -k, -f and -i.
  if (!words.given('h') || words.given('r') == words.given('R') ||
      !read_gateway_naming(words, out))
    return false;
  out.root_password = words.value('r');
  // This records whether the password came on the command line, where password_spans can find it
  // to be wiped.
  out.password_in_argv = words.given('r');
  out.root_password_file = words.value('R');
  out.host = words.value('h');
  // When -p, -a or -l is absent, the default in PlaygateOptions stays.
  if (words.given('p')) out.passwd_file = words.value('p');
  if (words.given('a')) out.acl_file = words.value('a');
  if (words.given('l')) out.player_file = words.value('l');
  return true;
}

std::vector<Span> password_spans(const std::vector<std::string>& args) {
  OptionWords words;
  // A bad command line still gets the passwords read before its fault wiped.
  read_options(args, kOptionString, words);
  std::vector<Span> spans;
  // Every -r occurrence gives its own Span, so a password given twice is wiped twice.
  for (const ArgumentPlace& place : words.places)
    if (place.option == 'r') spans.push_back({place.word, place.offset});
  return spans;
}

bool read_password_file(const std::string& path, std::string& password, bool& others_may_read) {
  std::ifstream in(path);
  if (!in) return false;
  struct stat st;
  // A path that opens but is not a regular file, such as a device, is refused.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // A group or other read bit makes this true: mode 0640 gives true, while 0600 gives false.
  others_may_read = (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
  password.clear();
  // getline drops the line end, and an empty file leaves password empty. That sets only eofbit and
  // failbit, not badbit, so the function returns true.
  std::getline(in, password);
  return !in.bad();
}

// program is used as given, so the usage line shows the name the program was invoked by.
std::string usage_text(const std::string& program) {
  return "Usage: " + program +
         " < -r<root_passwd> | -R<root_passwd_file> > -h<host> [-p<passwdFile>] [-a<ACLfile>]"
         " [-l<playerFile>] [-e] -n<NSname> -k<killName> < -f<NS_IOR_file> | -i<NS_IOR> >\n"
         "  root_passwd:\t password for superuser needed for registration in server\n"
         "  root_passwd_file:\t file whose first line is that password\n"
         "  host:       \t Sun MediaCenter host\n"
         "  passwdFile: \t file with password entries [def: ./passwd]\n"
         "  ACLfile:    \t file containing access control list for server\n"
         "              \t   specified in 'Playgate' server input parameters\n"
         "              \t   [def: ./serverACL]\n"
         "  playerFile  \t file with player's owners [def: ./playersOwners]\n"
         "  NSname:     \t server name in Naming Service\n"
         "  killName:   \t killMe name in Naming Service\n"
         "  NS_IOR_file:\t File containing Naming Service deamon's IOR\n"
         "  NS_IOR:     \t Naming Service deamon's IOR\n"
         "  -e option:  \t enforces binding NS_name to the server object in\n"
         "              \t   a Naming Service database. Usually if NS_name already\n"
         "              \t   exists in the database you aren't allowed to bind it.\n"
         "              \t   Option -e enforces rebinding NS_name to your object.\n";
}
