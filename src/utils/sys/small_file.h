// small_file.h -- reading the head of a small regular file (a configuration
// file, say) without ever waiting on a FIFO or a device.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <system_error>

namespace sys {

// At most limit bytes from the start of the file at path, and its mode.
// False when it cannot be opened or read (ec: the system's reason), or is
// no regular file (ec: Refusal::not_regular_file): a FIFO, a device or a
// directory is refused without waiting on it.
bool read_small_file(const std::string& path, std::size_t limit, std::string& text,
                     mode_t& mode, std::error_code& ec);

}  // namespace sys
