// The content-manager protocol's encodings, byte for byte.
#include "cm_prot.h"
#include "xdr_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using bed::Bytes;
using bed::cat;
using bed::decode;
using bed::encode;
using bed::u32;

// Thirty bytes with zero bytes at the start, inside and at the end, and high bytes.
Bytes handle_bytes() {
  // i * 37 gives varied bytes (the cast keeps the low eight bits); the set bytes below place zeros
  // at both ends and inside, and high bytes.
  Bytes h(30);
  for (int i = 0; i < 30; ++i) h[i] = static_cast<unsigned char>(i * 37);
  h[0] = 0x00;
  h[1] = 0xFF;
  h[7] = 0x00;
  h[15] = 0x80;
  h[29] = 0x00;
  return h;
}

TEST(CmXdr, SessionHandleIsItsThirtyBytesAndTwoZeroBytes) {
  const Bytes h = handle_bytes();
  CMOpenOut out{};
  std::memcpy(out.handle, h.data(), 30);
  out.port = 0x0102F3F4;
  // The 30-byte handle is padded with two zero bytes to 32, then the port follows, 36 bytes in
  // all.
  const Bytes expected = cat({h, {0, 0}, {0x01, 0x02, 0xF3, 0xF4}});
  ASSERT_EQ(encode(xdr_CMOpenOut, &out), expected);
  EXPECT_EQ(expected.size(), 36u);

  CMCreateOut back{};
  // CMCreateOut decodes the bytes CMOpenOut encoded: the two share one layout.
  ASSERT_EQ(decode(xdr_CMCreateOut, expected, &back), 36);
  EXPECT_EQ(Bytes(back.handle, back.handle + 30), h);
  EXPECT_EQ(back.port, 0x0102F3F4u);
}

TEST(CmXdr, ScalarsTakeFourBytesAndHypersEight) {
  CMSize size = 4294967296LL;
  // A hyper is eight bytes, high word first: 4294967296 is 2^32, so only the low byte of the high
  // word is 1.
  EXPECT_EQ(encode(xdr_CMSize, &size), (Bytes{0, 0, 0, 1, 0, 0, 0, 0}));
  CMOffset offset = -2;
  // Negative values are two's complement over all eight bytes.
  EXPECT_EQ(encode(xdr_CMOffset, &offset), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));
  CMSpeedScale speed = -1;
  EXPECT_EQ(encode(xdr_CMSpeedScale, &speed), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  CMSpeedScale back = 0;
  // decode answers with the bytes consumed, here four.
  ASSERT_EQ(decode(xdr_CMSpeedScale, Bytes{0xFF, 0xFF, 0xFF, 0xFF}, &back), 4);
  EXPECT_EQ(back, -1);
  CMSize big = 0;
  ASSERT_EQ(decode(xdr_CMSize, Bytes{0, 0, 0, 1, 0, 0, 0, 0}, &big), 8);
  EXPECT_EQ(big, 4294967296LL);
}

TEST(CmXdr, EmptyListsAndStringsAreACountOfZero) {
  CMACL acl{};
  // An empty list or string is its zero count alone, with no padding.
  EXPECT_EQ(encode(xdr_CMACL, &acl), (Bytes{0, 0, 0, 0}));
  CMContentList titles{};
  EXPECT_EQ(encode(xdr_CMContentList, &titles), (Bytes{0, 0, 0, 0}));
  char empty[] = "";
  CMContent name = empty;
  EXPECT_EQ(encode(xdr_CMContent, &name), (Bytes{0, 0, 0, 0}));
  char five[] = "abcde";
  name = five;
  // Five bytes of text are followed by three zero bytes to reach a multiple of four.
  EXPECT_EQ(encode(xdr_CMContent, &name), (Bytes{0, 0, 0, 5, 'a', 'b', 'c', 'd', 'e', 0, 0, 0}));
}

TEST(CmXdr, ARefusalIsItsStatusAlone) {
  CMTitleStatReturn refused{};
  refused.status = CMSTATUS_TITLE_ALREADY_EXISTS;
  // A non-zero status selects the union arm with no body, so the reply is four bytes.
  EXPECT_EQ(encode(xdr_CMTitleStatReturn, &refused), (Bytes{0, 0, 0, 13}));

  // A refusal followed by bytes of the next message: only the status is read.
  CMStatReturn stat{};
  // Only the status is consumed; the four bytes after it are left for the next message.
  ASSERT_EQ(decode(xdr_CMStatReturn, Bytes{0, 0, 0, 6, 0xAA, 0xBB, 0xCC, 0xDD}, &stat), 4);
  EXPECT_EQ(stat.status, CMSTATUS_NO_SUCH_SESSION);
  CMOpenReturn open{};
  ASSERT_EQ(decode(xdr_CMOpenReturn, Bytes{0, 0, 0, 9}, &open), 4);
  EXPECT_EQ(open.status, CMSTATUS_TITLE_BUSY);
}

