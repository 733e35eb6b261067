// settings_table.cpp -- the table of koru_server's settings and their one
// reading.
#include "settings_table.h"

#include "message_limit.h"

#include <algorithm>


namespace {

// Read in this order by read_settings. Each row gives the variable's name, how its value is read,
// the value when unset, the least and most value taken, a suffix, the Settings member it fills, a
// row for the documentation's table and a line for settings_usage. Text rows carry zero bounds
// that are never looked at, since read_one returns before any number is read.
const std::vector<Setting> kSettings = {
    {"VFS_HOME", Reading::text, 0, 0, 0, "", &Settings::vfs_home,
     "| `koru_server` | `VFS_HOME` | directory of `main_server.conf`, `filegate_save.conf` "
     "(with its `.old` copy and its `.journal` of remote work), `user_data_file` and "
     "`user_data_file.temp`, and of `koru_server.lock`; opened once at start, and the "
     "running server holds the directory itself and that file locked and reaches every "
     "file through the directory it opened (one server per home; a start that cannot take "
     "the lock, because another server holds it, the name is a link, a directory or a "
     "second name of another file, or the home is missing or the file cannot be made in "
     "it, exits 1) | the working directory | any directory |",
     "the home: main_server.conf, user_data_file, the save file [def: .]"},
    {"NS_IOR_FILE", Reading::text, 0, 0, 0, "", &Settings::ns_ior_file,
     "| `koru_server`, `koru_client` | `NS_IOR_FILE` | file whose first word is the naming "
     "service's root reference | `./NS.ior` (said on start-up) | any path (unreadable or "
     "no reference: exit 1) |",
     "file holding the naming service's root reference [def: ./NS.ior]"},
    {"KORU_MESSAGE_LIMIT", Reading::bytes, broker::kDefaultMessageLimit,
     broker::kLeastMessageLimit, broker::kMostMessageLimit, "bytes", &Settings::message_limit,
     "| all five, and the tools that use the broker | `KORU_MESSAGE_LIMIT` | the largest "
     "message (a request or a reply, as a whole) the program sends or takes, in place of "
     "omniORB's 2 MiB; see [how large a catalogue](operating.md#how-large-a-catalogue) | "
     "67108864 bytes (64 MiB) | a whole "
     "number of bytes 65536-1073741824 (else a warning on standard error, 67108864; "
     "`koru_server`'s start stops) |",
     "largest message sent or taken, in bytes [def: 67108864]"},
    {"KORU_CALL_TIMEOUT", Reading::duration, 10, 1, 3600, "s", &Settings::call_timeout,
     "| `koru_server` | `KORU_CALL_TIMEOUT` | omniORB's time-out of every outgoing call "
     "(naming service, gateways); latch waits have none | 10 s | a duration 1 s to 1 h "
     "(else the start stops) |",
     "time a call to a gateway or the naming service may take [def: 10s]"},
    {"KORU_LATE_ANSWER", Reading::duration, 120, 1, 3600, "s", &Settings::late_answer,
     "| `koru_server` | `KORU_LATE_ANSWER` | how long a `create_client` or a source's "
     "`cmOpen` that got no answer within `KORU_CALL_TIMEOUT` is still waited for, in a "
     "thread of its own, so that what its late answer made is given back or ended; the "
     "copy does not wait for it. Also how long the removal of what a create answered late "
     "(`cmCreate`, `cmCreate_in`) may have made waits for its title: a \"no such title\" "
     "before then leaves it owed | 120 s | a duration 1 s to 1 h (else the start stops) |",
     "time a call answered late is still waited for [def: 120s]"},
    {"KORU_STOP_LIMIT", Reading::duration, 10, 0, 3600, "s", &Settings::stop_limit,
     "| `koru_server` | `KORU_STOP_LIMIT` | how long an orderly stop waits for a save in "
     "progress (the server lock), and then for the remote deletions under way, before it "
     "exits (the next start finishes the rest) | 10 s | a duration 0 to 1 h (else the "
     "start stops) |",
     "time a stop waits for a save and deletions under way [def: 10s]"},
    {"KORU_UDP_HOST", Reading::text, 0, 0, 0, "", &Settings::udp_host,
     "| `koru_server` | `KORU_UDP_HOST` | where the monitor's datagrams go, with "
     "`KORU_UDP_PORT`; a host that cannot be resolved is looked up again every two loop "
     "periods (a minute) until found, and nothing is sent meanwhile | unset: nothing is "
     "sent | a host name or address with an IPv4 address |",
     "host of the UDP notifier's datagrams [def: none, no datagrams]"},
    {"KORU_UDP_PORT", Reading::port, 0, 1, 65535, "", &Settings::udp_port,
     "| `koru_server` | `KORU_UDP_PORT` | the port of the monitor's datagrams, on "
     "`KORU_UDP_HOST` | unset: nothing is sent | port 1-65535 (else the start stops) |",
     "its port, 1-65535"},
    {"KORU_DELETION_RETRIES", Reading::count, 6, 0, 20, "", &Settings::deletion_retries,
     "| `koru_server` | `KORU_DELETION_RETRIES` | how many times a remote deletion that "
     "its server did not take is tried again while the server runs; after the last it "
     "stays owed for the next start | 6 | a whole number 0-20 (else the start stops) |",
     "times owed remote work is tried again while running, 0-20 [def: 6]"},
    {"KORU_DELETION_PAUSE", Reading::duration, 30, 1, 3600, "s", &Settings::deletion_pause,
     "| `koru_server` | `KORU_DELETION_PAUSE` | the pause before a failed deletion's first "
     "retry; each further pause is twice the one before, at most an hour | 30 s | a "
     "duration 1 s to 1 h (else the start stops) |",
     "time before the first of those tries [def: 30s]"},
    {"KORU_LOOP_PERIOD", Reading::duration, 30, 1, 30, "s", &Settings::loop_period,
     "| `koru_server` | `KORU_LOOP_PERIOD` | period of the scheduler and of the "
     "lock-expiry loop; before each scheduler pass the gateways not fully bound (a loaded "
     "server's gateway that did not answer at the start, a video gateway whose address is "
     "not known) are asked again, each question within `KORU_CALL_TIMEOUT` | 30 s | a "
     "duration 1 s to 30 s (else the start stops) |",
     "time between scheduler and lock-expiry passes, 1s-30s [def: 30s]"},
    {"KORU_COPY_LIMIT", Reading::duration, 0, 0, 99999999, "s", &Settings::copy_limit,
     "| `koru_server` | `KORU_COPY_LIMIT` | overall limit on a copy's wait for its "
     "transfer to end; past it the copy fails | none | a duration 0 (none) to 99,999,999 s "
     "(else the start stops) |",
     "time a copy may take in all [def: 0, no limit]"},
    {"KORU_COPY_STALL", Reading::duration, 600, 1, 99999999, "s", &Settings::copy_stall,
     "| `koru_server` | `KORU_COPY_STALL` | how long a copy waits for its transfer's end "
     "while no report has come and its target shows no growth (its size looked at every "
     "tenth of this, 2 s to 30 s apart; a look that gets no size tells nothing, and a size "
     "too large for its archive to state is taken as growing); then the copy fails and "
     "removes what it wrote. Also how long a title whose transfer has ended is asked again "
     "while its answers tell no size (at the same pace) | 600 s (10 minutes) | a duration "
     "1 s to 99,999,999 s (else the start stops) |",
     "time a copy may show no progress [def: 600s]"},
    {"KORU_SAVE_WAIT", Reading::duration, 10, 0, 3600, "s", &Settings::save_wait,
     "| `koru_server` | `KORU_SAVE_WAIT` | how long a change waits for a save that holds "
     "it to land, trying a failed save again every second, before it is answered with its "
     "operation's exception and the reason (the change is kept and saved later); failed "
     "saves are also tried again every `KORU_LOOP_PERIOD` by a thread of their own | 10 s "
     "| a duration 0 to 1 h (else the start stops) |",
     "time a change waits for its save to land [def: 10s]"},
    {"KORU_TEST_SAVE_DELAY", Reading::duration, 0, 0, 60, "s", &Settings::test_save_delay,
     "| `koru_server` | `KORU_TEST_SAVE_DELAY` | for tests only: how long each save waits "
     "before it puts its file in place (outside the server lock), so that a test can stop "
     "the server while a save is on its way to disk | 0 | a duration 0 to 1 m (else the "
     "start stops) |"},
};

// Each entry gives the key, its kind, then one Config member pointer among an int, a float and a
// pr_type, which must be the one set_key uses for that kind (int for integer, duration and the
// positive kinds, float for real, pr_type for before and after), a suffix and a row for the
// documentation's table.
const std::vector<ConfKey> kConfKeys = {
    {"lock_interval", ConfKind::duration, &Config::lock_interval, nullptr, nullptr, "s",
     "| `koru_server` | `main_server.conf`: `lock_interval` | how long before its play "
     "time a request's copy is locked | 300 s | a whole number (32 bits) of seconds, or "
     "one with `s`, `m` or `h` |"},
    {"request_timeout", ConfKind::duration, &Config::request_timeout, nullptr, nullptr, "s",
     "| `koru_server` | `main_server.conf`: `request_timeout` | how long after its play "
     "time a request expires | 600 s | a whole number of seconds, or one with `s`, `m` or "
     "`h` |"},
    {"time_function_type", ConfKind::before, nullptr, nullptr, &Config::tw_function, "",
     "| `koru_server` | `main_server.conf`: `time_function_type` | a request's time weight "
     "before its play time | `GAP` | `GAP`, `LINEAR`, `ARCTG` |"},
    {"post_request_function", ConfKind::after, nullptr, nullptr, &Config::pr_function, "",
     "| `koru_server` | `main_server.conf`: `post_request_function` | the time weight "
     "after it | `ARCTG` | `IMMEDIATE`, `LINEAR`, `ARCTG` |"},
    {"gap_height", ConfKind::real, nullptr, &Config::gap_height, nullptr, "",
     "| `koru_server` | `main_server.conf`: `gap_height` | the height of the `GAP` "
     "weight's shape | 0.7 | a finite decimal number (point, not comma) |"},
    {"gap_position", ConfKind::real, nullptr, &Config::gap_position, nullptr, "",
     "| `koru_server` | `main_server.conf`: `gap_position` | the position of the `GAP` "
     "weight's shape | 0.75 | a finite decimal number (point, not comma) |"},
    {"threshold", ConfKind::real, nullptr, &Config::threshold, nullptr, "",
     "| `koru_server` | `main_server.conf`: `threshold` | how much lower a copy's priority "
     "must be to give way to a request | 0.2 | a finite decimal number |"},
    {"already_stored_bonus", ConfKind::real, nullptr, &Config::already_stored_bonus, nullptr, "",
     "| `koru_server` | `main_server.conf`: `already_stored_bonus` | placement score added "
     "for a video server holding the movie | 0.2 | a finite decimal number |"},
    {"maximum_lock_time", ConfKind::duration, &Config::maximum_lock_time, nullptr, nullptr, "s",
     "| `koru_server` | `main_server.conf`: `maximum_lock_time` | how long a lock holds "
     "before expiry ends it | 1800 s | a whole number of seconds, or one with `s`, `m` or "
     "`h` |"},
    {"session_idle_limit", ConfKind::positive_duration,
     &Config::session_idle_limit, nullptr, nullptr, "s",
     "| `koru_server` | `main_server.conf`: `session_idle_limit` | how long a session may "
     "lie unused before it ends | 86400 s (24 hours) | a whole number of seconds from 1, "
     "or one with `s`, `m` or `h` |"},
    {"session_refusal_rate", ConfKind::positive,
     &Config::session_refusal_rate, nullptr, nullptr, "",
     "| `koru_server` | `main_server.conf`: `session_refusal_rate` | how many calls naming "
     "no live session are answered a second, all callers together, the hosts taking turns "
     "one after another; the others wait their turn | 20 | a whole number from 1 |"},
    {"session_refusal_waiters", ConfKind::positive,
     &Config::session_refusal_waiters, nullptr, nullptr, "",
     "| `koru_server` | `main_server.conf`: `session_refusal_waiters` | how many such "
     "calls of one host may wait for their turn at once; past it, the host's calls are "
     "answered `TRANSIENT` at once, but on a connection that carries the session it names "
     "(a wait lasts at most this many rounds of one turn for each host waiting) | 16 | a "
     "whole number from 1 |"},
    {"session_refusal_waiters_total", ConfKind::positive,
     &Config::session_refusal_waiters_total, nullptr, nullptr, "",
     "| `koru_server` | `main_server.conf`: `session_refusal_waiters_total` | how many "
     "such calls of all hosts may wait at once; past it, every host's calls are answered "
     "so; keep it below omniORB's 100 pool threads | 64 | a whole number from 1 |"},
    {"login_refusal_rate", ConfKind::positive, &Config::login_refusal_rate, nullptr, nullptr, "",
     "| `koru_server` | `main_server.conf`: `login_refusal_rate` | how many log-ins "
     "refused for their user name or password are answered a second, all callers together, "
     "the hosts taking turns one after another; the others wait their turn; a log-in with "
     "the right password is never paced | 2 | a whole number from 1 |"},
    {"login_refusal_waiters", ConfKind::positive,
     &Config::login_refusal_waiters, nullptr, nullptr, "",
     "| `koru_server` | `main_server.conf`: `login_refusal_waiters` | how many log-ins of "
     "one host may be looked at (their password hashed) or wait for their refused answer's "
     "turn at once, each holding a place from its look to its answer; the host's log-ins "
     "beyond them wait in its queue for a place (a refused one's wait for its turn lasts "
     "at most this many rounds of one turn for each host waiting) | as many as the machine "
     "has cores, at least 8 | a whole number from 1 |"},
    {"login_refusal_waiters_total", ConfKind::positive,
     &Config::login_refusal_waiters_total, nullptr, nullptr, "",
     "| `koru_server` | `main_server.conf`: `login_refusal_waiters_total` | how many "
     "log-ins of all hosts may hold places at once; past it, the hosts whose log-ins wait "
     "take the places that free in turn; keep it well above `login_refusal_waiters`, so "
     "that it takes many hosts to fill it | four times the default of "
     "`login_refusal_waiters` | a whole number from 1 |"},
    {"login_queue", ConfKind::positive, &Config::login_queue, nullptr, nullptr, "",
     "| `koru_server` | `main_server.conf`: `login_queue` | how many log-ins of one host "
     "may wait for a place at once; past it, the host's log-ins are answered `TRANSIENT` "
     "at once, before their name or password is looked at | 128 | a whole number from 1 |"},
    {"login_queue_total", ConfKind::positive, &Config::login_queue_total, nullptr, nullptr, "",
     "| `koru_server` | `main_server.conf`: `login_queue_total` | how many log-ins of all "
     "hosts may wait for a place at once; past it, every host's log-ins are answered so | "
     "512 | a whole number from 1 |"},
    {"login_queue_wait", ConfKind::positive_duration,
     &Config::login_queue_wait, nullptr, nullptr, "s",
     "| `koru_server` | `main_server.conf`: `login_queue_wait` | how many seconds a log-in "
     "waits for its place at most; then it is answered `TRANSIENT`, its name and password "
     "not looked at | 30 | a whole number of seconds from 1, or one with `s`, `m` or `h` |"},
};

// Reaches the Settings member a row names, for reading or writing through the returned reference.
template <typename T>
T& field(Settings& s, const Setting& row) {
  // std::get throws std::bad_variant_access when T is not the member type the row holds, so each
  // row's reading must match the type of its member.
  return s.*std::get<T Settings::*>(row.field);
}

// What a setting of the row's kind takes, for the line that refuses a value.
std::string forms(const Setting& row) {
  // Bounds are shown as bare numbers, so a refusal of KORU_CALL_TIMEOUT reads "1 to 3600 seconds,
  // ...".
  const std::string bounds = std::to_string(row.least) + " to " + std::to_string(row.most);
  // Each reading has its own wording, while the bounds come from the row, so a change to the table
  // shows up here too.
  switch (row.reading) {
    case Reading::duration:
      return bounds + " seconds, as whole seconds or a whole number followed by s, m or h "
                      "(90, 10m, 2h)";
    case Reading::count:
      return "a whole number " + bounds;
    case Reading::port:
      return "a port number " + bounds;
    case Reading::bytes:
      return "a whole number of bytes " + bounds;
    // Text rows never reach this from read_one, which returns before reading a number.
    case Reading::text:
      break;
  }
  return "any text";
}

// A number of the row's kind from text, within the row's bounds.
std::optional<long long> number(const Setting& row, const char* text) {
  // Only duration rows take a unit suffix; the others take bare digits, so " 5", "+5" and "5s" are
  // refused there.
  const auto value =
      row.reading == Reading::duration ? duration_seconds(text) : whole_number(text);
  // Both bounds are inclusive: KORU_LOOP_PERIOD takes "30s" but refuses "1m", which is 60, and
  // KORU_STOP_LIMIT, with least 0, takes "0".
  if (!value || *value < row.least || *value > row.most) return std::nullopt;
  return value;
}

// One row read from its text (null: unset) into out.
void read_one(const Setting& row, const char* text, SettingsRead& out) {
  Settings& s = out.values;
  // Text is taken as it stands, with no bound or check; a variable set to the empty string yields
  // an empty string, not nothing.
  if (row.reading == Reading::text) {
    field<std::optional<std::string>>(s, row) =
        text ? std::optional<std::string>(text) : std::nullopt;
    return;
  }
  // Unset means the fallback with no refusal; set, the text must read within the row's bounds.
  std::optional<long long> value = row.fallback;
  // number refuses empty text, because whole_number does, so a variable set to "" is a refusal
  // rather than the fallback.
  if (text) value = number(row, text);
  // given tells a value set and readable from the fallback; of the readings below only the port
  // uses it.
  const bool given = text && value;
  if (!value) {
    // text is set here, because an unset row keeps its fallback and never comes this way; the line
    // quotes the text as given and names the accepted form from forms.
    out.refusals.push_back(std::string(row.name) + " \"" + text + "\" cannot be read: it takes " +
                           forms(row));
    value = row.fallback;  // the start stops; what the values say is the default
  }
  switch (row.reading) {
    case Reading::duration:
      // A duration row may fill a std::chrono::seconds member or an int; the variant says which,
      // and the cast to int holds because every duration row's most, 99999999 at the largest, fits
      // an int.
      if (std::holds_alternative<std::chrono::seconds Settings::*>(row.field))
        field<std::chrono::seconds>(s, row) = std::chrono::seconds(*value);
      else
        field<int>(s, row) = static_cast<int>(*value);
      return;
    case Reading::count:
      field<int>(s, row) = static_cast<int>(*value);
      return;
    case Reading::port:
      // Unset, no port: nothing is sent.
      field<std::optional<int>>(s, row) =
          given ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
      return;
    case Reading::bytes:
      field<unsigned long>(s, row) = static_cast<unsigned long>(*value);
      return;
    case Reading::text:
      return;
  }
}

}  // namespace

