// owed_closes_test.cpp -- what a failed copy left open on its target, ended
// before the deletion of what it wrote, and what a copy left open on its
// source, ended alone, against a video gateway that answers as each case
// says: a session is ended only when the content manager ended it or says
// it holds no such session, a client object is given back only when the
// gateway answered; anything else stays owed for the next try, and while a
// session of the copy's own stays open its title is not asked for. A kept
// handle is ended only where the content manager's status of it shows the
// copy's title, data port and direction and no running copy holds it;
// anything else, a status that can't be had included, leaves it open and
// owes it no more. Of the sessions on a failed copy's title whose handle it
// never had, only those writing the title are ended: a reader's stays, and
// the title waits for it.
#include "gateway_binding.h"
#include "remote_deletion.h"
#include "scripted_gateway.h"
#include "session_proof.h"
#include "target_closes.h"

#include <gtest/gtest.h>

namespace {

using Answer = ms::ScriptedGateway::Answer;

struct Case {
  const char* what;
  ms::ScriptedGateway::Script script;
  OwedCloses owed;  // a session handle kept, a client object, sessions on the title
  DeletionOutcome outcome;
  int aborts, deletions;
  OwedCloses left;  // of owed, what stays owed (client tokens compared by kind)
  bool held = false;   // a running copy holds the kept handle
  bool keeps = false;  // the closes of a copy's source: the file stays
  int closes = 0;      // the cmClose calls
};

// The handle the copy kept: the scripted list's second session.
vfs_CMSessionHandle kept_handle() {
  vfs_CMSessionHandle h{};
  h.handle[0] = 1;
  return h;
}

// The data port the copy was given with it: the port the scripted status
// shows for the second session.
constexpr std::uint32_t kKeptPort = 1001;

// A session the copy kept the handle of (port: the one it was given, 0
// when not known), and a client object it got.
OwedCloses handle_and_client(std::uint32_t port = kKeptPort) {
  OwedCloses o;
  o.closes.push_back(target_closes::session_close(kept_handle(), port));
  o.closes.push_back(Close{Close::client, "", 0});  // its reference filled in by the test
  return o;
}
OwedCloses only(Close::What what) {
  OwedCloses o = handle_and_client();
  o.closes.erase(o.closes.begin() + (what == Close::session ? 1 : 0));
  return o;
}
OwedCloses sessions_on_title() {
  OwedCloses o;
  o.open_sessions = true;
  return o;
}

// sessions: the titles the list shows, the kept handle on the second.
ms::ScriptedGateway::Script with(Answer list, Answer abort, Answer give_back, Answer del,
                                 std::vector<std::string> sessions = {"other", "m"},
                                 Answer close = Answer::fine()) {
  ms::ScriptedGateway::Script s;
  s.session_list = list;
  s.session_abort = abort;
  s.close_client = give_back;
  s.cm_delete = del;
  s.session_close = close;
  s.sessions = std::move(sessions);
  return s;
}

// The same, with what the status shows of each session: its flags (25
// reads, 88 writes) and its data ports where given.
ms::ScriptedGateway::Script shown(ms::ScriptedGateway::Script s, std::vector<std::int32_t> flags,
                                  std::vector<std::uint32_t> ports = {}) {
  s.flags = std::move(flags);
  s.ports = std::move(ports);
  return s;
}
ms::ScriptedGateway::Script status_broken(ms::ScriptedGateway::Script s) {
  s.session_stat = Answer::broken();
  return s;
}

std::vector<Close::What> kinds(const OwedCloses& o) {
  std::vector<Close::What> out;
  for (const Close& c : o.closes) out.push_back(c.what);
  return out;
}

TEST(OwedCloses, EachIsDoneOnlyWhenItsPeerSaidSo) {
  const Answer fine = Answer::fine(), refused = Answer::refused(1, "FAILED"),
               no_session = Answer::refused(vfs_CMSTATUS_NO_SUCH_SESSION, "NO SUCH SESSION"),
               busy = Answer::refused(vfs_CMSTATUS_TITLE_BUSY, "TITLE BUSY"),
               timeout = Answer::of(Answer::timeout),
               unreachable = Answer::of(Answer::unreachable),
               no_object = Answer::of(Answer::no_object);
  const DeletionOutcome done = DeletionOutcome::done, failed = DeletionOutcome::failed;
  const Case cases[] = {
      {"ended, given back, deleted", with(fine, fine, fine, fine), handle_and_client(), done, 1,
       1, {}},
      {"no such session is as good as ended", with(fine, no_session, fine, fine),
       handle_and_client(), done, 1, 1, {}},
      {"a refused abort stays owed, and the busy title waits", with(fine, refused, fine, fine),
       handle_and_client(), failed, 1, 0, only(Close::session)},
      {"an abort that times out stays owed", with(fine, timeout, fine, fine), handle_and_client(),
       failed, 1, 0, only(Close::session)},
      {"an abort whose gateway can't be reached stays owed", with(fine, unreachable, fine, fine),
       handle_and_client(), failed, 1, 0, only(Close::session)},
      {"a give-back that times out stays owed", with(fine, fine, timeout, fine),
       handle_and_client(), failed, 1, 1, only(Close::client)},
      {"a gateway without the object has it back", with(fine, fine, no_object, fine),
       handle_and_client(), done, 1, 1, {}},
      {"a gateway's refusal of the give-back is its answer", with(fine, fine, refused, fine),
       handle_and_client(), done, 1, 1, {}},
      {"the sessions on the title, and no other, are ended",
       with(fine, fine, fine, fine, {"other", "m"}), sessions_on_title(), done, 1, 1, {}},
      {"a list that fails keeps nothing from the title's deletion",
       with(Answer::broken(), fine, fine, fine, {"m"}), sessions_on_title(), done, 0, 1, {}},
      {"a title still busy once its sessions are ended", with(fine, fine, fine, busy, {"m"}),
       sessions_on_title(), failed, 1, 1, {}},
      {"a kept handle listed on another title is another session's",
       with(fine, fine, fine, fine, {"m", "n"}), handle_and_client(), done, 0, 1, {}},
      {"a kept handle not listed is done with", with(fine, fine, fine, fine, {"m"}),
       handle_and_client(), done, 0, 1, {}},
      {"a kept handle whose status can't be had is not proven the copy's: left, owed no more",
       status_broken(with(fine, fine, fine, fine)), handle_and_client(), done, 0, 1, {}},
      {"a list that fails asks nothing of a kept handle", with(Answer::broken(), fine, fine, fine),
       handle_and_client(), done, 1, 1, {}},
      {"a kept handle on the copy's title given another data port is another session's",
       shown(with(fine, fine, fine, fine), {88, 88}, {1000, 2001}), handle_and_client(), done, 0,
       1, {}},
      {"a kept handle on the copy's title reading it is not the failed copy's",
       shown(with(fine, fine, fine, fine), {88, 25}), handle_and_client(), done, 0, 1, {}},
      {"a kept handle whose data port was not noted is not proven the copy's",
       with(fine, fine, fine, fine), handle_and_client(0), done, 0, 1, {}},
      {"a session reading the title is left open, and the busy title waits for it",
       shown(with(fine, fine, fine, busy, {"m"}), {25}), sessions_on_title(), failed, 0, 1, {}},
      {"a session on the title without a status may be the copy's: asked again",
       status_broken(with(fine, fine, fine, busy, {"m"})), sessions_on_title(), failed, 0, 1,
       sessions_on_title()},
      {"a kept handle a running copy holds is its session now", with(fine, fine, fine, fine),
       handle_and_client(), done, 0, 1, {}, true},
      {"a source's session listed is closed, and the source stays",
       with(fine, fine, fine, fine), handle_and_client(), done, 0, 0, {}, false, true, 1},
      {"a source's refused close stays owed", with(fine, fine, fine, fine, {"other", "m"},
       Answer::refused(1, "FAILED")), handle_and_client(), failed, 0, 0, only(Close::session),
       false, true, 1},
      {"a source's close answered no such session is done",
       with(fine, fine, fine, fine, {"other", "m"}, no_session), handle_and_client(), done, 0, 0,
       {}, false, true, 1},
      {"a source's handle on another title is not closed", with(fine, fine, fine, fine, {"m", "n"}),
       handle_and_client(), done, 0, 0, {}, false, true, 0},
      {"a source's handle on its title given another data port is a player's, not closed",
       shown(with(fine, fine, fine, fine), {25, 25}, {1000, 2001}), handle_and_client(), done, 0,
       0, {}, false, true, 0},
      {"a source's handle shown writing is not the copy's read, not closed",
       shown(with(fine, fine, fine, fine), {25, 88}), handle_and_client(), done, 0, 0, {}, false,
       true, 0},
      {"a source's client object not taken back stays owed", with(fine, fine, timeout, fine),
       only(Close::client), failed, 0, 0, only(Close::client), false, true, 0},
  };
  ms::ScriptedGateway gate;
  auto gateway = std::make_shared<Gateway>(ServerKind::video, "",
                                           CORBA::Object::_duplicate(gate.reference()));
  VFS_proxy_var entry = VFS_proxy::_narrow(gate.reference());
  for (const Case& c : cases) {
    gate.set(ms::ScriptedGateway::Script{});
    Deletion d;
    d.kind = ServerKind::video;
    d.server = "V1";
    d.gateway = gateway;
    d.file = "m";
    d.keeps_file = c.keeps;
    d.before = c.owed;
    for (Close& owed : d.before.closes)
      if (owed.what == Close::client) {
        VFS_proxy_client_var copys = entry->create_client();
        owed.token = target_closes::reference_of(copys.in());
      }
    // Unless the case says otherwise, each session shows the direction the
    // kept one was opened in: a source's reads, a target's writes.
    ms::ScriptedGateway::Script script = c.script;
    if (script.flags.empty()) script.flags.assign(script.sessions.size(), c.keeps ? 25 : 88);
    gate.set(script);
    target_closes::HeldSession copys;
    if (c.held) copys.hold(d.reference, kept_handle());
    const int aborts = gate.calls.session_abort, deletions = gate.calls.cm_delete,
              closes = gate.calls.session_close;
    EXPECT_EQ(remove_on_server(d), c.outcome) << c.what;
    EXPECT_EQ(gate.calls.session_abort - aborts, c.aborts) << c.what;
    EXPECT_EQ(gate.calls.cm_delete - deletions, c.deletions) << c.what;
    EXPECT_EQ(gate.calls.session_close - closes, c.closes) << c.what;
    EXPECT_EQ(kinds(d.before), kinds(c.left)) << c.what;
    EXPECT_EQ(d.before.open_sessions, c.left.open_sessions) << c.what;
  }
}

// A status proves the session the copy's only where it shows all three of
// what the copy was given; it says which one differs.
TEST(SessionProof, AllOfTitlePortAndDirectionOrNothing) {
  using session_proof::Direction;
  const session_proof::Given read{"m", 4000, Direction::read}, write{"m", 4000, Direction::write};
  const struct {
    const char* what;
    session_proof::Shown shown;
    session_proof::Given given;
    std::string why;
  } cases[] = {
      {"a copy's read", {"m", 4000, 25}, read, ""},
      {"a copy's write", {"m", 4000, 88}, write, ""},
      {"a create's flag alone writes", {"m", 4000, 64}, write, ""},
      {"a player on the title, another port", {"m", 4001, 25}, read,
       "its status shows data port 4001, not the copy's 4000"},
      {"another title", {"n", 4000, 25}, read, "its status shows it on n"},
      {"a reader where the copy wrote", {"m", 4000, 25}, write,
       "its status shows it reading, not writing"},
      {"a writer where the copy read", {"m", 4000, 88}, read,
       "its status shows it writing, not reading"},
      {"no direction", {"m", 4000, 8}, read, "its status shows it neither reading nor writing"},
      {"a port not noted", {"m", 4000, 25}, {"m", 0, Direction::read},
       "the data port the copy was given is not known"},
  };
  for (const auto& c : cases) EXPECT_EQ(session_proof::not_the_copys(c.shown, c.given), c.why) << c.what;
  EXPECT_TRUE(session_proof::writes({"m", 1, 88}, "m"));
  EXPECT_FALSE(session_proof::writes({"m", 1, 25}, "m")) << "a player only reads";
  EXPECT_FALSE(session_proof::writes({"n", 1, 88}, "m"));
  EXPECT_EQ(session_proof::handle_text(std::string("\x48\x00\xff", 3)), "4800ff");
}

// What a create answered late may make is removed once it is seen, or
// once its late bound has passed: a "no such title" before then ends
// nothing, as the title may yet be made.
TEST(OwedCloses, ATitleACreateAnsweredLateMayMakeIsWaitedFor) {
  using namespace std::chrono_literals;
  const Answer fine = Answer::fine(),
               no_title = Answer::refused(vfs_CMSTATUS_BAD_TITLE_NAME, "BAD TITLE NAME");
  const struct {
    const char* what;
    Answer del;
    std::chrono::seconds bound_from_now;
    DeletionOutcome outcome;
  } cases[] = {
      {"not there before its bound stays owed", no_title, 600s, DeletionOutcome::failed},
      {"not there once its bound has passed is done", no_title, -1s, DeletionOutcome::done},
      {"seen and deleted is done", fine, 600s, DeletionOutcome::done},
  };
  ms::ScriptedGateway gate;
  auto gateway = std::make_shared<Gateway>(ServerKind::video, "",
                                           CORBA::Object::_duplicate(gate.reference()));
  for (const auto& c : cases) {
    gate.set(with(fine, fine, fine, c.del, {"m"}));
    Deletion d;
    d.kind = ServerKind::video;
    d.server = "V1";
    d.gateway = gateway;
    d.file = "m";
    d.before = sessions_on_title();
    d.before.unseen_until = std::chrono::steady_clock::now() + c.bound_from_now;
    const int deletions = gate.calls.cm_delete;
    EXPECT_EQ(remove_on_server(d), c.outcome) << c.what;
    EXPECT_EQ(gate.calls.cm_delete - deletions, 1) << c.what;
  }
}

}  // namespace
