// ns_root.cpp -- reading the root reference and narrowing it.
#include "ns_root.h"

#include "broker.h"

#include <fstream>

WordRead read_first_word(const std::string& path, std::string& word) {
  std::ifstream in(path);
  // An ifstream that cannot open the path tests false, whether the file is missing or unreadable.
  if (!in) return WordRead::cannot_open;
  word.clear();
  // >> skips leading whitespace and reads up to the next whitespace, so an empty or all-blank file
  // gives no_word, and the word's length has no cap.
  if (!(in >> word) || word.empty()) return WordRead::no_word;
  return WordRead::ok;
}

RootResult resolve_root(CORBA::ORB_ptr orb, const std::string& reference) {
  RootResult result;
  CORBA::Object_var object;
  try {
    object = orb->string_to_object(reference.c_str());
  } catch (const CORBA::SystemException& e) {
    result.step = RootStep::convert_system;
    result.exception = broker::describe(e);
    return result;
  } catch (...) {
    result.step = RootStep::convert_other;
    return result;
  }
  if (CORBA::is_nil(object)) {
    result.step = RootStep::convert_nil;
    return result;
  }
  try {
    result.context = CosNaming::NamingContext::_narrow(object.in());
  } catch (const CORBA::SystemException& e) {
    result.step = RootStep::narrow_system;
    result.exception = broker::describe(e);
    return result;
  } catch (...) {
    result.step = RootStep::narrow_other;
    return result;
  }
  // A reference that narrows to nil, such as one to an object of another interface, leaves context
  // nil and sets step to narrow_nil.
  if (CORBA::is_nil(result.context)) result.step = RootStep::narrow_nil;
  return result;
}
