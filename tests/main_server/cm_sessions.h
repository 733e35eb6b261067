// cm_sessions.h -- what a content manager says of its sessions, asked of it
// directly over its own protocol, and what its call log says of one title's
// sessions: for the checks that a failed copy left none of its own open.
#pragma once

#include "bed.h"
#include "cm_client.h"

#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace ms {

// One entry a session the content manager on host holds open, as entry
// gives it; none when it cannot be asked.
template <typename Entry>
std::optional<std::vector<std::string>> each_session(const std::string& host, Entry entry) {
  CmHandle* cm = nullptr;
  if (cmClientCreate(host.c_str(), &cm) != 0) return std::nullopt;
  std::optional<std::vector<std::string>> out;
  CMSessionList* list = nullptr;
  if (cmSessionList(cm, &list) == 0) {
    out.emplace();
    for (u_int k = 0; k < list->CMSessionList_len; ++k)
      out->push_back(entry(list->CMSessionList_val[k]));
    cmSessionListFree(list);
  }
  cmClientClose(cm);
  return out;
}

// The titles of the sessions the content manager on host holds open.
inline std::optional<std::vector<std::string>> open_sessions(const std::string& host) {
  return each_session(host, [](const SessionList& s) { return std::string(s.name); });
}

// The handles of the sessions the content manager on host holds open, as
// its call log writes them.
inline std::optional<std::vector<std::string>> open_handles(const std::string& host) {
  return each_session(host, [](const SessionList& s) {
    return bed::hex(s.handle, sizeof(CMSessionHandle));
  });
}

// The handles (as the call log writes them) of the sessions made on title
// by procedure (cm_session_create, cm_session_open), in the order of the log.
inline std::vector<std::string> sessions_made(const std::string& log, const std::string& title,
                                              const std::string& procedure) {
  std::vector<std::string> out;
  std::istringstream in(log);
  const std::string head = procedure + " name=\"" + title + "\" ";
  const std::string made = " -> status=0 handle=";
  for (std::string line; std::getline(in, line);) {
    const auto at = line.find(made);
    if (line.rfind(head, 0) != 0 || at == std::string::npos) continue;
    const auto h = at + made.size();
    out.push_back(line.substr(h, line.find(' ', h) - h));
  }
  return out;
}

// Those of the sessions created on title.
inline std::vector<std::string> created_sessions(const std::string& log, const std::string& title) {
  return sessions_made(log, title, "cm_session_create");
}

// Those of the sessions opened on title.
inline std::vector<std::string> opened_sessions(const std::string& log, const std::string& title) {
  return sessions_made(log, title, "cm_session_open");
}

// The statuses the content manager answered to the closes of that session.
inline std::vector<int> close_answers(const std::string& log, const std::string& handle) {
  std::vector<int> out;
  std::istringstream in(log);
  const std::string head = "cm_session_close handle=" + handle + " -> status=";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(head, 0) == 0) out.push_back(std::stoi(line.substr(head.size())));
  return out;
}

// The statuses the content manager answered to the aborts of that session.
inline std::vector<int> abort_answers(const std::string& log, const std::string& handle) {
  std::vector<int> out;
  std::istringstream in(log);
  const std::string head = "cm_session_abort handle=" + handle + " -> status=";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(head, 0) == 0) out.push_back(std::stoi(line.substr(head.size())));
  return out;
}

// A reader of the test's own on the content manager at host: a player that
// opens a title for reading (the flags a copy opens with) on a connection of
// its own, and closes it when the test says.
class Reader {
 public:
  explicit Reader(const std::string& host) { cmClientCreate(host.c_str(), &cm_); }
  ~Reader() { cmClientClose(cm_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  // The content manager's status of the open (0: open).
  int open(const std::string& title) {
    if (!cm_) return -1;
    CMOpenIn in{};
    in.name = const_cast<char*>(title.c_str());
    in.flag = 25;
    in.type = CMFILETYPE_1;
    in.speed = 1;
    in.terminateDate = {2147483647, 999999999};
    in.info = const_cast<char*>("");
    return cmOpen(cm_, &in, &opened_);
  }
  int close() { return cm_ ? cmClose(cm_, opened_.handle) : -1; }
  // Its session's handle, as the call log writes it, and its data port.
  std::string handle() const { return bed::hex(opened_.handle, sizeof(CMSessionHandle)); }
  unsigned port() const { return opened_.port; }

 private:
  CmHandle* cm_ = nullptr;
  CMOpenOut opened_{};
};

}  // namespace ms
