// MSMClient_i.cpp -- a user's own password change: the old password checked
// and the new one set in the accounts, as the administration sets it.
#include "MSMClient_i.h"

#include "title.h"

void MSMClient_i::passwd(const char* oldPasswd, const char* newPasswd) {
  title("passwd");
  accounts.authorize(name, oldPasswd);
  accounts.changePasswd(name, newPasswd);
}
