// settings_table.h -- every setting of koru_server declared once: its name,
// its default, its unit and bounds, and its line in the settings table of
// docs/settings.md; and the one reading of them all at the start, by the
// same code for every setting of a kind. The code reads a setting's value
// from the Settings it gives, never from the environment.
#pragma once

#include "config.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The values koru_server runs with (default_settings() when none is set).
struct Settings {
  std::optional<std::string> vfs_home;     // VFS_HOME: unset, the working directory
  std::optional<std::string> ns_ior_file;  // NS_IOR_FILE: unset, ./NS.ior (said)
  std::chrono::seconds call_timeout{};     // KORU_CALL_TIMEOUT
  std::chrono::seconds late_answer{};      // KORU_LATE_ANSWER
  int loop_period = 0;                     // KORU_LOOP_PERIOD, seconds
  std::chrono::seconds stop_limit{};       // KORU_STOP_LIMIT
  int deletion_retries = 0;                // KORU_DELETION_RETRIES
  std::chrono::seconds deletion_pause{};   // KORU_DELETION_PAUSE
  std::chrono::seconds copy_limit{};       // KORU_COPY_LIMIT: 0, none
  std::chrono::seconds copy_stall{};       // KORU_COPY_STALL
  std::chrono::seconds save_wait{};        // KORU_SAVE_WAIT
  std::chrono::seconds test_save_delay{};  // KORU_TEST_SAVE_DELAY
  std::optional<std::string> udp_host;     // KORU_UDP_HOST
  std::optional<int> udp_port;             // KORU_UDP_PORT: nothing, no notifications
  unsigned long message_limit = 0;         // KORU_MESSAGE_LIMIT, bytes
};

// How a setting's text is read. Unset, a setting has its default; a
// value its kind cannot read, or out of its bounds, is refused.
enum class Reading {
  text,      // any text, as it stands
  duration,  // seconds least-most: whole seconds, or a whole number with s, m or h
  count,     // a whole number least-most
  port,      // a port number least-most
  bytes,     // a whole number of bytes least-most
};

using SettingField =
    std::variant<std::optional<std::string> Settings::*, std::chrono::seconds Settings::*,
                 int Settings::*, std::optional<int> Settings::*, unsigned long Settings::*>;

struct Setting {
  const char* name;  // the environment variable
  Reading reading;
  long long fallback, least, most;  // least and most: bounds for numbers
  const char* unit;                 // "s", "bytes" or "" (a count, a text)
  SettingField field;
  const char* line;  // its row of the settings table in docs/settings.md
  const char* help = nullptr;  // its line in koru_server's usage; none, left out
};

// Every environment setting, in the order they are read.
const std::vector<Setting>& settings_table();

// The usage's list of the settings: a line each, from the table.
std::string settings_usage();

// One key of main_server.conf: how its value is read, where it goes in
// Config (whose initialisers are the defaults), and its row in the docs.
// Durations are seconds, or a whole number with s, m or h after it.
enum class ConfKind { integer, positive, duration, positive_duration, real, before, after };
struct ConfKey {
  const char* name;
  ConfKind kind;
  int Config::*i;
  float Config::*f;
  pr_type Config::*p;
  const char* unit;  // "s" or ""
  const char* line;
};
const std::vector<ConfKey>& conf_keys();

// A setting's value as the environment gives it: null when unset.
using Lookup = std::function<const char*(const char* name)>;

struct SettingsRead {
  Settings values;
  // One line for each value that cannot be read, in the table's order,
  // naming the setting, the value and the forms it takes: the start stops.
  std::vector<std::string> refusals;
};

// Every setting of the table read from lookup.
SettingsRead read_settings(const Lookup& lookup);

// A duration's text in seconds: digits, then at most one of s, m or h (a
// bare number is seconds); nothing for any other form.
std::optional<long long> duration_seconds(std::string_view text);

// A whole number's text: digits only, at most twelve of them; nothing for
// any other form.
std::optional<long long> whole_number(std::string_view text);

// What every setting is with nothing set.
Settings default_settings();

// A port number 1-65535, or nothing.
std::optional<int> udp_port(const std::string& text);
