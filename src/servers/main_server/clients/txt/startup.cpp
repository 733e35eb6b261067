// startup.cpp -- options, the naming file, resolve, narrow and the liveness check.
#include "startup.h"

#include "broker.h"
#include "ns_name.h"
#include "ns_root.h"
#include "word_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// A stringified reference grows with its profiles; longer than this is no
// reference, and the limit keeps a file without blanks (a device, say) from
// being read for ever.
constexpr std::size_t kReferenceLimit = 64 * 1024;

// Writes the bytes by size through stdio, so the text stays in stdout's buffer until a flush.
void out(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }
// Stdout is flushed first, so that messages already buffered there reach a shared terminal before
// the error text.
void err(const std::string& text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// Every failure below ends here, and because it never returns, root_or_exit can fall out of its
// switch without a return value.
[[noreturn]] void fail(int status) { broker::exit_process(status); }

// Takes the first whitespace-separated word of the file as the reference. An empty or blank-only
// file (status end), a word longer than kReferenceLimit (too_long) or one holding a NUL byte all
// end the process with status 1.
std::string reference_or_exit() {
  const char* env = std::getenv("NS_IOR_FILE");
  std::string file;
  if (env) {
    file = env;
  } else {
    out("NS_IOR_FILE variable not set. Trying the file ./NS.ior for the reference of Naming "
        "Service's root context.\n");
    file = "./NS.ior";
  }
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err("Can't open " + file + " !\n");
    fail(1);
  }
  WordReader reader(fd_source(fd), kReferenceLimit);
  const Word word = reader.next();
  // The descriptor is closed before the status is tested, so it is released on the success path.
  close(fd);
  if (word.status != WordStatus::ok) {
    err("Can't read reference from " + file + " !\n");
    fail(1);
  }
  return word.text;
}

// Each RootStep other than ok gets its own message and then falls through to fail(1). Conversion
// failures go to stderr, while narrowing failures go to stdout.
CosNaming::NamingContext_var root_or_exit(const std::string& reference) {
  RootResult root = resolve_root(broker::orb(), reference);
  switch (root.step) {
    case RootStep::ok:
      return root.context;
    case RootStep::convert_system:
      err("Can't convert Naming Service deamon IOR to object:\n" + root.exception + "\n");
      break;
    case RootStep::convert_other:
      err("Unexpected exception!\n\tCan't convert Naming Service deamon IOR to object!\n");
      break;
    case RootStep::convert_nil:
      err("Error: rootContext is nill!\n");
      break;
    case RootStep::narrow_system:
      out("Can't narrow to CosNaming::NamingContext! \n" + root.exception + "\n");
      break;
    case RootStep::narrow_other:
      out("Can't narrow to CosNaming::NamingContext! \nUNKNOWN exception!!!\n");
      break;
    case RootStep::narrow_nil:
      out("Error: rootContext is nill!\n");
      break;
  }
  fail(1);
}

// Every exception from resolve, and a nil result, ends the process with status 1. Only a live
// object reference is returned.
CORBA::Object_var resolve_or_exit(CosNaming::NamingContext_ptr root, const std::string& ns_name) {
  CosNaming::Name_var name = createNSName(ns_name.c_str());
  CORBA::Object_var object;
  try {
    object = root->resolve(name.in());
  } catch (const CosNaming::NamingContext::NotFound& e) {
    // rest_of_name may be empty, and then id and kind stay empty in the message.
    std::string id, kind;
    if (e.rest_of_name.length() > 0) {
      id = e.rest_of_name[0].id.in();
      kind = e.rest_of_name[0].kind.in();
    }
    // Any reason other than missing_node or not_context is reported as "not object".
    const char* reason = e.why == CosNaming::NamingContext::missing_node   ? "missing node"
                         : e.why == CosNaming::NamingContext::not_context ? "not context"
                                                                          : "not object";
    err("Resolving name in Naming Service failed!\n  Component   " + id + " " + kind +
        "   is not bound\n  Reason: " + reason + "\n");
    fail(1);
  } catch (const CosNaming::NamingContext::InvalidName&) {
    err("Resolving name in Naming Service failed!\n  The given name has invalid format.\n");
    fail(1);
  } catch (const CORBA::SystemException& e) {
    err("Resolving name in Naming Service: Unexpected system exception\n" + broker::describe(e));
    fail(1);
  } catch (...) {
    err("Resolving name in Naming Service failed\nUnexpected exception \n");
    fail(1);
  }
  if (CORBA::is_nil(object)) {
    err("Server object is nil!\n");
    fail(1);
  }
  return object;
}

}  // namespace

// Repeats the steps of reference_or_exit, root_or_exit and resolve_or_exit quietly. Each failure,
// including any CORBA exception from resolve, _narrow or _non_existent, becomes nil instead of a
// message and an exit.
user_interface_ptr find_server_again(const std::string& ns_name, user_interface_ptr current) {
  try {
    const char* env = std::getenv("NS_IOR_FILE");
    // With NS_IOR_FILE unset this reads ./NS.ior, the same fallback reference_or_exit uses.
    const int fd = open(env ? env : "./NS.ior", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return user_interface::_nil();
    WordReader reader(fd_source(fd), kReferenceLimit);
    const Word word = reader.next();
    close(fd);
    if (word.status != WordStatus::ok) return user_interface::_nil();
    RootResult root = resolve_root(broker::orb(), word.text);
    if (root.step != RootStep::ok) return user_interface::_nil();
    CosNaming::Name_var name = createNSName(ns_name.c_str());
    CORBA::Object_var object = root.context->resolve(name.in());
    // The same object again is the one that does not answer: asked no more.
    if (CORBA::is_nil(object) || object->_is_equivalent(current)) return user_interface::_nil();
    user_interface_var server = user_interface::_narrow(object.in());
    if (CORBA::is_nil(server) || server->_non_existent()) return user_interface::_nil();
    // _retn hands ownership of the reference to the caller; otherwise the _var would release it on
    // return.
    return server._retn();
  } catch (const CORBA::Exception&) {
    return user_interface::_nil();
  }
}

// Runs the steps in order (file, root context, resolve, narrow, liveness), and each step exits on
// failure, so a later step only ever sees a usable result.
user_interface_ptr connect_or_exit(const std::string& ns_name) {
  const std::string reference = reference_or_exit();
  CosNaming::NamingContext_var root = root_or_exit(reference);
  CORBA::Object_var object = resolve_or_exit(root.in(), ns_name);

  user_interface_var server;
  try {
    server = user_interface::_narrow(object.in());
  } catch (const CORBA::SystemException& e) {
    out("Can't narrow to user_interface! \n" + broker::describe(e) + "\n");
    fail(1);
  }
  if (CORBA::is_nil(server)) {
    err("The object bound to " + ns_name + " is no user_interface!\n");
    fail(1);
  }

  // Flushed explicitly because _non_existent is a remote call that may wait up to the call
  // timeout.
  out("Trying _non_existent()\n");
  std::fflush(stdout);
  bool gone = false;
  try {
    gone = server->_non_existent();
  } catch (const CORBA::SystemException& e) {
    out("Can't check if main server exist! \n" + broker::describe(e) + "\n");
    // A failed check is treated as a missing server, so it exits with status 10, not 1.
    gone = true;
  } catch (...) {
    out("Can't check if main server exist\n");
    gone = true;
  }
  if (gone) {
    out("Server is not active. Exitting...\n");
    fail(10);
  }
  return server._retn();
}
