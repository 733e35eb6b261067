// udp_listener.h -- the monitor's side of the notifier for end-to-end tests:
// datagrams collected on a loopback port, and the local calendar fields of a
// time as a client sends them.
#pragma once

#include "udp_monitor.h"
#include "uinterf.hh"

#include <ctime>
#include <string>

using bed::UdpListener;

inline std::string dgram(const std::string& subject, int code, const std::string& value) {
  return subject + "\n" + std::to_string(code) + "\n" + value + std::string(1, '\0');
}

inline req_time local(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return {RTYPE_ABSOLUTE,
          static_cast<CORBA::Short>(tm.tm_year + 1900),
          static_cast<CORBA::Short>(tm.tm_mon + 1),
          static_cast<CORBA::Short>(tm.tm_mday),
          static_cast<CORBA::Short>(tm.tm_hour),
          static_cast<CORBA::Short>(tm.tm_min),
          static_cast<CORBA::Short>(tm.tm_sec)};
}
