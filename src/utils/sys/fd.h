// fd.h -- one owned file descriptor, closed once.
#pragma once

namespace sys {

// Owns one descriptor and closes it once: on reset, on destruction, or when
// another is assigned. Moves, never copies.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes the descriptor held, if any.
  void reset();
  // Gives the descriptor up without closing it.
  int release();

 private:
  int fd_ = -1;
};

}  // namespace sys
