// copy_transfer.cpp -- what the transfers of every direction share: the wait
// for a gateway's report on a start that may have been carried out late,
// and the check that the target holds the whole file.
#include "copy_job.h"

#include <chrono>

using namespace copy_steps;

namespace copy_life {

namespace {

// An upload's start without an answer, whose title is not seen: a content
// manager may make a title known only once its session is closed, so that
// tells nothing of a create its gateway carried out late.
void owe_late_create(Job& j, const std::string& what) {
  const auto late = std::chrono::duration_cast<std::chrono::seconds>(late_answer::bounds().late);
  fail(j, what + ": no " + j.target_name + " on " + j.target +
              " yet: the copy failed; what the start may make there is removed once seen, or "
              "after " + std::to_string(late.count()) + " s");
  owe_made_late(j);
}

}  // namespace

// After the gateways reported the end of the transfer: whether the target
// holds the whole file (see compare_sizes), traced when it does not or when
// its size could not be compared.
bool whole(Job& j, StoredSize target) {
  const SizeCheck check = compare_sizes(target, j.source_size, j.source_length);
  if (check == SizeCheck::whole) return true;
  const std::string source = j.source_size.kind == StoredSize::exact
                                 ? std::to_string(j.source_size.bytes) + " bytes"
                                 : std::to_string(j.source_length) + " MB";
  const std::string of_target = "The size of " + j.target_name + " on " + j.target;
  if (check == SizeCheck::unstated) {
    trace(of_target + " can't be stated (2 GiB or more), its source " + source +
          ": taken as whole, its transfer ended well");
    return true;
  }
  // An archive says only that it has no size that fits: of a source below
  // 2 GiB, that is an archive whose listing has no size columns and which
  // answers no SIZE (or a target larger than its source).
  if (check == SizeCheck::unknown)
    fail(j, of_target + " can't be asked: the copy failed");
  else if (target.kind == StoredSize::too_large)
    fail(j, of_target + " can't be stated: its archive gives none below 2 GiB, neither in its "
                "listing nor by SIZE; its source " + source + ": the copy failed");
  else
    fail(j, j.target_name + " on " + j.target + " holds " + std::to_string(target.bytes) +
                " bytes, its source " + source + ": the copy failed");
  return false;
}

// A create answered late may have made the target: it is this copy's (its
// server said it held nothing under the name), owed with the sessions on
// it, and its removal waits until it is seen or the late bound has passed.
void owe_made_late(Job& j) {
  j.wrote = true;
  j.owed.open_sessions = true;
  j.owed.unseen_until = std::chrono::steady_clock::now() + late_answer::bounds().late;
}

// The wait for the gateway's report on a transfer whose start call ended
// as start says, bounded (wait_bounded) by the growth of the target that
// look finds. A start whose answer was lost (its call time-out
// passed once the request was out) may well have been carried out by a slow
// gateway, which then reports through the latch. So the latch is given a
// slice first; without a report the gateway is asked whether the target is
// there (its calls are served one at a time, after the start). Once there,
// the transfer is waited for like a started one and what it wrote is this
// copy's. Only a plain "no such file" or "no such title" takes the start
// for refused, and only where the transfer would not hold its target open
// (held): of an upload's title, it tells nothing, and the copy fails with
// what it may have made owed (owe_late_create). Any other answer leaves the
// target maybe there: it is taken as this copy's and waited for all the
// same, and a failed copy removes it.
// Only these first questions write their failures; the growth watch's,
// asked at the looks' pace, write none. held: the transfer holds its target
// open once it is made (an upload's title), so that once the start is known
// to have been carried out (answered, or its target seen) the growth watch
// takes its looks as held_open says.
lock_manager_status await_report(Job& j, Start start, lock_manager_i* latch,
                                 CORBA::Object_ptr watched, const std::string& what,
                                 const TargetSeen& look, bool held) {
  const TargetSeen made = [&look, held] { return held ? held_open(look()) : look(); };
  if (start == Start::started) {
    j.wrote = true;
    return wait_bounded(latch, watched, j.limits, what, made);
  }
  trace(what + ": no answer to the start; the gateway may have gone on with it");
  for (int asked = 0;;) {
    lock_manager_status status = lm_failed;
    if (latch->wait_for(j.limits.slice, status)) {
      j.wrote = true;  // it did go on: its report came
      return status;
    }
    const TargetLook seen = look();
    if (!seen.failure.empty()) trace(seen.failure);
    const Written w = seen.written;
    if (w == Written::there) {
      trace(what + ": " + j.target_name + " is on " + j.target + ": waiting for its report");
      j.wrote = true;
      return wait_bounded(latch, watched, j.limits, what, made);
    }
    if (w == Written::absent && held) {
      owe_late_create(j, what);
      retire(latch);
      return lm_failed;
    }
    if (w == Written::absent) {
      fail(j, what + ": no " + j.target_name + " on " + j.target + ": not started");
      retire(latch);
      return lm_failed;
    }
    if (++asked >= j.limits.silent_probes) {
      trace(what + ": nothing known of " + j.target_name + " on " + j.target +
            ": waiting for its report while it grows");
      break;
    }
  }
  j.wrote = true;
  return wait_bounded(latch, watched, j.limits, what, look);
}

}  // namespace copy_life
