// ns_root.h -- reaching the naming service's root context from its
// stringified reference, given as text or as the first word of a file.
#pragma once

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <string>

enum class WordRead { ok, cannot_open, no_word };

// The first whitespace-delimited word of the file, whatever its length.
WordRead read_first_word(const std::string& path, std::string& word);

// Where turning a reference into the root context stopped.
enum class RootStep {
  ok,
  convert_system,  // string_to_object raised a system exception
  convert_other,   // string_to_object raised something else
  convert_nil,     // the reference is nil
  narrow_system,   // _narrow raised a system exception
  narrow_other,    // _narrow raised something else
  narrow_nil       // the object is no naming context
};

struct RootResult {
  RootStep step = RootStep::ok;
  CosNaming::NamingContext_var context;  // set when step is ok
  std::string exception;                 // the exception, for the messages
};

RootResult resolve_root(CORBA::ORB_ptr orb, const std::string& reference);