TEST(CmXdr, ServerStatusIsTwentyBytesAfterItsStatus) {
  const Bytes wire = {0, 0, 0, 0,                      // status 0
                      0, 0, 0x27, 0x10,                // totalBandwidth 10000
                      0, 0, 0x03, 0xE8,                // currentBandwidth 1000
                      0, 0, 0, 7,                      // statusValue
                      0, 0, 0, 1, 0, 0, 0, 5};         // freeSpace 2^32 + 5 units
  CMStatReturn r{};
  // Four bytes of status plus the 20 bytes of the body: three unsigned words and the eight-byte
  // freeSpace.
  ASSERT_EQ(decode(xdr_CMStatReturn, wire, &r), 24);
  EXPECT_EQ(r.status, CMSTATUS_SUCCESS);
  EXPECT_EQ(r.CMStatReturn_u.statOut.totalBandwidth, 10000u);
  EXPECT_EQ(r.CMStatReturn_u.statOut.currentBandwidth, 1000u);
  EXPECT_EQ(r.CMStatReturn_u.statOut.statusValue, 7u);
  EXPECT_EQ(r.CMStatReturn_u.statOut.freeSpace, 4294967301LL);
}

TEST(CmXdr, OpenRequestFieldsInWireOrder) {
  char name[] = "t";
  char info[] = "";
  CMOpenIn in{};
  in.name = name;
  in.flag = 25;
  // 4294967297 is 2^32 + 1, so each word of the hyper holds 1.
  in.offset = 4294967297LL;
  in.type = CMFILETYPE_2;
  in.speed = -1;
  // 2147483647 is 0x7FFFFFFF and 999999999 is 0x3B9AC9FF.
  in.terminateDate = {2147483647, 999999999};
  in.info = info;
  in.playsize = 0;
  const Bytes expected = {0, 0, 0, 1, 't', 0, 0, 0,             // name
                          0, 0, 0, 25,                          // flag
                          0, 0, 0, 1, 0, 0, 0, 1,               // offset
                          0, 0, 0, 2,                           // type
                          0xFF, 0xFF, 0xFF, 0xFF,               // speed
                          0x7F, 0xFF, 0xFF, 0xFF,               // terminateDate.sec
                          0x3B, 0x9A, 0xC9, 0xFF,               // terminateDate.nsec
                          0, 0, 0, 0,                           // info
                          0, 0, 0, 0, 0, 0, 0, 0};              // playsize
  EXPECT_EQ(encode(xdr_CMOpenIn, &in), expected);
}

TEST(CmXdr, CreateRequestFieldsInWireOrder) {
  char name[] = "ab";
  char format[] = "mpeg";
  char info[] = "x";
  CMCreateIn in{};
  in.name = name;
  in.flag = 64;
  in.type = CMFILETYPE_1;
  in.speed = 3;
  in.format = format;
  // rate is unsigned, so 0xFFFFFFFF goes out as four 0xFF bytes.
  in.rate = 0xFFFFFFFFu;
  in.createDate = {0, 0};
  in.terminateDate = {1, 2};
  in.info = info;
  // 2^32 again, as a hyper.
  in.playsize = 4294967296LL;
  const Bytes expected = {0, 0, 0, 2, 'a', 'b', 0, 0,           // name
                          0, 0, 0, 64,                          // flag
                          0, 0, 0, 1,                           // type
                          0, 0, 0, 3,                           // speed
                          0, 0, 0, 4, 'm', 'p', 'e', 'g',       // format
                          0xFF, 0xFF, 0xFF, 0xFF,               // rate
                          0, 0, 0, 0, 0, 0, 0, 0,               // createDate
                          0, 0, 0, 1, 0, 0, 0, 2,               // terminateDate
                          0, 0, 0, 1, 'x', 0, 0, 0,             // info
                          0, 0, 0, 1, 0, 0, 0, 0};              // playsize
  EXPECT_EQ(encode(xdr_CMCreateIn, &in), expected);
}

