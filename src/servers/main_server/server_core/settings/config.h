// config.h -- the tuning parameters of "main_server.conf" and their reading
// from the file's text. A bad value never stops the server: it keeps the
// value in force and yields a warning naming its line.
#pragma once

#include <string>
#include <vector>

// Time-weight functions before and after a request's play time.
enum pr_type { LINEAR = 0, ARCTG = 1, GAP = 2, IMMEDIATE = 3 };

// The cores of the machine, at least 8.
int login_places_default();

struct Config {
  int lock_interval = 300;        // seconds
  int request_timeout = 600;      // seconds
  pr_type tw_function = GAP;      // GAP, LINEAR or ARCTG
  pr_type pr_function = ARCTG;    // IMMEDIATE, LINEAR or ARCTG
  float gap_height = 0.7f;
  float gap_position = 0.75f;
  float threshold = 0.2f;
  float already_stored_bonus = 0.2f;
  int maximum_lock_time = 1800;   // seconds
  int session_idle_limit = 86400;  // seconds unused before a session ends
  int session_refusal_rate = 20;   // calls naming no live session answered a second, in all
  int session_refusal_waiters = 16;  // such calls of one host waiting for their turn at once
  int session_refusal_waiters_total = 64;  // and of all hosts
  int login_refusal_rate = 2;      // log-ins with a wrong name or password answered a second, in all
  // log-ins of one host looked at or waiting for their turn at once: as
  // many as the machine has cores, at least 8, so that one host's right
  // passwords are hashed on every core
  int login_refusal_waiters = login_places_default();
  int login_refusal_waiters_total = 4 * login_places_default();  // and of all hosts
  int login_queue = 128;        // log-ins of one host waiting for a place to be looked at
  int login_queue_total = 512;  // and of all hosts
  int login_queue_wait = 30;    // seconds a log-in waits for its place at most
};

struct ConfigRead {
  Config config;
  std::vector<std::string> warnings;  // "main_server.conf:LINE: ..."
};

// Lines split into tokens at runs of '=' and ' ' (a tab is no separator);
// the first token is the key, the second its value, the rest ignored.
// Unknown keys and empty lines are passed over in silence; when a key comes
// twice the last good value wins. A trailing CR is no part of a value.
ConfigRead parse_config(const std::string& text, const Config& start = Config());
