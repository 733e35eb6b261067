// refused_threads.cpp -- the stand-in for pthread_create (see the header);
// found before the C library's by every caller in the program.
#include "refused_threads.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>

std::atomic<bool> refuse_threads{false};

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*start)(void*), void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (refuse_threads.load()) return EAGAIN;
  return next(thread, attr, start, arg);
}
