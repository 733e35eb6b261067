// late_answer.cpp -- the threads of calls whose answers may come late.
#include "late_answer.h"

#include "broker.h"
#include "copy_engine.h"
#include "detached.h"
#include "trace.h"


namespace late_answer {

namespace {

std::mutex bounds_mutex;
Bounds current;

CORBA::ULong milliseconds(std::chrono::milliseconds d) {
  return static_cast<CORBA::ULong>(d.count());
}

struct Job {
  std::function<void()> run;
};

void run_job(std::unique_ptr<Job> job) {
  // Counted with the copies: what a late answer made may go into the
  // state's owed work.
  WorkerCount counted;
  job->run();
}

// A time-out of the call itself: no answer came within its bound.
bool timed_out(const CORBA::SystemException& e) {
  return CORBA::TIMEOUT::_downcast(&e) != nullptr ||
         (CORBA::TRANSIENT::_downcast(&e) != nullptr &&
          e.minor() == omni::TRANSIENT_CallTimedout);
}

}  // namespace

void set_bounds(Bounds b) {
  std::lock_guard<std::mutex> g(bounds_mutex);
  current = b;
}

Bounds bounds() {
  std::lock_guard<std::mutex> g(bounds_mutex);
  return current;
}

void raise_timeout() {
  throw CORBA::TIMEOUT(omni::TIMEOUT_CallTimedOutOnClient, CORBA::COMPLETED_MAYBE);
}

namespace detail {

bool start(std::function<void()> job) {
  auto j = std::make_unique<Job>();
  j->run = std::move(job);
  return sys::start_detached(run_job, j);
}

CORBA::Object_ptr late_reference(CORBA::Object_ptr object) {
  // A reference made anew from the object's text is a reference of its
  // own, so its time-out is its own too (a duplicate would share it).
  try {
    CORBA::String_var text = broker::orb()->object_to_string(object);
    CORBA::Object_ptr own = broker::orb()->string_to_object(text.in());
    omniORB::setClientCallTimeout(own, milliseconds(bounds().late));
    return own;
  } catch (const CORBA::Exception&) {
    return CORBA::Object::_duplicate(object);
  }
}

void written(const std::string& what, std::exception_ptr raised) {
  try {
    if (raised) std::rethrow_exception(raised);
  } catch (const CORBA::SystemException& e) {
    if (timed_out(e)) {
      trace(what + ": no answer within " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(bounds().late).count()) +
            " s (KORU_LATE_ANSWER): what it may have made is not known");
      return;
    }
    trace(what + ": answered late, and made nothing (" + broker::describe(e) + ")");
  } catch (const CORBA::Exception& e) {
    trace(what + ": answered late, and made nothing (" + broker::describe(e) + ")");
  } catch (...) {
    trace(what + ": answered late, and made nothing");
  }
}

}  // namespace detail

}  // namespace late_answer
