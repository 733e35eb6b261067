// standin_arguments_fuzz.cpp -- the stand-in's dispatch decoding a call's
// arguments from any bytes (the first byte picks the procedure): a decode
// that fails frees what it decoded, one that succeeds is freed here.
#include "arguments.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const xdrproc_t decoder = standin::argument_decoder(data[0] % 16);
  if (!decoder) return 0;
  std::vector<char> bytes(data + 1, data + size);
  XDR x;
  xdrmem_create(&x, bytes.data(), static_cast<u_int>(bytes.size()), XDR_DECODE);
  standin::Arguments argument;
  if (standin::decode_arguments(&x, decoder, argument))
    xdr_free(decoder, reinterpret_cast<char*>(&argument));
  xdr_destroy(&x);
  return 0;
}
