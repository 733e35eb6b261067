// movie.cpp -- the movie's own access rules.
#include "movie.h"

int movie::set_owner_id(int owner, int caller) {
  if (caller != 0) return 13;
  owner_id_ = owner;
  return 0;
}

int movie::set_access_rights(int rights, int caller) {
  if (caller != 0 && caller != owner_id_) return 13;
  access_rights_ = rights;
  return 0;
}
