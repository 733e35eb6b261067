// ns_gateway.h -- the naming-service steps that every gateway process takes at
// start and at shut-down, each writing the gateways' messages and ending the
// process with status 1 when it fails.
#pragma once

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <string>

// The root reference text: the file's first word when from_file (-f), else
// reference_text (-i). bang_gap is what stands between the file name and
// the final "!" of the "Can't read reference" message.
std::string gateway_reference_or_exit(bool from_file, const std::string& reference_file,
                                      const std::string& reference_text,
                                      const char* bang_gap);

// The naming service's root context from its stringified reference.
CosNaming::NamingContext_ptr gateway_root_or_exit(const std::string& reference);

// bindPath with the gateways' failure messages. alternate_spelling selects
// the second wording of the invalid-name message; reference_note stands
// between its last words "Naming Service" and the final full stop.
void gateway_bind_or_exit(CosNaming::NamingContext_ptr root, const CosNaming::Name& name,
                          CORBA::Object_ptr object, int rebind,
                          bool alternate_spelling = false, const char* reference_note = "");

// Unbinds the name: on success writes an empty line and "Unbinding <what>
// from the Naming Service database succeded"; on failure writes "Can't unbind
// <owner>'s name from the Naming Service database" and exits 1.
void gateway_unbind_or_exit(CosNaming::NamingContext_ptr root, const CosNaming::Name& name,
                            const char* what, const char* owner);
