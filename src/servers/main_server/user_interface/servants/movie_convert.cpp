// movie_convert.cpp -- broker records to plain values, and a client's time
// traced.
#include "movie_convert.h"

#include "calendar.h"
#include "trace.h"

namespace {

StreamSize size_from(const vfs_CMSize& s) {
  StreamSize out;
  // A variable size sets count and takes high and low, with low cast to uint32; any other
  // discriminator takes only the constant.
  if (s._d() == vfs_DISC_VAR) {
    out.count = true;
    out.high = s.var().high;
    out.low = static_cast<std::uint32_t>(s.var().low);
  } else {
    out.constant = static_cast<int>(s.constant());
  }
  return out;
}

}  // namespace

MovieDescription description_from(const MovieAttributes& a) {
  MovieDescription d;
  d.name = a.name.in();
  d.format = a.format.in();
  d.info = a.info.in();
  d.streams.reserve(a.bitstreams.length());
  // One StreamDescription per bitstream, kept in the broker's order, so streams.front() is the
  // first bitstream.
  for (CORBA::ULong k = 0; k < a.bitstreams.length(); ++k) {
    const Bitstream& b = a.bitstreams[k];
    StreamDescription s;
    s.info = b.info.in();
    s.speed = b.speed;
    s.rate = b.rate;
    s.spare_text = b.spareText.in();
    s.spare_value = b.spareValue;
    s.playsize = size_from(b.playsize);
    s.source_ip = b.sourceIP.in();
    s.source_port = b.sourcePort;
    d.streams.push_back(std::move(s));
  }
  return d;
}

req_time req_time_from(std::int64_t unix_seconds) {
  req_time t{};
  t.res_type = RTYPE_ABSOLUTE;
  sched::CalendarFields f;
  // When local_fields fails, every calendar field stays zero and res_type remains RTYPE_ABSOLUTE.
  if (!sched::local_fields(unix_seconds, f)) return t;
  t.year = static_cast<CORBA::Short>(f.year);
  t.month = static_cast<CORBA::Short>(f.month);
  t.day = static_cast<CORBA::Short>(f.day);
  t.hour = static_cast<CORBA::Short>(f.hour);
  t.minute = static_cast<CORBA::Short>(f.minute);
  t.second = static_cast<CORBA::Short>(f.second);
  return t;
}

void trace_time(const req_time& t) {
  // Writes seven lines: a heading, then one line per field from year down to second.
  trace("Time: ");
  trace("Year: " + std::to_string(t.year));
  trace("Month:" + std::to_string(t.month));
  trace("Day:" + std::to_string(t.day));
  trace("Hour:" + std::to_string(t.hour));
  trace("Minute:" + std::to_string(t.minute));
  trace("Second:" + std::to_string(t.second));
}
