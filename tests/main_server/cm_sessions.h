// cm_sessions.h -- what a content manager says of its sessions, asked of it
// directly over its own protocol, and what its call log says of one title's
// sessions: for the checks that a failed copy left none of its own open.
#pragma once

#include "bed.h"
#include "cm_client.h"

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace ms {

// The titles of the sessions the content manager on host holds open (one
// entry a session); none when it cannot be asked.
inline std::optional<std::vector<std::string>> open_sessions(const std::string& host) {
  CmHandle* cm = nullptr;
  if (cmClientCreate(host.c_str(), &cm) != 0) return std::nullopt;
  std::optional<std::vector<std::string>> out;
  CMSessionList* list = nullptr;
  if (cmSessionList(cm, &list) == 0) {
    out.emplace();
    for (u_int k = 0; k < list->CMSessionList_len; ++k)
      out->push_back(list->CMSessionList_val[k].name);
    cmSessionListFree(list);
  }
  cmClientClose(cm);
  return out;
}

// The handles of the sessions the content manager on host holds open, as
// its call log writes them; none when it cannot be asked.
inline std::optional<std::vector<std::string>> open_handles(const std::string& host) {
  CmHandle* cm = nullptr;
  if (cmClientCreate(host.c_str(), &cm) != 0) return std::nullopt;
  std::optional<std::vector<std::string>> out;
  CMSessionList* list = nullptr;
  if (cmSessionList(cm, &list) == 0) {
    out.emplace();
    for (u_int k = 0; k < list->CMSessionList_len; ++k)
      out->push_back(bed::hex(list->CMSessionList_val[k].handle, sizeof(CMSessionHandle)));
    cmSessionListFree(list);
  }
  cmClientClose(cm);
  return out;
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

}  // namespace ms