TEST(CmXdr, SessionListCarriesWholeHandles) {
  const Bytes h = handle_bytes();
  char name[] = "m";
  SessionList entry{};
  std::memcpy(entry.handle, h.data(), 30);
  entry.name = name;
  CMSessionList list{1, &entry};
  // The count 1, then the entry: its 30-byte handle padded to 32, then its name padded to four
  // bytes.
  const Bytes expected = cat({{0, 0, 0, 1}, h, {0, 0}, {0, 0, 0, 1, 'm', 0, 0, 0}});
  ASSERT_EQ(encode(xdr_CMSessionList, &list), expected);

  CMSessionList back{};
  ASSERT_EQ(decode(xdr_CMSessionList, expected, &back), static_cast<int>(expected.size()));
  ASSERT_EQ(back.CMSessionList_len, 1u);
  EXPECT_EQ(Bytes(back.CMSessionList_val[0].handle, back.CMSessionList_val[0].handle + 30), h);
  EXPECT_STREQ(back.CMSessionList_val[0].name, "m");
  // The decoded list and its name were allocated by decoding and are freed by the same XDR
  // routine.
  xdr_free(reinterpret_cast<xdrproc_t>(xdr_CMSessionList), reinterpret_cast<char*>(&back));
}

}  // namespace

namespace {


// Decodes a whole reply of type T and frees what it decoded: whether it was read.
template <typename T>
bool decodes(bool_t (*proc)(XDR*, T*), const Bytes& bytes) {
  // Starts zeroed, so xdr_free finds either decoded data or empty fields, whether or not the
  // decode got through.
  T value{};
  // decode answers a negative number when it fails.
  const bool ok = decode(proc, bytes, &value) >= 0;
  xdr_free(reinterpret_cast<xdrproc_t>(proc), reinterpret_cast<char*>(&value));
  return ok;
}

}  // namespace

// Every list and string of a reply has a maximum: a count past it is refused
// even when all its bytes are there, and a count of the maximum is read. The
// first case is the title list fuzzing found, which once reserved 4 GiB.
TEST(CmXdr, CountsPastTheirMaximumAreRefused) {
  // A status of 0 selects the arm that carries the list.
  const Bytes ok_status = u32(0);
  // A huge count with no element bytes behind it is refused.
  EXPECT_FALSE(decodes(xdr_CMContentListReturn, cat({ok_status, u32(0x1fffffff)})));

  struct {
    const char* what;
    Bytes before;          // the reply up to the count
    std::size_t element;   // bytes of one all-zero element (an empty string: 4)
    unsigned max;
    // A lambda per reply type, since decodes is a template over the type.
    bool (*read)(const Bytes&);
  } cases[] = {
      {"title list", ok_status, 4, CM_LIST_MAX,
       [](const Bytes& b) { return decodes(xdr_CMContentListReturn, b); }},
      {"title access list", ok_status, 12, CM_LIST_MAX,
       [](const Bytes& b) { return decodes(xdr_CMTitleACLReturn, b); }},
      {"session access list", ok_status, 12, CM_LIST_MAX,
       [](const Bytes& b) { return decodes(xdr_CMSessionACLReturn, b); }},
      {"session list", ok_status, 36, CM_LIST_MAX,
       [](const Bytes& b) { return decodes(xdr_CMSessionListReturn, b); }},
      {"title status", cat({ok_status, Bytes(4 + 8 + 8 + 4)}), 28, CM_LIST_MAX,
       [](const Bytes& b) { return decodes(xdr_CMTitleStatReturn, b); }},
      {"session status name", cat({ok_status, Bytes(4 + 8 + 4)}), 1, CM_TEXT_MAX,
       [](const Bytes& b) { return decodes(xdr_CMSessionStatusReturn, b); }},
  };
  for (const auto& c : cases) {
    // At the maximum the reply must decode; one past it must be refused.
    for (unsigned count : {c.max, c.max + 1}) {
      // A string's bytes are padded to four.
      const std::size_t body = (count * c.element + 3) / 4 * 4;
      // String bytes are filled with 'n' characters; other elements are all-zero fields.
      const Bytes reply = cat({c.before, u32(count), Bytes(body, c.element == 1 ? 'n' : 0)});
      // True only when the count is the maximum.
      EXPECT_EQ(c.read(reply), count == c.max) << c.what << " of " << count;
    }
  }
}
