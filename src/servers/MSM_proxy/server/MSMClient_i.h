// MSMClient_i.h -- the identity of one logged-in user name, shared by every
// login of that name; clients pass its reference back to be recognised.
#pragma once

#include "MSM.hh"
#include "accounts.h"

#include <string>

class MSMClient_i {
 public:
  // accounts: where this user's password is checked and changed.
  MSMClient_i(const std::string& user, Accounts& accounts_in) : name(user), accounts(accounts_in) {}

  // Changes this user's password after checking the old one.
  void passwd(const char* oldPasswd, const char* newPasswd);

  bool superUser() const { return name == "root"; }
  bool operator==(const char* text) const { return text && name == text; }

  const std::string name;

 private:
  Accounts& accounts;
};

using MSMClientMSMClient_i = POA_MSMClient_tie<MSMClient_i>;
