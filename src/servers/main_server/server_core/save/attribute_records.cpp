// attribute_records.cpp -- size, stream and description records.
#include "attribute_records.h"

#include <charconv>

// "-1  -1" stands for a size with no count. Otherwise both words are written as signed 32-bit
// numbers two spaces apart, so high 0 with low 4294967295 is written as "0  -1". Eleven bytes hold
// the longest such number, "-2147483648".
void write_size(SaveWriter& w, const StreamSize& s) {
  if (!s.count) {
    w.line("-1  -1");
    return;
  }
  // Both words as signed 32-bit numbers, as the file has always had them.
  char buf[32];
  char* at = std::to_chars(buf, buf + 12, static_cast<std::int32_t>(s.high)).ptr;
  *at++ = ' ';
  *at++ = ' ';
  at = std::to_chars(at, buf + sizeof buf, static_cast<std::int32_t>(s.low)).ptr;
  w.line(std::string_view(buf, static_cast<std::size_t>(at - buf)));
}

// s is reset first, so "-1  -1" leaves the default constant. The cast of low back to unsigned
// turns "0  -1" into 4294967295 again.
bool read_size(SaveReader& r, StreamSize& s) {
  std::int32_t high = 0, low = 0;
  if (!r.pair(high, low, "a size \"HIGH  LOW\"")) return false;
  s = StreamSize{};
  if (high == -1 && low == -1) return true;  // the default constant
  s.count = true;
  s.high = high;
  s.low = static_cast<std::uint32_t>(low);
  return true;
}

// The fields must be written in exactly the order read_stream reads them.
void write_stream(SaveWriter& w, const StreamDescription& b) {
  SaveWriter::Deeper deeper(w);
  w.line(b.info);
  w.value(static_cast<long long>(b.speed));
  w.value(static_cast<long long>(b.rate));
  w.line(b.spare_text);
  w.value(static_cast<long long>(b.spare_value));
  write_size(w, b.playsize);
  w.line(b.source_ip);
  w.value(static_cast<long long>(b.source_port));
}

// Each number is range-checked as a long long before it is narrowed, so none of the casts below
// truncate. Text fields and the size go straight into b, so after a failure b holds whatever was
// read before the fault.
bool read_stream(SaveReader& r, StreamDescription& b) {
  long long speed = 0, rate = 0, spare = 0, port = 0;
  if (!r.text(b.info, "stream info") || !r.integer(speed, -32768, 32767, "stream speed") ||
      !r.integer(rate, 0, 4294967295LL, "stream rate") ||
      !r.text(b.spare_text, "stream spare text") ||
      !r.integer(spare, 0, 4294967295LL, "stream spare value") || !read_size(r, b.playsize) ||
      !r.text(b.source_ip, "stream source address") ||
      !r.integer(port, 0, 65535, "stream source port"))
    return false;
  b.speed = static_cast<std::int16_t>(speed);
  b.rate = static_cast<std::uint32_t>(rate);
  b.spare_value = static_cast<std::uint32_t>(spare);
  b.source_port = static_cast<std::uint16_t>(port);
  return true;
}

void write_description(SaveWriter& w, const MovieDescription& d) {
  SaveWriter::Deeper deeper(w);
  w.line(d.name);
  w.line(d.format);
  w.line(d.info);
  // Every stream is followed by an empty line; the reader's at_list_end skips such lines.
  w.open_list("bitstreams");
  for (const auto& b : d.streams) {
    write_stream(w, b);
    w.empty();
  }
  w.close_list();
}

// skip_line only requires that a line be present, not what it says. The streams are cleared before
// reading, so a fault leaves d holding the streams read before it.
bool read_description(SaveReader& r, MovieDescription& d) {
  if (!r.text(d.name, "description name") || !r.text(d.format, "description format") ||
      !r.text(d.info, "description info") || !r.skip_line("\"{ bitstreams\""))
    return false;
  d.streams.clear();
  while (!r.at_list_end()) {
    StreamDescription b;
    if (!read_stream(r, b)) return false;
    d.streams.push_back(std::move(b));
  }
  return !r.failed();
}
