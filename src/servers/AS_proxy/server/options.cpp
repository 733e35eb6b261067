// options.cpp -- command-line options and the usage text.
#include "options.h"

#include "cmdline.h"
#include "wait_limits.h"

bool parse_options(const std::vector<std::string>& args, GatewayOptions& out) {
  OptionWords words;
  // A failure from read_options is returned as it is.
  if (!read_options(args, kOptionString, words)) return false;
  out.config_file = words.value('c');
  out.ns_name = words.value('n');
  out.ior_file = words.value('f');
  out.ior = words.value('i');
  // These record whether -f and -i were given, apart from their values.
  out.has_ior_file = words.given('f');
  out.has_ior = words.given('i');
  // rebind gets the number of times -e appears.
  out.rebind = words.count('e');
  // -c and -n are required, with exactly one of -f and -i. Both or neither gives false, though out
  // is already filled.
  return words.given('c') && words.given('n') && out.has_ior_file != out.has_ior;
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

std::string own_settings_text() {
  // Each line names the setting and its fallback: a fallback of 30 seconds appends "[def: 30]".
  const auto line = [](const SecondsSetting& s, const std::string& what) {
    return setting_line(s.name, what + " [def: " + std::to_string(s.fallback.count()) + "]");
  };
  // The reply setting comes first, then the transfer setting.
  return line(kReplySetting, "seconds to wait for the archive's connect and each reply") +
         line(kTransferSetting, "seconds to wait for a transfer's last reply");
}
