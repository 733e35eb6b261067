// utils.h -- the gateway's stateless conversions between its interface types
// and the stream manager's records, and the turning of a failed library call
// into a Reject.
//
// Each rule has a pure core over plain numbers, so that tests can walk its
// whole domain (ordinals the broker would never deliver included); the
// members of Utils apply the cores to the interface types.
#pragma once

#include "MSM.hh"
#include "msm_client.h"
#include "msm_prot.h"

#include <cstdint>
#include <string>

namespace conv {

// Any status outside 0 to 58 (negative, the gateway's own 59 to 62, an RPC
// failure from 1000 up) is REJECT_UNKNOWN_STATUS (63).
unsigned reject_ordinal(long long status);

// The interface's time as the library's pair. kind and consts are the
// ordinals found in the union; false for a kind other than TIME_VAR (0) and
// TIME_CONSTS (1), or a constant above TIME_PLAYTHRU (5). A TIME_VAR pair
// passes unchanged and unchecked.
bool pair_of(unsigned long kind, int32_t sec, int32_t nsec, unsigned long consts, MsmTime& out);

// The library's pair as a symbolic time: true and the TimeConsts ordinal
// when it is one of the six reserved pairs (in table order), else false.
bool constant_of(const MsmTime& t, unsigned& consts);

// high x 2^32 + low, and back (high the floor of value / 2^32).
int64_t join(int32_t high, uint32_t low);
void split(int64_t value, int32_t& high, uint32_t& low);

// Speeds 0 to 15 map to themselves; any other number (taken as unsigned)
// to 11, normal forward speed.
unsigned speed_of(long long speed);

// Field rules of the records (library value on the left of "of").
bool flag_of(long long value);             // true when the low byte is not 0
int16_t short_of(long long value);         // the low 16 bits
int access_op_to_library(unsigned long op);    // ACCESSOP_ADD 0, any other 1
unsigned access_op_of(long long op);           // 0 ACCESSOP_ADD, any other ACCESSOP_REMOVE
unsigned item_type_of(long long type);         // 0 ITEM_TITLE, any other ITEM_DEADAIR
unsigned play_state_of(long long state);       // 0 STOP, 1 WAIT, any other PLAY
unsigned title_type_of(long long type);        // 1 TITLE_PLAYTHRU, any other TITLE_NORMAL
unsigned persistence_type_of(long long type);  // 0 to 3 unchanged, any other PERSIST_NONE

}  // namespace conv

class Utils {
 public:
  static Playgate::RejectType ret2Reject(MsmReturn status);
  // Nothing for 0; otherwise Reject {ret2Reject(status), msmErrorMsg(...)}.
  static void processStatus(_Playgate* server, MsmReturn status);
  // Reject {REJECT_BAD_TIME_ARG, "BAD TIME ARG"} for a value with no pair.
  static MsmTime timeU2msmTime(const Playgate::TimeU& time);
  // As timeU2msmTime, without raising: false for a value with no pair.
  static bool timeU2msmTime(const Playgate::TimeU& time, MsmTime& out);
  static Playgate::TimeU msmTime2timeU(const MsmTime& time);
  static int64_t LL2ll(const Playgate::LongLong& value);
  static Playgate::LongLong ll2LL(int64_t value);
  static Playgate::Speed smcSpeed2speed(MsmSpeed speed);
  static MsmSpeed speed2smcSpeed(Playgate::Speed speed);
  // Raises Reject with the code and text.
  [[noreturn]] static void reject(Playgate::RejectType code, const std::string& reason);
};
