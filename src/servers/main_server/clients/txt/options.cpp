// options.cpp -- koru_client's usage text and options.
#include "options.h"

#include "cmdline.h"

std::string usage_text(const std::string& program) {
  const std::size_t slash = program.rfind('/');
  const std::string base = slash == std::string::npos ? program : program.substr(slash + 1);
  return "Usage: " + base + " -n<NsName>\n  NsName:\t server name in Naming Service\n" +
         "  -h, --help:\t this text\n"
         "Reads commands from standard input; type help for their list.\n"
         "Environment:\n"
         "  NS_IOR_FILE\t\t the file holding the naming service's root reference "
         "(default ./NS.ior)\n"
         "  KORU_CLIENT_CALL_TIMEOUT  seconds a call may take before it is given up "
         "(default 120, at most 3600)\n"
         "Broker options (-ORB...) are omniORB's.\n";
}

namespace {

// Whether -h or --help stands among the options, as getopt would read them:
// before "--" and the first word that is no option, not as -n's value.
bool asks_help(const std::vector<std::string>& args) {
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& w = args[k];
    if (w == "--help" || w == "-h") return true;
    if (w == "--" || w.size() < 2 || w[0] != '-') return false;
    if (w == "-n") ++k;  // its value is the next word
  }
  return false;
}

}  // namespace

OptionsRead parse_client_options(const std::vector<std::string>& args, std::string& ns_name) {
  if (asks_help(args)) return OptionsRead::help;
  OptionWords words;
  if (!read_options(args, "hn:", words)) return OptionsRead::bad;
  if (words.given('h')) return OptionsRead::help;
  if (!words.given('n')) return OptionsRead::no_name;
  ns_name = words.value('n');
  return OptionsRead::run;
}

