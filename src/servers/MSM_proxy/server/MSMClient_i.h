// MSMClient_i.h -- the identity of one logged-in user name, shared by every
// login of that name; clients pass its reference back to be recognised.
#pragma once

#include "MSM.hh"

#include <string>

class MSMAdmin_i;

class MSMClient_i {
 public:
  explicit MSMClient_i(const std::string& user) : name(user) {}

  // Changes this user's password after checking the old one.
  void passwd(const char* oldPasswd, const char* newPasswd);

  bool superUser() const { return name == "root"; }
  bool operator==(const char* text) const { return text && name == text; }

  // The one administration servant, set once the gateway has made it.
  static MSMAdmin_i* admin;

  const std::string name;
};

using MSMClientMSMClient_i = POA_MSMClient_tie<MSMClient_i>;
