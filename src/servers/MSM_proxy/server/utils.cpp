// utils.cpp -- the conversions of the gateway and their pure cores.
#include "utils.h"

#include "msm_time.h"

namespace conv {
namespace {

// The six symbolic times, by TimeConsts ordinal.
const MsmTime kReserved[6] = {MSMTIME_BADTIME, MSMTIME_CURRENT,  MSMTIME_ZERO,
                              MSMTIME_MAXTIME, MSMTIME_MINTIME, MSMTIME_PLAYTHRU};

}  // namespace

unsigned reject_ordinal(long long status) {
  if (status >= 0 && status <= 58) return static_cast<unsigned>(status);
  return Playgate::REJECT_UNKNOWN_STATUS;
}

// sec and nsec are only read for TIME_VAR, and consts only for TIME_CONSTS. The range test on
// consts comes before the table lookup, so e.g. consts 6 returns false instead of reading past
// kReserved.
bool pair_of(unsigned long kind, int32_t sec, int32_t nsec, unsigned long consts, MsmTime& out) {
  if (kind == Playgate::TIME_VAR) {
    out.sec = sec;
    out.nsec = nsec;
    return true;
  }
  if (kind != Playgate::TIME_CONSTS || consts > Playgate::TIME_PLAYTHRU) return false;
  out = kReserved[consts];
  return true;
}

// A TIME_VAR pair that equals a reserved pair, e.g. MSMTIME_ZERO's, comes back from msmTime2timeU
// as a constant, not as a variable time.
bool constant_of(const MsmTime& t, unsigned& consts) {
  for (unsigned k = 0; k < 6; ++k) {
    if (t.sec == kReserved[k].sec && t.nsec == kReserved[k].nsec) {
      consts = k;
      return true;
    }
  }
  return false;
}

// e.g. high -1 and low 0xFFFFFFFF give -1; high 0 and low 5 give 5.
int64_t join(int32_t high, uint32_t low) {
  // Shifting the bits as unsigned keeps a negative high word defined.
  const uint64_t bits = (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low;
  return static_cast<int64_t>(bits);
}

// The inverse of join: e.g. -1 splits to high -1 and low 0xFFFFFFFF, so the high word carries the
// sign.
void split(int64_t value, int32_t& high, uint32_t& low) {
  const uint64_t bits = static_cast<uint64_t>(value);
  high = static_cast<int32_t>(static_cast<uint32_t>(bits >> 32));
  low = static_cast<uint32_t>(bits);
}

unsigned speed_of(long long speed) {
  if (speed >= 0 && speed <= 15) return static_cast<unsigned>(speed);
  return Playgate::SPEED_FORWARD;
}

// Masking to the low byte means e.g. 256 reads as false and 257 as true.
bool flag_of(long long value) { return (static_cast<unsigned long long>(value) & 0xFF) != 0; }

// e.g. 65535 gives -1 and 32768 gives -32768.
int16_t short_of(long long value) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned long long>(value)));
}

int access_op_to_library(unsigned long op) { return op == MSMPlayer::ACCESSOP_ADD ? 0 : 1; }

unsigned access_op_of(long long op) {
  return op == 0 ? MSMPlayer::ACCESSOP_ADD : MSMPlayer::ACCESSOP_REMOVE;
}

unsigned item_type_of(long long type) {
  return type == 0 ? MSMPlayer::ITEM_TITLE : MSMPlayer::ITEM_DEADAIR;
}

unsigned play_state_of(long long state) {
  if (state == 0) return MSMPlayer::PLAYSTATE_STOP;
  if (state == 1) return MSMPlayer::PLAYSTATE_WAIT;
  return MSMPlayer::PLAYSTATE_PLAY;
}

// A kind the interface cannot name reads as the ordinary one.
unsigned title_type_of(long long type) {
  return type == 1 ? Playgate::TITLE_PLAYTHRU : Playgate::TITLE_NORMAL;
}

unsigned persistence_type_of(long long type) {
  if (type >= 0 && type <= 3) return static_cast<unsigned>(type);
  return MSMPlayer::PERSIST_NONE;
}

}  // namespace conv

Playgate::RejectType Utils::ret2Reject(MsmReturn status) {
  return static_cast<Playgate::RejectType>(conv::reject_ordinal(status));
}

// A null message from msmErrorMsg becomes the empty text, so Reject never gets a null reason.
void Utils::processStatus(_Playgate* server, MsmReturn status) {
  if (status == 0) return;
  const char* text = msmErrorMsg(server, status);
  reject(ret2Reject(status), text ? text : "");
}

// Reads only the union branch that the discriminator selects. Any other discriminator reaches
// pair_of with zeros and yields false.
bool Utils::timeU2msmTime(const Playgate::TimeU& time, MsmTime& out) {
  const unsigned long kind = static_cast<unsigned long>(time._d());
  if (kind == Playgate::TIME_VAR)
    return conv::pair_of(kind, time.var().sec, time.var().nsec, 0, out);
  if (kind == Playgate::TIME_CONSTS)
    return conv::pair_of(kind, 0, 0, static_cast<unsigned long>(time.consts()), out);
  return conv::pair_of(kind, 0, 0, 0, out);
}

MsmTime Utils::timeU2msmTime(const Playgate::TimeU& time) {
  MsmTime out{};
  // out stays zero-initialised until pair_of succeeds; on failure the call raises instead of
  // returning it.
  if (!timeU2msmTime(time, out)) reject(Playgate::REJECT_BAD_TIME_ARG, "BAD TIME ARG");
  return out;
}

Playgate::TimeU Utils::msmTime2timeU(const MsmTime& time) {
  // Sets the consts branch when the pair matches a reserved pair, else the var branch, so the
  // discriminator always follows the value.
  Playgate::TimeU out;
  unsigned consts = 0;
  if (conv::constant_of(time, consts)) {
    out.consts(static_cast<Playgate::TimeConsts>(consts));
  } else {
    Playgate::Time var;
    var.sec = time.sec;
    var.nsec = time.nsec;
    out.var(var);
  }
  return out;
}

int64_t Utils::LL2ll(const Playgate::LongLong& value) { return conv::join(value.high, value.low); }

Playgate::LongLong Utils::ll2LL(int64_t value) {
  int32_t high = 0;
  uint32_t low = 0;
  conv::split(value, high, low);
  Playgate::LongLong out;
  out.high = high;
  out.low = low;
  return out;
}

Playgate::Speed Utils::smcSpeed2speed(MsmSpeed speed) {
  return static_cast<Playgate::Speed>(conv::speed_of(speed));
}

// The enum's ordinal goes through the same rule, so a Speed above 15 reaches the library as normal
// forward speed.
MsmSpeed Utils::speed2smcSpeed(Playgate::Speed speed) {
  return static_cast<MsmSpeed>(conv::speed_of(static_cast<long long>(speed)));
}

void Utils::reject(Playgate::RejectType code, const std::string& reason) {
  throw Playgate::Reject(code, reason.c_str());
}
