// options.cpp -- parsing the gateway's options and its usage text.
#include "options.h"

namespace {

// The option letters and whether each takes an argument.
struct Spec {
  char letter;
  std::string FilegateOptions::*field;  // null for the flag -e
};

const Spec kSpecs[] = {
    {'f', &FilegateOptions::reference_file}, {'h', &FilegateOptions::host},
    {'n', &FilegateOptions::ns_name},        {'i', &FilegateOptions::reference},
    {'e', nullptr},                          {'k', &FilegateOptions::kill_name},
};

const Spec* find_spec(char letter) {
  for (const Spec& s : kSpecs)
    if (s.letter == letter) return &s;
  return nullptr;
}

}  // namespace

bool parse_options(const std::vector<std::string>& args, FilegateOptions& out) {
  FilegateOptions o;
  bool seen_f = false, seen_i = false, seen_h = false, seen_n = false, seen_k = false;
  for (size_t a = 0; a < args.size(); ++a) {
    const std::string& arg = args[a];
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-') break;
    for (size_t c = 1; c < arg.size(); ++c) {
      const Spec* spec = find_spec(arg[c]);
      if (!spec) return false;
      if (!spec->field) {
        ++o.rebind;
        continue;
      }
      std::string value;
      if (c + 1 < arg.size()) {
        value = arg.substr(c + 1);
      } else if (a + 1 < args.size()) {
        value = args[++a];
      } else {
        return false;
      }
      o.*(spec->field) = value;
      switch (spec->letter) {
        case 'f': seen_f = true; break;
        case 'i': seen_i = true; break;
        case 'h': seen_h = true; break;
        case 'n': seen_n = true; break;
        case 'k': seen_k = true; break;
      }
      break;  // the argument took the rest of this word
    }
  }
  if (!seen_h || !seen_n || !seen_k || seen_f == seen_i) return false;
  out = o;
  return true;
}

std::string usage_text(const std::string& program) {
  return "usage: " + program +
         " -h<host> -n<nsName> < -f<NS_IOR_file> | -i<NS_IOR> > -k<killName> [-e]\n"
         "  host:       \t Sun MediaCenter host name\n"
         "  NSname:     \t server name in Naming Service\n"
         "  NS_IOR_file:\t File containing Naming Service deamon's IOR\n"
         "  NS_IOR:     \t Naming Service deamon's IOR\n"
         "  killName:   \t Naming Service killMe interface IOR\n"
         "  -e option:  \t enforces binding NS_name to the server object in\n"
         "              \t   a Naming Service database. Usually if NS_name already\n"
         "              \t   exists in the database you aren't allowed to bind it.\n"
         "              \t   Option -e enforces rebinding NS_name to your object.\n";
}
