// directory_manager_i.cpp -- the directory operations.
#include "directory_manager_i.h"

#include "movie_removal.h"
#include "names.h"
#include "state_files.h"
#include "trace.h"
#include "user_lookup.h"

#include <map>
#include <memory>

namespace {
using dir_failed = dir_operation_failed;
}  // namespace

// A leading slash first climbs to the root; then each non-empty segment descends through
// get_subdir with uid's rights, so "/a//b/" from anywhere walks root, a, b. An empty path gives
// start itself, and the first segment not found gives null.
directory* directory_manager_i::parse_path(directory* start, const std::string& path, int uid) {
  directory* at = start;
  if (!path.empty() && path[0] == '/')
    while (!at->is_root()) at = at->get_parent();
  std::size_t pos = 0;
  while (pos < path.size()) {
    const std::size_t slash = path.find('/', pos);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > pos) {
      at = at->get_subdir(path.substr(pos, end - pos), uid);
      if (!at) return nullptr;
    }
    // Past the last segment end is the path's size, so pos becomes size plus one and the loop
    // ends.
    pos = end + 1;
  }
  return at;
}

bool directory_manager_i::divide_basename(const std::string& path, std::string& base,
                                          bool& has_base, std::string& dir, bool& has_dir) {
  // Both flags are cleared first, so a false return leaves no stale flag set.
  has_base = has_dir = false;
  if (path.empty()) return false;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    base = path;
    has_base = true;
  } else if (slash + 1 == path.size()) {
    dir = path.substr(0, path.size() - 1);
    has_dir = true;
  } else {
    // The directory part keeps its slash, so "/x" gives "/", which parse_path reads as the root.
    dir = path.substr(0, slash + 1);
    base = path.substr(slash + 1);
    has_dir = has_base = true;
  }
  return true;
}

std::string directory_manager_i::absolute_path(const directory* d) {
  std::string text;
  // Each name is put in front while walking up to the root. The root adds nothing, so only the
  // root itself leaves the text empty, which becomes "/".
  for (; !d->is_root(); d = d->get_parent()) text = "/" + d->get_name() + text;
  return text.empty() ? "/" : text;
}

void directory_manager_i::save() { save_vfs_conf(st_); }

std::string directory_manager_i::current_path_held(context& c) {
  return absolute_path(c.current_dir);
}

char* directory_manager_i::get_current_path(const session_context& ctx) {
  trace("<<get_current_path>> called");
  // A read (a session's place aside): it goes on while a save is formatted.
  LockHold hold(st_.lock, LockHold::Reads::only);
  // The session is checked only once the hold is taken, as session_or_refuse requires.
  context& c = session_or_refuse<dir_failed>(st_, ctx);
  return CORBA::string_dup(current_path_held(c).c_str());
}

dir_contents* directory_manager_i::list_contents(const session_context& ctx) {
  trace("<<list_contents>> called");
  // A read (a session's place aside): it goes on while a save is formatted.
  LockHold hold(st_.lock, LockHold::Reads::only);
  context& c = session_or_refuse<no_contents>(st_, ctx);
  // The user file is read once for the whole listing; without it nothing is listed.
  const auto text = read_user_file(st_);
  if (!text) refuse<no_contents>(kNoUserFile);
  std::map<int, std::string> names;
  for (const auto& u : parse_users(*text)) names.emplace(u.uid, u.name);  // the first counts
  // A movie or subdirectory whose owner is missing from the user file refuses the whole listing.
  // The empty reason does not matter, since refuse<no_contents> throws without one.
  auto owner_name = [&](int uid) {
    auto it = names.find(uid);
    if (it == names.end()) refuse<no_contents>("");
    return it->second;
  };
  // The _var owns the reply until _retn, so a refusal thrown while filling it does not leak it.
  dir_contents_var out = new dir_contents;
  const directory* d = c.current_dir;
  out->movies.length(static_cast<CORBA::ULong>(d->movies().size()));
  CORBA::ULong k = 0;
  for (const auto& m : d->movies()) {
    common_data& cd = out->movies[k++];
    cd.name = m->get_movie_name().c_str();
    cd.permissions = m->get_access_rights();
    cd.owner = owner_name(m->get_owner_id()).c_str();
  }
  out->subdirs.length(static_cast<CORBA::ULong>(d->subdirs().size()));
  k = 0;
  for (const auto& s : d->subdirs()) {
    common_data& cd = out->subdirs[k++];
    cd.name = s->get_name().c_str();
    cd.permissions = s->get_access_rights();
    cd.owner = owner_name(s->get_owner_id()).c_str();
  }
  return out._retn();
}

