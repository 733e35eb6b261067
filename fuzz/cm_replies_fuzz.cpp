// cm_replies_fuzz.cpp -- the content manager's replies decoded from any
// bytes (the first byte picks the reply type), and freed.
#include "cm_prot.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

template <typename T>
void decode(bool_t (*proc)(XDR*, T*), std::vector<char>& bytes) {
  T value;
  std::memset(&value, 0, sizeof value);
  XDR x;
  xdrmem_create(&x, bytes.data(), static_cast<u_int>(bytes.size()), XDR_DECODE);
  proc(&x, &value);  // a failed decode may hold what it read so far
  xdr_destroy(&x);
  xdr_free(reinterpret_cast<xdrproc_t>(proc), reinterpret_cast<char*>(&value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<char> bytes(data + 1, data + size);
  switch (data[0] % 10) {
    case 0: decode(xdr_CMOpenReturn, bytes); break;
    case 1: decode(xdr_CMCreateReturn, bytes); break;
    case 2: decode(xdr_CMSessionStatusReturn, bytes); break;
    case 3: decode(xdr_CMSessionListReturn, bytes); break;
    case 4: decode(xdr_CMSessionACLReturn, bytes); break;
    case 5: decode(xdr_CMTitleACLReturn, bytes); break;
    case 6: decode(xdr_CMContentListReturn, bytes); break;
    case 7: decode(xdr_CMTitleStatReturn, bytes); break;
    case 8: decode(xdr_CMStatReturn, bytes); break;
    default: decode(xdr_CMStatus, bytes); break;
  }
  return 0;
}
