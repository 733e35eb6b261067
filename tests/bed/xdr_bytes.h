// xdr_bytes.h -- the protocol tests' XDR encodings as plain bytes: a record
// encoded or decoded through its rpcgen routine in memory, and the bytes of
// the expected encodings put together. Header only: the tests that include
// it link the protocol's library.
#pragma once

#include <rpc/rpc.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace bed {

using Bytes = std::vector<unsigned char>;

// value's encoding; a failed encode fails the test unless ok is given to
// take the outcome.
template <typename T>
Bytes encode(bool_t (*proc)(XDR*, T*), T* value, bool* ok = nullptr) {
  std::vector<char> buf(4096);
  XDR x;
  xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
  const bool done = proc(&x, value);
  if (ok) *ok = done;
  else EXPECT_TRUE(done);
  Bytes out(buf.begin(), buf.begin() + xdr_getpos(&x));
  xdr_destroy(&x);
  return out;
}

// Decodes bytes into value; how many bytes were read, -1 on failure. What
// decoding allocated is freed by the caller (or here on failure).
template <typename T>
int decode(bool_t (*proc)(XDR*, T*), Bytes bytes, T* value) {
  XDR x;
  xdrmem_create(&x, reinterpret_cast<char*>(bytes.data()), static_cast<u_int>(bytes.size()),
                XDR_DECODE);
  const bool ok = proc(&x, value);
  const int used = ok ? static_cast<int>(xdr_getpos(&x)) : -1;
  xdr_destroy(&x);
  if (!ok) xdr_free(reinterpret_cast<xdrproc_t>(proc), reinterpret_cast<char*>(value));
  return used;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A 32-bit number as XDR writes it: big-endian.
inline Bytes u32(unsigned v) {
  return {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
          static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}

}  // namespace bed
