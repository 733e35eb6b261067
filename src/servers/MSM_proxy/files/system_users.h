// system_users.h -- the system user database, which says who may get an
// account or an access line of playgate.
#pragma once

#include <string>

namespace pgfiles {

// True when the system user database knows name.
bool system_user_known(const std::string& name);

}  // namespace pgfiles
