// options.cpp -- parsing the gateway's options and its usage text.
#include "options.h"

#include "cmdline.h"

// The -h check comes before read_gateway_naming, so a missing host fails without reading the
// naming words. out.host is set only after both checks succeed.
bool parse_options(const std::vector<std::string>& args, FilegateOptions& out) {
  OptionWords words;
  // An unknown option or a missing argument fails here, before any field of out is written.
  if (!read_options(args, kOptionString, words)) return false;
  if (!words.given('h') || !read_gateway_naming(words, out)) return false;
  out.host = words.value('h');
  return true;
}

// The program name is put in as given, and every line of the text ends in a newline.
std::string usage_text(const std::string& program) {
  return "usage: " + program +
         " -h<host> -n<nsName> < -f<NS_IOR_file> | -i<NS_IOR> > -k<killName> [-e]\n"
         "  host:       \t Sun MediaCenter host name\n"
         "  NSname:     \t server name in Naming Service\n"
         "  NS_IOR_file:\t File containing Naming Service deamon's IOR\n"
         "  NS_IOR:     \t Naming Service deamon's IOR\n"
         "  killName:   \t killMe name in Naming Service\n"
         "  -e option:  \t enforces binding NS_name to the server object in\n"
         "              \t   a Naming Service database. Usually if NS_name already\n"
         "              \t   exists in the database you aren't allowed to bind it.\n"
         "              \t   Option -e enforces rebinding NS_name to your object.\n";
}
