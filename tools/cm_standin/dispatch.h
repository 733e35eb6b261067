// dispatch.h -- the stand-in's fifteen procedures on the protocol's records:
// the --fail and --delay rules first, then the title store, then one line
// in the call log. No sockets: tests call it with records of their own.
#pragma once

#include "call_log.h"
#include "cm_prot.h"
#include "options.h"
#include "rules.h"
#include "title_store.h"

#include <functional>

namespace standin {

// Results are filled with heap memory of malloc, as xdr_free expects; the
// caller frees them with xdr_free of the result's type.
class Dispatcher {
 public:
  using Sleep = std::function<void(long long ms)>;
  Dispatcher(TitleStore& store, Rules& rules, CallLog& log, Sleep sleep)
      : store_(store), rules_(rules), log_(log), sleep_(std::move(sleep)) {}

  // Whether a call of proc with this credential flavour may go on: AUTH_SYS
  // for every procedure, any flavour for the null procedure (a ping, as
  // rpcinfo sends). A refusal is logged; an admitted call's line ends with
  // its flavour.
  bool admit(int proc, int flavor);
  // Milliseconds between the bytes of this call's reply (0: at once).
  long long trickle_for(int proc) { return rules_.trickle_for(proc); }
  // The line of a trickled reply: "NAME trickled=S of=T".
  void trickled(int proc, std::size_t sent, std::size_t total);

  void open(const CMOpenIn& in, CMOpenReturn& out);
  void create(const CMCreateIn& in, CMCreateReturn& out);
  void session_status(const char* handle, CMSessionStatusReturn& out);
  void session_list(CMSessionListReturn& out);
  void session_abort(const char* handle, CMStatus& out);
  void session_close(const char* handle, CMStatus& out);
  void session_acl_set(const CMSessionACLSet& in, CMStatus& out);
  void session_acl_get(const char* handle, CMSessionACLReturn& out);
  void title_acl_set(const CMTitleACLSet& in, CMStatus& out);
  void title_acl_get(const char* name, CMTitleACLReturn& out);
  void title_list(CMContentListReturn& out);
  void title_rename(const CMRenameIn& in, CMStatus& out);
  void title_delete(const char* name, CMStatus& out);
  void title_status(const char* name, CMTitleStatReturn& out);
  void status(CMStatReturn& out);

 private:
  // Applies the rules of proc: waits, and gives the status to answer instead
  // of the work (0: do the work).
  int refused(int proc);
  // Every procedure's course: the rules of proc, then work() when they let
  // it run, then the status in out and after the line's arrow; returns the
  // status (0: the work was done).
  int answer(Line& line, int proc, CMStatus& out, const std::function<int()>& work);
  void write(Line& line);

  TitleStore& store_;
  Rules& rules_;
  CallLog& log_;
  Sleep sleep_;
  int flavor_ = -1;  // of the call being served; -1: not known (no admit)
};

}  // namespace standin
