// cm_peer.cpp -- helpers for the client-library tests.
#include "cm_peer.h"

#include <unistd.h>

#include <cerrno>

namespace cmtest {

// The record's string fields point into this object's own name, format and info, so the object
// must stay in place for as long as a call uses get().
Create::Create(std::string title, std::string fmt, std::string text)
    : name(std::move(title)), format(std::move(fmt)), info(std::move(text)) {
  in.name = name.data();
  in.flag = 64 | 16;
  in.type = CMFILETYPE_1;
  in.speed = 1;
  in.format = format.data();
  in.rate = 1500000;
  in.createDate = CMTIME_CURRENT;
  in.terminateDate = CMTIME_MAXTIME;
  in.info = info.data();
  in.playsize = CMPLAYSIZE_DEFAULT;
}

// Fields not set here keep the zeros from in{}; info takes no parameter, so the record's info
// always points at an empty member string.
Open::Open(std::string title, CMOffset offset, CMFlags flag) : name(std::move(title)) {
  in.name = name.data();
  in.flag = flag;
  in.offset = offset;
  in.type = CMFILETYPE_1;
  in.speed = 1;
  in.terminateDate = CMTIME_MAXTIME;
  in.info = info.data();
  in.playsize = CMPLAYSIZE_DEFAULT;
}

// list describes a one-element array whose only element is entry, so it too relies on this object
// staying in place.
Acl::Acl(std::string who, CMAccess access, CMAccessOp op) : name(std::move(who)) {
  entry.name = name.data();
  entry.access = access;
  entry.operation = op;
  list.CMACL_len = 1;
  list.CMACL_val = &entry;
}

std::string hex(const char* handle) { return bed::hex(handle, CM_SESSION_HANDLELEN); }

int connect_data(unsigned port) { return bed::connect_now(static_cast<int>(port)); }

std::string read_all(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A read cut short by a signal is retried; end of stream and every other error both end the
    // loop and return whatever had arrived.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

std::string pattern(size_t size) {
  std::string out(size, '\0');
  // Byte i is (i * 131 + i / 256) mod 256: i = 1 gives 131, and i = 256 gives 33537 mod 256 = 1,
  // so each later block of 256 is offset by its block number.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + i / 256) & 0xFF);
  return out;
}

}  // namespace cmtest
