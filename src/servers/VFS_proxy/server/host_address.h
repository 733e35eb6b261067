// host_address.h -- the content manager's dotted IPv4 address, looked up once
// per client object, with the gateway's default when the lookup finds none.
#pragma once

#include <string>

// The environment variable that sets the default address, and its default.
constexpr const char* kDefaultAddressVariable = "FILEGATE_DEFAULT_ADDRESS";
constexpr const char* kBuiltInDefaultAddress = "127.0.0.1";

// The default address from the environment (or the built-in one); false
// when the variable holds no dotted IPv4 address.
bool default_address_from_environment(std::string& address);

// Sets the default for the lookups that follow; read by every thread.
void set_default_address(const std::string& address);
std::string default_address();

// The first IPv4 address of host in dotted form, or fallback when the
// lookup answers nothing.
std::string dotted_address_of(const std::string& host, const std::string& fallback);