CORBA::Short directory_manager_i::create_dir(const session_context& ctx, const char* path) {
  trace(std::string("<<create_dir>> ") + path + " called");
  return changed<dir_failed>(st_, [&]() -> CORBA::Short {
    // The hold lives inside the lambda, so the lock is let go as the lambda returns or throws,
    // before changed gets its result.
    LockHold hold(st_.lock);
    context& c = session_or_refuse<dir_failed>(st_, ctx);
    std::string base, dir;
    bool has_base = false, has_dir = false;
    // A path with no last name, such as "a/", is refused: there is nothing to create.
    if (!divide_basename(path, base, has_base, dir, has_dir) || !has_base)
      refuse<dir_failed>("Can't parse the path as requested by user");
    directory* parent = has_dir ? parse_path(c.current_dir, dir, c.user_id) : c.current_dir;
    if (!parent)
      refuse<dir_failed>("Either directory in path doesn't exist or you have no permission to get in");
    // An existing subdirectory is reported before the name is checked, so an existing bad name
    // reads as already existing.
    if (parent->get_subdir(base, c.user_id)) refuse<dir_failed>("Such subdirectory already exists!");
    if (auto problem = name_problem(base, NameKind::catalogue))
      refuse<dir_failed>(bad_name_reason("directory", *problem));
    const int rc = parent->create_subdir(base, c.user_id, kReadAccess);
    // 13 is the permission refusal. Any other nonzero code gets the generic message.
    if (rc == 13) refuse<dir_failed>("You have no permission to create directory here");
    if (rc != 0) refuse<dir_failed>("Operation failed for unknown reason. Sorry...");
    // Saved only after create_subdir succeeded; every refusal above throws before this line.
    save();
    return 0;
  });
}

CORBA::Short directory_manager_i::remove_dir(const session_context& ctx, const char* path,
                                             CORBA::Boolean brutal) {
  trace(std::string("<<remove_dir>> ") + path + (brutal ? " (brutal)" : "") + " called");
  return changed<dir_failed>(st_, [&]() -> CORBA::Short {
    LockHold hold(st_.lock);
    context& c = session_or_refuse<dir_failed>(st_, ctx);
    std::string base, dir;
    bool has_base = false, has_dir = false;
    if (!divide_basename(path, base, has_base, dir, has_dir) || !has_base)
      refuse<dir_failed>("Can't parse the path as requested by user");
    directory* parent = has_dir ? parse_path(c.current_dir, dir, c.user_id) : c.current_dir;
    if (!parent) refuse<dir_failed>("Can't change directory as requested by user");
    // taken receives the detached subtree; brutal chooses force_remove_subdir over remove_subdir.
    std::unique_ptr<directory> taken;
    const int rc = brutal ? parent->force_remove_subdir(base, c.user_id, taken)
                          : parent->remove_subdir(base, c.user_id, taken);
    if (rc == 2) refuse<dir_failed>("Subdirectory not found!");
    if (rc == 17) refuse<dir_failed>("Subdirectory not empty!");
    if (rc == 13) refuse<dir_failed>("You have no permission to remove it");
    if (rc != 0) refuse<dir_failed>("Unknown");
    // Sessions anywhere in the removed subtree end in its parent.
    st_.catalogue.sessions.invalidate_subtree(taken.get(), parent);
    // Must follow invalidate_subtree: after the move taken no longer holds the subtree, and
    // sessions would be left pointing into it.
    release_subtree(st_, std::move(taken));
    save();
    return 0;
  });
}