// The rows read_settings walks, in the same order, for callers that list or document them.
const std::vector<Setting>& settings_table() { return kSettings; }

// Builds the help a usage message shows: one indented line for each row that has a usage line,
// then one line on the form of durations shared by every duration row.
std::string settings_usage() {
  std::string out;
  for (const Setting& row : kSettings) {
    // A row that gives no usage line, such as KORU_TEST_SAVE_DELAY, is left out.
    if (!row.help) continue;
    std::string name = row.name;
    // Pads the name to 27 characters and never to fewer than one space after it: "VFS_HOME" gets
    // 19 spaces, so every help text starts at the same column, and a name of 27 characters or more
    // gets exactly one.
    name.resize(std::max<size_t>(name.size() + 1, 27), ' ');
    out += "  " + name + row.help + "\n";
  }
  return out + "  Durations are whole seconds, or a whole number followed by s, m or h (90, 10m, 2h).\n";
}

// The keys parse_config tries, in order; the first whose name equals a line's first token is set.
const std::vector<ConfKey>& conf_keys() { return kConfKeys; }

// lookup is asked once per row, in table order, with the variable's name, and returns null for
// unset; refusals are gathered rather than thrown, so one bad value does not stop the others from
// being read and all are reported together.
SettingsRead read_settings(const Lookup& lookup) {
  SettingsRead out;
  for (const Setting& row : kSettings) read_one(row, lookup(row.name), out);
  return out;
}

