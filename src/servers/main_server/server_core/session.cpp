// session.cpp -- session numbers from the kernel's random source.
#include "session.h"

#include "directory.h"
#include "passwd.h"

context* SessionTable::create_context(directory* start, int uid) {
  for (;;) {
    auto r = passwd::random_u32();
    if (!r) return nullptr;
    const std::uint32_t number = *r & 0x7fffffffu;
    if (number == 0 || sessions_.count(number)) continue;
    context& c = sessions_[number];
    c.number = number;
    c.current_dir = start;
    c.user_id = uid;
    return &c;
  }
}

context* SessionTable::check_context(long number) {
  if (number <= 0 || number > 0x7fffffffL) return nullptr;
  auto it = sessions_.find(static_cast<std::uint32_t>(number));
  return it == sessions_.end() ? nullptr : &it->second;
}

void SessionTable::invalidate_subtree(const directory* top, directory* to) {
  for (auto& entry : sessions_)
    if (entry.second.current_dir && entry.second.current_dir->within(top))
      entry.second.current_dir = to;
}
