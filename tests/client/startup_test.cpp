// koru_client's start-up: the command line, the naming file, resolving and
// narrowing, the liveness check, each failure with its message and status.
#include "client_bed.h"
#include "ns_name.h"
#include "transcript.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

namespace {

using client_bed::Run;
using client_bed::RunOptions;

// Printed before the server's liveness check; the cases that get past resolving start with it,
// followed either by the prompt or by the reason the server is not active.
const std::string kTrying = "Trying _non_existent()\n";
// The client prints this on standard error with status 1 when -n is missing and status 2 for a bad
// option, but on standard output with status 0 for -h or --help.
const std::string kUsage =
    "Usage: koru_client -n<NsName>\n  NsName:\t server name in Naming Service\n"
    "  -h, --help:\t this text\n"
    "Reads commands from standard input; type help for their list.\n"
    "Environment:\n"
    "  NS_IOR_FILE\t\t the file holding the naming service's root reference (default ./NS.ior)\n"
    "  KORU_CLIENT_CALL_TIMEOUT  seconds a call may take before it is given up (default 120, at "
    "most 3600)\n"
    "Broker options (-ORB...) are omniORB's.\n";

// One start-up run: its arguments and options, the exit status it must end with, and both streams
// compared as whole texts.
struct Case {
  std::string what;
  std::vector<std::string> args;
  RunOptions options;
  int status;
  std::string out, err;  // whole texts; "{...}" matches any text within a line
};

// Status and each stream are checked separately, each message naming the case, so a failing row
// among many can be found; first_mismatch gives -1 when the expected text, {...} wildcards
// included, matches the whole output.
void check(const Case& c) {
  const Run r = client_bed::run_client(c.args, c.options);
  EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
  EXPECT_EQ(first_mismatch(c.out, r.out), -1) << c.what << ": standard output\n" << r.out;
  EXPECT_EQ(first_mismatch(c.err, r.err), -1) << c.what << ": standard error\n" << r.err;
}

// set_ns_file is false and NS_IOR_FILE is the given path; an empty path leaves the variable set
// but empty, which the "NS_IOR_FILE empty" case expects to fail as "Can't open  !".
RunOptions naming_file(const std::string& path) {
  RunOptions o;
  o.set_ns_file = false;
  o.env = {"NS_IOR_FILE=" + path};
  return o;
}

// Yields a valid reference that is not a naming context: the object bound as name, resolved and
// turned into text by the broker.
std::string object_text(const std::string& name) {
  CORBA::Object_var o = client_bed::names().root()->resolve(createNSName(name.c_str()).in());
  CORBA::String_var s = bed::orb()->object_to_string(o.in());
  return s.in();
}

// A run whose -n names the server gets to the prompt and exits with status 1 once its empty input
// ends; every other command line stops before that.
TEST(Startup, CommandLines) {
  client_bed::Recording server = client_bed::start_recording("");
  // What a run that gets past start-up prints before standard input runs out.
  const std::string prompt = kTrying + "\n/>";
  const Case cases[] = {
      {"no option", {}, {}, 1, "", kUsage},
      {"unknown option", {"-x"}, {}, 2, "", kUsage},
      {"unknown option with -n", {"-n", server.name, "-x"}, {}, 2, "", kUsage},
      {"-n without its value", {"-n"}, {}, 2, "", kUsage},
      {"--help", {"--help"}, {}, 0, kUsage, ""},
      {"-h, even with -n", {"-n", server.name, "-h"}, {}, 0, kUsage, ""},
      {"the last -n counts", {"-n", "nobody", "-n" + server.name}, {}, 1, prompt, ""},
      {"words after the options", {"-n", server.name, "more", "-x"}, {}, 1, prompt, ""},
      {"a bad broker option", {"-ORBnoSuchOption", "1", "-n", server.name}, {}, 1, "",
       "omniORB: {...}unknown option (-ORBnoSuchOption){...}\n"
       "Can't initialise the object request broker: CORBA::INITIALIZE{...}\n"},
  };
  for (const Case& c : cases) check(c);
}

// The failures come in the order the client meets them: opening the file, reading a word,
// converting it to an object, narrowing, then a nil context; the last two are reported on standard
// output, the others on standard error.
TEST(Startup, NamingFileAndRootContext) {
  client_bed::Recording server = client_bed::start_recording("");
  const std::string dir = bed::make_temp_dir("nsfile");
  const std::string empty = dir + "/empty.ior", garbage = dir + "/garbage.ior",
                    dead = dir + "/dead.ior", wrong = dir + "/wrong.ior";
  // Only blanks, so the file opens but holds no word.
  bed::write_file(empty, " \n\t\n");
  bed::write_file(garbage, "not-a-reference\n");
  // A well-formed reference to a port that nobody listens on, so conversion succeeds and narrowing
  // fails with TRANSIENT.
  bed::write_file(dead,
                  "corbaloc::127.0.0.1:" + std::to_string(bed::free_port()) + "/NameService\n");
  // A live object that is not a naming context.
  bed::write_file(wrong, object_text(server.name) + "\n");
  // Read only by the unset case, which runs with dir as its working directory.
  bed::write_file(dir + "/NS.ior", client_bed::names().corbaloc() + "\n");

  RunOptions unset;
  unset.set_ns_file = false;
  unset.cwd = dir;
  const Case cases[] = {
      {"NS_IOR_FILE unset: ./NS.ior", {"-n", server.name}, unset, 1,
       "NS_IOR_FILE variable not set. Trying the file ./NS.ior for the reference of Naming "
       "Service's root context.\n" + kTrying + "\n/>",
       ""},
      {"NS_IOR_FILE empty", {"-n", server.name}, naming_file(""), 1, "", "Can't open  !\n"},
      {"no such file", {"-n", server.name}, naming_file(dir + "/none"), 1, "",
       "Can't open " + dir + "/none !\n"},
      {"a directory", {"-n", server.name}, naming_file(dir), 1, "",
       "Can't read reference from " + dir + " !\n"},
      {"no word in it", {"-n", server.name}, naming_file(empty), 1, "",
       "Can't read reference from " + empty + " !\n"},
      {"no reference", {"-n", server.name}, naming_file(garbage), 1, "",
       "Can't convert Naming Service deamon IOR to object:\nCORBA::BAD_PARAM{...}\n"},
      {"nobody answers", {"-n", server.name}, naming_file(dead), 1,
       "Can't narrow to CosNaming::NamingContext! \nCORBA::TRANSIENT{...}\n", ""},
      {"no naming context", {"-n", server.name}, naming_file(wrong), 1,
       "Error: rootContext is nill!\n", ""},
  };
  for (const Case& c : cases) check(c);
}

TEST(Startup, ResolveNarrowAndLiveness) {
  // The process id keeps these names apart from those of other runs using the same naming service.
  const std::string gone = "gone_" + std::to_string(getpid());
  client_bed::Recording server = client_bed::start_recording("", gone);
  const std::string context = "context_" + std::to_string(getpid());
  // A plain naming context is bound, so the name resolves but the object is no user_interface.
  CosNaming::NamingContext_var made =
      client_bed::names().root()->bind_new_context(createNSName(context.c_str()).in());

  client_bed::Recording dies = client_bed::start_recording("");
  // Killed with SIGKILL while still bound, so the liveness call fails with TRANSIENT; like the
  // non-existent object, this ends with status 10.
  dies.process->stop(SIGKILL);

  const Case cases[] = {
      {"not bound", {"-n", "nosuch-kind.deeper"}, {}, 1, "",
       "Resolving name in Naming Service failed!\n  Component   nosuch kind   is not bound\n"
       "  Reason: missing node\n"},
      {"through an object", {"-n", server.name + ".below"}, {}, 1, "",
       "Resolving name in Naming Service failed!\n  Component   " + server.name +
           "    is not bound\n  Reason: not context\n"},
      // The naming service looks an empty component up like any other.
      {"an empty name", {"-n", ""}, {}, 1, "",
       "Resolving name in Naming Service failed!\n  Component       is not bound\n"
       "  Reason: missing node\n"},
      {"a context, not the server", {"-n", context}, {}, 1, "",
       "The object bound to " + context + " is no user_interface!\n"},
      {"an object that does not exist", {"-n", gone}, {}, 10,
       kTrying + "Server is not active. Exitting...\n", ""},
      {"a server that died", {"-n", dies.name}, {}, 10,
       kTrying + "Can't check if main server exist! \nCORBA::TRANSIENT{...}\n"
                 "Server is not active. Exitting...\n",
       ""},
  };
  for (const Case& c : cases) check(c);
}

}  // namespace
