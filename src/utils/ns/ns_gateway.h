// ns_gateway.h -- the naming-service steps that every gateway process takes at
// start and at shut-down, each writing the gateways' messages and ending the
// process with status 1 when it fails.
#pragma once

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include "seconds_setting.h"

#include <string>
#include <vector>

// A gateway's first steps, before it reads its options: the stop signals
// blocked before the broker starts its threads (so that only the signal
// thread ever takes them), standard output written line by line, the broker
// started (which takes the -ORB options out of argv), the signal thread,
// under which a stop signal has its default effect until the names are bound,
// and the time-out of every call the gateway makes (kGatewayCallTimeout).
void gateway_start(int& argc, char** argv);

// omniORB's client call time-out of a gateway's outgoing calls: the naming
// service, and a latch's release.
inline constexpr SecondsSetting kGatewayCallTimeout{"GATEWAY_CALL_TIMEOUT",
                                                    std::chrono::seconds(30),
                                                    std::chrono::seconds(3600)};

// The usage text on standard error in one write, then the end with status.
[[noreturn]] void gateway_usage_exit(const std::string& usage, int status);

// What follows a gateway's usage when help is asked: the environment
// settings it reads (own_settings, lines of setting_line, then those every
// gateway reads) and how it is stopped (with_kill_object: the shut-down
// object named by -k).
std::string gateway_help_more(const std::string& own_settings, bool with_kill_object);

// Answers --help (and -h where h_is_help) or an unknown option among args,
// read with optstring, and ends the process; returns when neither is asked.
void gateway_usage_call(const std::vector<std::string>& args, const std::string& optstring,
                        bool h_is_help, const std::string& usage, const std::string& help_more);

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

// The orderly end once the stop trigger fired for cause (a signal's
// line first, broker::stop_line): the entry's name unbound (what and owner
// as gateway_unbind_or_exit takes them), then the kill object's name when
// there is one, then "\t\tServer exiting" and status 0.
[[noreturn]] void gateway_shut_down(int cause, CosNaming::NamingContext_ptr root,
                                    const CosNaming::Name& entry,
                                    const char* what, const char* owner,
                                    const CosNaming::Name* kill);
