// late_answer.h -- gateway calls that make something on their peer (a
// client object, a content manager's session), made so that an answer that
// comes after the call time-out is still received. The call runs in a
// thread of its own whose time-out is the longer KORU_LATE_ANSWER, while
// its caller waits the usual call time-out and then fails as a call that
// timed out. A late answer's value goes to the work the caller named for
// it (give the object back, owe the session's end), in that thread; a late
// refusal made nothing. The call is made on a reference of its own to its
// object, which carries the longer time-out: every other holder of the
// object keeps the call time-out. Remote calls: never with the server lock
// held.
#pragma once

#include <omniORB4/CORBA.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace late_answer {

// The caller's wait (the broker's call time-out, set at start) and the
// call's own.
struct Bounds {
  std::chrono::milliseconds call{10000};
  std::chrono::milliseconds late{120000};
};
void set_bounds(Bounds b);
Bounds bounds();

// What the broker raises when a call's time-out passed once its request
// was out.
[[noreturn]] void raise_timeout();

namespace detail {

// Runs job in a thread of its own; false when no thread could be started.
bool start(std::function<void()> job);
// A new reference to object whose calls wait the late bound (object
// itself when none can be made).
CORBA::Object_ptr late_reference(CORBA::Object_ptr object);
// A late call's end that nobody waits for: what it raised (a late refusal,
// or no answer at all within the late bound), written under what.
void written(const std::string& what, std::exception_ptr raised);

template <typename T>
struct Pending {
  std::mutex m;
  std::condition_variable cv;
  bool done = false, abandoned = false;
  std::optional<T> value;
  std::exception_ptr raised;
};

}  // namespace detail

// Makes call's value on target (an object of type Ref), waiting for it at
// most the call time-out. What call returns or raises in time is the
// caller's. Past that, the broker's time-out is raised (raise_timeout), and
// a value call returns later is handed to late, in call's thread; what it
// raises later is written under what. call and late own everything they
// use: the caller's frame may be gone by then. With no thread to run it,
// call runs in the caller's, on target.
template <typename T, typename Ref>
T made(const std::string& what, typename Ref::_ptr_type target,
       std::function<T(typename Ref::_ptr_type)> call, std::function<void(T)> late) {
  auto p = std::make_shared<detail::Pending<T>>();
  CORBA::Object_var object = detail::late_reference(target);
  const typename Ref::_var_type own = Ref::_unchecked_narrow(object.in());
  const bool started = detail::start([p, what, own, call, late] {
    std::optional<T> value;
    std::exception_ptr raised;
    try {
      value.emplace(call(own.in()));
    } catch (...) {
      raised = std::current_exception();
    }
    bool abandoned;
    {
      std::lock_guard<std::mutex> g(p->m);
      abandoned = p->abandoned;
      p->done = true;
      if (!abandoned) {
        p->value = std::move(value);
        p->raised = raised;
      }
    }
    p->cv.notify_all();
    if (!abandoned) return;
    if (value)
      late(std::move(*value));
    else
      detail::written(what, raised);
  });
  if (!started) return call(target);
  std::unique_lock<std::mutex> g(p->m);
  if (!p->cv.wait_for(g, bounds().call, [&] { return p->done; })) {
    p->abandoned = true;
    g.unlock();
    raise_timeout();
  }
  if (p->raised) std::rethrow_exception(p->raised);
  return std::move(*p->value);
}

}  // namespace late_answer
