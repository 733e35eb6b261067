// user_manager_i.cpp -- log-in and password change. The hashing takes tens
// of milliseconds, so it runs without the server lock.
#include "user_manager_i.h"

#include "atomic_file.h"
#include "passwd.h"
#include "trace.h"
#include "user_lookup.h"

#include <cerrno>

namespace {

std::string too_long_reason() {
  return "Password too long: " + std::to_string(passwd::max_password_bytes) +
         " bytes or more are refused";
}

// A log-in refused for its name or password: answered at its host's turn,
// its place held until then.
[[noreturn]] void refuse_at_turn(RefusalGate& gate, const std::string& host, int per_second,
                                 const std::string& reason) {
  gate.wait_turn(gate.enter(host), per_second);
  refuse<user_invalid>(reason);
}

LoginRoom login_room(const Config& c) {
  return {c.login_refusal_waiters, c.login_refusal_waiters_total, c.login_queue,
          c.login_queue_total};
}

}  // namespace

session_context user_manager_i::register_user(const char* user, const char* password) {
  // A guess of a name or a password is answered no faster than its host's
  // turn. Each log-in holds one of its host's places from the look to its
  // answer, so that one host never has more hashes running, or refusals
  // waiting, than its places; those beyond them wait their turn for one.
  // A log-in turned away (its queue full, or its wait over) is so before
  // its name or password is looked at, which says nothing of them. A
  // log-in let in gives its place back unpaced.
  const std::string host = broker::caller_host();
  LoginPlace place(st_.logins, host, login_room(st_.config),
                   std::chrono::seconds(st_.config.login_queue_wait));
  if (!place.held()) {
    st_.login_refusals.count_turned_away();
    throw CORBA::TRANSIENT(omni::TRANSIENT_POANoResource, CORBA::COMPLETED_NO);
  }
  RefusalGate& gate = st_.login_refusals;
  const int rate = st_.config.login_refusal_rate;
  // No lock yet: the user file is only ever replaced whole by a rename, and
  // the check must not hold up other clients.
  const auto text = read_user_file(st_);
  if (!text) refuse<user_invalid>(kNoUserFile);
  const auto record = find_user_by_name(*text, user);
  if (!record) refuse_at_turn(gate, host, rate, "Can't find data for this user!");
  if (passwd::too_long(password)) refuse_at_turn(gate, host, rate, too_long_reason());
  if (!passwd::verify(password, record->password, kNoPassword))
    refuse_at_turn(gate, host, rate, "User password incorrect");
  place.give_back();

  LockHold hold(st_.lock);
  // Bound to the host it logs in from: a number seen or guessed elsewhere
  // does not let anyone in.
  const SessionCall call = session_call(st_);
  context* c = st_.catalogue.sessions.create_context(st_.catalogue.root.get(), record->uid, call);
  if (!c) refuse<user_invalid>("Can't create context");
  // Its connection carries the new session, so the calls that follow on it
  // are let in even while the room of refusals stays full.
  st_.refusals.let_in(call.host, call.address);
  session_context out;
  out.session_id = static_cast<CORBA::Long>(c->number);
  trace("<<change_dir>> to " + record->home + " called");
  try {
    change_dir_held(*c, record->home);
  } catch (const dir_operation_failed&) {
    // A missing or closed home leaves the session in the root.
  }
  trace(std::string(" <<register_user>> ") + user + " called");
  return out;
}

CORBA::Short user_manager_i::change_passwd(const session_context& ctx, const char* user,
                                           const char* old_passwd, const char* new_passwd) {
  trace(std::string("<<change_passwd>> for user ") + user + " called");
  int caller = -1;
  {
    LockHold hold(st_.lock);
    caller = session_or_refuse<user_invalid>(st_, ctx).user_id;
  }
  if (passwd::too_long(new_passwd)) refuse<user_invalid>(too_long_reason());

  // One change at a time, so that two changes never lose one another.
  std::lock_guard<std::mutex> one_writer(st_.user_file_mutex);
  const auto text = read_user_file(st_);
  if (!text) refuse<user_invalid>(kNoUserFile);
  // The temporary file before the user is looked for: a leftover one (a
  // change that never ended) stops every change, whoever asks. Each refusal
  // below removes it again.
  atomic_file::Rewrite rewrite = user_file_rewrite(st_);
  if (!rewrite.created().ok()) refuse<user_invalid>("Can't open temporary file!");
  const auto record = find_user_by_name(*text, user);
  if (!record) refuse<user_invalid>("Sorry, can't find data for this user");
  if (caller != 0 && !passwd::verify(old_passwd, record->password, kNoPassword))
    refuse<user_invalid>("Sorry, old password does not match");
  const auto hash = passwd::make_hash(new_passwd);
  if (!hash) refuse<user_invalid>("Can't make a password hash");
  const auto changed = replace_password(*text, user, *hash);
  if (!changed) refuse<user_invalid>("Sorry, can't find data for this user");

  const auto r = rewrite.finish(*changed);
  if (!r.ok()) {
    trace("user_data_file: " + atomic_file::describe(r));
    refuse<user_invalid>("Can't replace password file");
  }
  return 0;
}
