// data_port.h -- the stand-in's data ports: a listener on the host's address
// per session that takes one TCP connection and moves a title's bytes over it.
#pragma once

#include "call_log.h"
#include "title_store.h"

#include <netinet/in.h>

namespace standin {

class SocketPlane : public DataPlane {
 public:
  struct Config {
    long long reset_create_after = -1;  // bytes; -1: never
    long long reset_open_after = -1;
    long long close_wait_ms = 10000;    // how long finish() waits for the writer's end
    uint32_t address = htonl(INADDR_LOOPBACK);  // network order: where the ports listen
    long long pause_open_after = -1;    // bytes an opened session sends before it waits
    long long pause_create_after = -1;  // bytes a created session reads before it stops
  };
  SocketPlane(Config config, CallLog& log) : config_(config), log_(log) {}

  std::unique_ptr<Channel> receive(const Handle& handle, const std::string& path) override;
  std::unique_ptr<Channel> send(const Handle& handle, const std::string& path,
                                int64_t offset) override;

 private:
  Config config_;
  CallLog& log_;
};

}  // namespace standin
