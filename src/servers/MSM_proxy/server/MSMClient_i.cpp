// MSMClient_i.cpp -- a user's own password change, through the administration
// servant's checks and file update.
#include "MSMClient_i.h"

#include "MSMAdmin_i.h"
#include "title.h"

MSMAdmin_i* MSMClient_i::admin = nullptr;

void MSMClient_i::passwd(const char* oldPasswd, const char* newPasswd) {
  title("passwd");
  admin->authorize(name.c_str(), oldPasswd);
  admin->changePasswd(name.c_str(), newPasswd);
}
