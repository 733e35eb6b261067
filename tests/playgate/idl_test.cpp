// The gateway's interface definitions: scoped names and repository ids as
// clients know them, the constants and ordinals, and records whose bytes do
// not depend on how the file had to spell their types.
#include "MSM.hh"
#include "bed.h"

#include <gtest/gtest.h>
#include <omniORB4/cdrStream.h>

// The generated union assignment reads as uninitialised to the compiler.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(PlaygateIdl, RepositoryIdsHaveNoModule) {
  EXPECT_STREQ(Playgate::_PD_repoId, "IDL:Playgate:1.0");
  EXPECT_STREQ(MSMPlayer::_PD_repoId, "IDL:MSMPlayer:1.0");
  EXPECT_STREQ(MSMAdmin::_PD_repoId, "IDL:MSMAdmin:1.0");
  EXPECT_STREQ(MSMClient::_PD_repoId, "IDL:MSMClient:1.0");
  EXPECT_STREQ(Playgate::Reject::_PD_repoId, "IDL:Playgate/Reject:1.0");
}

TEST(PlaygateIdl, ConstantsAndOrdinals) {
  const struct {
    const char* name;
    long got, want;
  } rows[] = {
      {"N_SPEEDS", Playgate::N_SPEEDS, 16},
      {"MAX_INFO_LEN", Playgate::MAX_INFO_LEN, 128},
      {"PID_DEFAULT", Playgate::PID_DEFAULT, -1},
      {"player ACCESS_CONTROL", MSMPlayer::ACCESS_CONTROL, 4},
      {"player ACCESS_ALL", MSMPlayer::ACCESS_ALL, 7},
      {"admin ACCESS_ADMIN", MSMAdmin::ACCESS_ADMIN, 1},
      {"admin ACCESS_READ", MSMAdmin::ACCESS_READ, 2},
      {"admin ACCESS_ALL", MSMAdmin::ACCESS_ALL, 3},
      {"TIME_PLAYTHRU", Playgate::TIME_PLAYTHRU, 5},
      {"SPEED_FORWARD", Playgate::SPEED_FORWARD, 11},
      {"SPEED_SCENE_FORWARD", Playgate::SPEED_SCENE_FORWARD, 15},
      {"LOOKUP_EXCL", Playgate::LOOKUP_EXCL, 2},
      {"REJECT_BAD_TIME_ARG", Playgate::REJECT_BAD_TIME_ARG, 27},
      {"REJECT_TOC_CANT_MAP", Playgate::REJECT_TOC_CANT_MAP, 49},
      {"REJECT_UNKNOWN_USER", Playgate::REJECT_UNKNOWN_USER, 58},
      {"REJECT_BAD_FILE_OP", Playgate::REJECT_BAD_FILE_OP, 59},
      {"REJECT_ALREADY_EXISTS", Playgate::REJECT_ALREADY_EXISTS, 62},
      {"REJECT_UNKNOWN_STATUS", Playgate::REJECT_UNKNOWN_STATUS, 63},
      {"player ACCESSOP_REMOVE", MSMPlayer::ACCESSOP_REMOVE, 1},
      {"admin ACCESSOP_SET", MSMAdmin::ACCESSOP_SET, 2},
      {"PERSIST_PLAYCURDATE", MSMPlayer::PERSIST_PLAYCURDATE, 3},
      {"PLAYSTATE_PLAY", MSMPlayer::PLAYSTATE_PLAY, 2},
      {"ITEM_DEADAIR", MSMPlayer::ITEM_DEADAIR, 1},
      {"TITLE_PLAYTHRU", Playgate::TITLE_PLAYTHRU, 1},
  };
  for (const auto& row : rows) EXPECT_EQ(row.got, row.want) << row.name;
}

// The stream's bytes, and the bytes expected: native-order 32-bit units
// (the memory stream writes in the host's order), strings as CDR has them.
class Bytes {
 public:
  Bytes& u32(uint32_t v) {
    align(4);
    const char* p = reinterpret_cast<const char*>(&v);
    b_.append(p, 4);
    return *this;
  }
  Bytes& u16(uint16_t v) {
    align(2);
    const char* p = reinterpret_cast<const char*>(&v);
    b_.append(p, 2);
    return *this;
  }
  Bytes& text(const std::string& s) {
    u32(static_cast<uint32_t>(s.size() + 1));
    b_ += s;
    b_ += '\0';
    return *this;
  }
  const std::string& str() const { return b_; }

 private:
  void align(std::size_t n) {
    while (b_.size() % n) b_ += '\0';
  }
  std::string b_;
};

std::string bytes_of(cdrMemoryStream& s) {
  return std::string(static_cast<const char*>(s.bufPtr()), s.bufSize());
}

TEST(PlaygateIdl, RecordsTravelAsTheirFieldsInOrder) {
  bed::orb();  // string marshalling needs the ORB's code sets

  Playgate::TimeU minimal;
  minimal.consts(Playgate::TIME_MINTIME);
  Playgate::Time t{5, 7};
  Playgate::TimeU var;
  var.var(t);
  {
    MSMPlayer::Persistence p;
    p.type = MSMPlayer::PERSIST_PLAYCURDATE;
    p.terminateDate = var;
    cdrMemoryStream s(0, true);  // padding zeroed
    p >>= s;
    EXPECT_EQ(bytes_of(s), Bytes().u32(3).u32(0).u32(5).u32(7).str());
  }
  {
    cdrMemoryStream s(0, true);  // padding zeroed
    minimal >>= s;
    EXPECT_EQ(bytes_of(s), Bytes().u32(1).u32(4).str());
  }
  {
    Playgate::LongLong ll{-1, 4294967295u};
    cdrMemoryStream s(0, true);  // padding zeroed
    ll >>= s;
    EXPECT_EQ(bytes_of(s), Bytes().u32(0xFFFFFFFF).u32(0xFFFFFFFF).str());
  }
  {
    // A typedef'd sequence is still a count and its elements.
    MSMAdmin::AccessRightSeq rights;
    rights.length(2);
    rights[0].name = "ab";
    rights[0].access = MSMAdmin::ACCESS_ALL;
    rights[0].op = MSMAdmin::ACCESSOP_SET;
    rights[1].name = "";
    rights[1].access = -1;
    rights[1].op = MSMAdmin::ACCESSOP_ADD;
    cdrMemoryStream s(0, true);  // padding zeroed
    rights >>= s;
    EXPECT_EQ(bytes_of(s), Bytes()
                               .u32(2)
                               .text("ab").u16(3).u32(2)
                               .text("").u16(0xFFFF).u32(0)
                               .str());
  }
  {
    // An item whose member is spelt with its scope travels as the others.
    MSMPlayer::DeadAirItem dead;
    dead.itemDuration = var;
    dead.joinInDuration = minimal;
    MSMPlayer::Item item;
    item.deadAirItem(dead);
    cdrMemoryStream s(0, true);  // padding zeroed
    item >>= s;
    EXPECT_EQ(bytes_of(s), Bytes().u32(1).u32(0).u32(5).u32(7).u32(1).u32(4).str());
  }
}

}  // namespace