// current_dir changes only when the target is found, so a refused change leaves the session where
// it was. The trace line names get_current_path because the reply is that path.
std::string directory_manager_i::change_dir_held(context& c, const std::string& path) {
  directory* d = parse_path(c.current_dir, path, c.user_id);
  if (!d) refuse<dir_failed>("No such subdirectory or you have no permission to enter it");
  c.current_dir = d;
  trace("<<get_current_path>> called");
  return current_path_held(c);
}

char* directory_manager_i::change_dir(const session_context& ctx, const char* path) {
  trace(std::string("<<change_dir>> to ") + path + " called");
  // A read (a session's place aside): it goes on while a save is formatted.
  LockHold hold(st_.lock, LockHold::Reads::only);
  context& c = session_or_refuse<dir_failed>(st_, ctx);
  return CORBA::string_dup(change_dir_held(c, path).c_str());
}

CORBA::Short directory_manager_i::rename_dir(const session_context& ctx, const char* old_name,
                                             const char* new_name) {
  trace(std::string("<<rename_dir>> ") + old_name + " to " + new_name + " called");
  return changed<dir_failed>(st_, [&]() -> CORBA::Short {
    LockHold hold(st_.lock);
    context& c = session_or_refuse<dir_failed>(st_, ctx);
    // Only the new name is checked; old_name goes to rename_subdir as given, relative to the
    // current directory and not parsed as a path.
    if (auto problem = name_problem(new_name, NameKind::catalogue))
      refuse<dir_failed>(bad_name_reason("directory", *problem));
    const int rc = c.current_dir->rename_subdir(old_name, new_name, c.user_id);
    if (rc == 2) refuse<dir_failed>("Directory doesn't exist!");
    if (rc == 17) refuse<dir_failed>("Directory already exists");
    if (rc == 13) refuse<dir_failed>("You have no permission to rename directory");
    if (rc != 0) refuse<dir_failed>("Unknown (maybe wrong filename?)");
    save();
    return 0;
  });
}

CORBA::Short directory_manager_i::change_dir_owner(const session_context& ctx, const char* path,
                                                   const char* owner) {
  trace(std::string("<<change_dir_owner>>: directory ") + path + " ,owner " + owner + " called");
  return changed<dir_failed>(st_, [&]() -> CORBA::Short {
    LockHold hold(st_.lock);
    context& c = session_or_refuse<dir_failed>(st_, ctx);
    directory* d = parse_path(c.current_dir, path, c.user_id);
    if (!d) refuse<dir_failed>("No such subdirectory!");
    // The user file is read only after the path resolved, so a bad path is reported even when the
    // user file is missing.
    const auto text = read_user_file(st_);
    if (!text) refuse<dir_failed>(kNoUserFile);
    const auto user = find_user_by_name(*text, owner);
    if (!user) refuse<dir_failed>("Sorry, can't find this user in database");
    // set_owner_id is given the caller's uid, and 13 is the code turned into the refusal.
    if (d->set_owner_id(user->uid, c.user_id) == 13)
      refuse<dir_failed>("Only root can change the ownership of directories");
    save();
    return 0;
  });
}

CORBA::Short directory_manager_i::change_dir_mode(const session_context& ctx, const char* path,
                                                  CORBA::Long mode) {
  trace(std::string("<<change_dir_mode>>: directory ") + path + " called");
  return changed<dir_failed>(st_, [&]() -> CORBA::Short {
    LockHold hold(st_.lock);
    context& c = session_or_refuse<dir_failed>(st_, ctx);
    directory* d = parse_path(c.current_dir, path, c.user_id);
    if (!d) refuse<dir_failed>("No such subdirectory!");
    // As with the owner, 13 from set_access_rights is the code refused.
    if (d->set_access_rights(mode, c.user_id) == 13)
      refuse<dir_failed>("You have no right to change this directory permissions");
    save();
    return 0;
  });
}
