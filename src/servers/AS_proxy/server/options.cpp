// options.cpp -- command-line options and the usage text.
#include "options.h"

bool parse_options(const std::vector<std::string>& args, GatewayOptions& out) {
  bool has_config = false, has_name = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--") break;
    for (std::size_t c = 1; c < arg.size(); ++c) {
      const char option = arg[c];
      if (option == 'e') {
        ++out.rebind;
        continue;
      }
      if (option != 'c' && option != 'f' && option != 'n' && option != 'i') return false;
      std::string value;
      if (c + 1 < arg.size()) {
        value = arg.substr(c + 1);
      } else if (k + 1 < args.size()) {
        value = args[++k];
      } else {
        return false;
      }
      switch (option) {
        case 'c': out.config_file = value; has_config = true; break;
        case 'n': out.ns_name = value; has_name = true; break;
        case 'f': out.ior_file = value; out.has_ior_file = true; break;
        case 'i': out.ior = value; out.has_ior = true; break;
      }
      break;  // the argument took the rest of this word
    }
  }
  return has_config && has_name && out.has_ior_file != out.has_ior;
}

std::string usage_text(const std::string& program) {
  return program + ": usage: " + program + " -c<config_file_name>" + " -n<nsName> \\\n" +
         "\t\t< -f<NS_IOR_file> | -i<NS_IOR> > [-e]\n"
         "  config_file_name:\t name of configuration file\n"
         "  NSname:          \t server name in Naming Service\n"
         "  NS_IOR_file:     \t File containing Naming Service deamon's IOR\n"
         "  NS_IOR:          \t Naming Service deamon's IOR\n"
         "  -e option:       \t enforces binding NS_name to the server object in\n"
         "                   \t   a Naming Service database. Usually if NS_name already\n"
         "                   \t   exists in the database you aren't allowed to bind it.\n"
         "                   \t   Option -e enforces rebinding NS_name to your object.\n";
}