Settings default_settings() {
  // A lookup that finds nothing gives every numeric row its fallback, the text and port rows
  // nothing, and no refusals.
  return read_settings([](const char*) -> const char* { return nullptr; }).values;
}

// ASCII digits only: no sign, space or point, and leading zeros are fine ("007" is 7).
std::optional<long long> whole_number(std::string_view text) {
  // Empty text and more than twelve digits are refused whatever they hold; twelve digits bound the
  // value by 999,999,999,999, so the running product never overflows a long long.
  if (text.empty() || text.size() > 12) return std::nullopt;
  long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// One trailing s, m or h scales the digits before it: "90" is 90, "10m" 600, "2h" 7200. A bare
// unit leaves no digits and is refused, and so is a mix such as "1h30m".
std::optional<long long> duration_seconds(std::string_view text) {
  long long scale = 1;
  // Only the last character is looked at, so "5S" keeps its letter and "5 m" keeps its space, and
  // both then fail as digits.
  if (!text.empty() && (text.back() == 's' || text.back() == 'm' || text.back() == 'h')) {
    scale = text.back() == 'h' ? 3600 : text.back() == 'm' ? 60 : 1;
    text.remove_suffix(1);
  }
  const auto value = whole_number(text);
  if (!value) return std::nullopt;
  // Worked: the largest, "999999999999h", is about 3.6 * 10^15, far below the limit of a long
  // long.
  return *value * scale;  // at most 12 digits: no overflow
}

// Bare digits within 1 to 65535 only: "0", "65536", " 80" and "+80" give nothing.
std::optional<int> udp_port(const std::string& text) {
  const auto v = whole_number(text);
  if (!v || *v < 1 || *v > 65535) return std::nullopt;
  return static_cast<int>(*v);
}
