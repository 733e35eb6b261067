// ns_name.h -- naming-service names written as text, and binding under them.
//
// Text form: '.' separates components, '-' separates a component's id from
// its kind, '/' makes the next character literal ('/.', '/-', '//'); a '/'
// before any other character, or at the end, is dropped.
#pragma once

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <iosfwd>

// A new name built from the text; every text is accepted. A null text reads
// as the empty text. Ends the process (status 1) when memory runs out.
CosNaming::Name_var createNSName(const char* text);

// Binds object under name in context (replacing an existing binding only
// when rebind is non-zero), creating missing intermediate contexts. Every
// failure reaches the caller as the naming service's or broker's exception.
void bindPath(CosNaming::NamingContext_ptr context, const CosNaming::Name& name,
              CORBA::Object_ptr object, int rebind = 0);

// Two lines per component: "  [i].id='...'" and "  [i].kind='...'".
std::ostream& operator<<(std::ostream& os, const CosNaming::Name& name);
std::ostream& operator<<(std::ostream& os, const CosNaming::Name_var& name);
