// cm_peer.h -- helpers for tests of the client library against the stand-in:
// a handle that closes itself, request records, and the data-port peer.
#pragma once

#include "bed.h"
#include "cm_client.h"

#include <string>
#include <vector>

namespace cmtest {

// A client-library handle, closed when it goes.
struct Client {
  explicit Client(const std::string& host = "127.0.0.1") : status(cmClientCreate(host.c_str(), &cm)) {}
  ~Client() { cmClientClose(cm); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  CmHandle* cm = nullptr;
  int status;
};

// Request records whose strings live as long as the record.
struct Create {
  explicit Create(std::string title, std::string fmt = "mpeg", std::string text = "");
  CMCreateIn* get() { return &in; }
  std::string name, format, info;
  CMCreateIn in{};
};

struct Open {
  explicit Open(std::string title, CMOffset offset = 0, CMFlags flag = 25);
  CMOpenIn* get() { return &in; }
  std::string name, info;
  CMOpenIn in{};
};

// An access list of one entry.
struct Acl {
  Acl(std::string who, CMAccess access, CMAccessOp op = CMACCESSOP_ADD);
  std::string name;
  ACL entry{};
  CMACL list{};
};

std::string hex(const char* handle);  // the 30 bytes as the stand-in logs them

// The data-port side: a TCP connection to 127.0.0.1:port.
int connect_data(unsigned port);
using bed::send_all;
// Reads until the end of the connection or an error.
std::string read_all(int fd);
// Bytes with every value, zero included.
std::string pattern(size_t size);

}  // namespace cmtest
