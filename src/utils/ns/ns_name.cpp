// ns_name.cpp -- the text syntax of names, bindPath and the name printer.
#include "ns_name.h"

#include "broker.h"
#include "trace.h"

#include <iostream>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

// No memory for the name, or for its pieces while the text is read: the
// message and status 1, without running static destructors under the
// broker's threads.
[[noreturn]] void out_of_memory(const char* message) {
  trace_err(message);
  broker::exit_process(1);
}

const char kNoName[] = "Insufficient memory!!";
const char kNoPieces[] = "Not enough memory for input parameters. Try to use a bit shorter names...";

using Component = std::pair<std::string, std::string>;

std::vector<Component> parse_name(const char* text) {
  std::vector<Component> components;
  std::string piece, id;
  bool escaped = false, in_kind = false;
  auto finish = [&] {
    if (in_kind)
      components.emplace_back(id, piece);
    else
      components.emplace_back(piece, std::string());
    piece.clear();
    id.clear();
    in_kind = false;
  };
  for (const char* p = text ? text : ""; *p; ++p) {
    const char c = *p;
    if (c == '/' && !escaped) {
      escaped = true;
      continue;
    }
    if (!escaped && c == '-') {
      // A later '-' in the same component replaces the id: the kind is what
      // follows the last one.
      id = piece;
      piece.clear();
      in_kind = true;
    } else if (!escaped && c == '.') {
      finish();
    } else {
      piece += c;
    }
    escaped = false;
  }
  finish();
  return components;
}

CosNaming::Name* make_name(const std::vector<Component>& components, size_t count) {
  CosNaming::Name* name = new CosNaming::Name;
  name->length(static_cast<CORBA::ULong>(count));
  for (size_t i = 0; i < count; ++i) {
    (*name)[i].id = CORBA::string_dup(components[i].first.c_str());
    (*name)[i].kind = CORBA::string_dup(components[i].second.c_str());
  }
  return name;
}

}  // namespace

CosNaming::Name_var createNSName(const char* text) {
  std::vector<Component> components;
  try {
    components = parse_name(text);
  } catch (const std::bad_alloc&) {
    out_of_memory(kNoPieces);
  }
  try {
    return make_name(components, components.size());
  } catch (const std::bad_alloc&) {
    out_of_memory(kNoName);
  }
}

void bindPath(CosNaming::NamingContext_ptr context, const CosNaming::Name& name,
              CORBA::Object_ptr object, int rebind) {
  try {
    if (rebind)
      context->rebind(name, object);
    else
      context->bind(name, object);
    return;
  } catch (const CosNaming::NamingContext::NotFound& missing) {
    const CORBA::ULong n = name.length();
    const CORBA::ULong r = missing.rest_of_name.length();
    // omniNames puts the missing component itself at the head of rest_of_name,
    // so the first prefix to create has n - r + 1 components.
    for (CORBA::ULong k = (r < n ? n - r + 1 : 1); k < n; ++k) {
      CosNaming::Name_var prefix;
      try {
        prefix = new CosNaming::Name;
        prefix->length(k);
        for (CORBA::ULong i = 0; i < k; ++i) prefix[i] = name[i];
      } catch (const std::bad_alloc&) {
        out_of_memory(kNoName);
      }
      try {
        CosNaming::NamingContext_var created = context->bind_new_context(prefix.in());
      } catch (const CosNaming::NamingContext::AlreadyBound&) {
        // Another server created the same context meanwhile.
      }
    }
    // The receiving context is new and empty, so bind serves for rebind too.
    context->bind(name, object);
  }
}

std::ostream& operator<<(std::ostream& os, const CosNaming::Name& name) {
  for (CORBA::ULong i = 0; i < name.length(); ++i) {
    os << "  [" << i << "].id='" << name[i].id.in() << "'\n";
    os << "  [" << i << "].kind='" << name[i].kind.in() << "'\n";
  }
  return os;
}

std::ostream& operator<<(std::ostream& os, const CosNaming::Name_var& name) {
  return os << name.in();
}
