// refused_threads.h -- a test program that links refused_threads.cpp stands
// in for pthread_create: while refuse_threads is set, every thread creation
// in the program (std::thread included) fails with EAGAIN, as when the
// system has no room for one more.
#pragma once

#include <atomic>

extern std::atomic<bool> refuse_threads;
