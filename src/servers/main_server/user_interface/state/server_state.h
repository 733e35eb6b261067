// server_state.h -- what the servant chain shares: the lock, the catalogue,
// the configuration, the notifier, the home directory and the paths of the
// server's files.
#pragma once

#include "catalogue.h"
#include "config.h"
#include "dir.h"
#include "journal_file.h"
#include "login_gate.h"
#include "notifier.h"
#include "refusal_gate.h"
#include "save_queue.h"
#include "scheduler_store.h"
#include "server_lock.h"

#include <mutex>
#include <string>

struct ServerPaths {
  std::string home;       // the directory of them all
  std::string lock;       // koru_server.lock: one server per home
  std::string config;     // main_server.conf
  std::string save;       // filegate_save.conf
  std::string users;      // user_data_file
  std::string users_temp; // user_data_file.temp
  std::string journal;    // filegate_save.conf.journal: remote work under way

  // The files' names in dir (VFS_HOME, or the working directory).
  static ServerPaths in(const std::string& dir);
};

struct ServerState {
  // home: the home directory opened (and locked) at start, through which
  // every file of the home is reached. Without it, p.home is opened here.
  explicit ServerState(ServerPaths p);
  ServerState(ServerPaths p, sys::Dir home);
  // The deletions' retries end first: their remover writes the journal.
  ~ServerState();

  ServerLock lock;
  Catalogue catalogue;  // guarded by lock
  Config config;        // fixed once read at start
  ServerPaths paths;  // how the traces name the files
  // The home, opened once: its files are this directory's whatever becomes
  // of the path it was opened by.
  sys::Dir home;
  // The remote work begun and not finished, so that a start after a stop
  // or a crash finishes it.
  JournalFile journal;
  udpSend notifier;     // guarded by lock
  // The save file's writes, run after the lock is let go.
  SaveQueue saves;
  // The stored copies as the scheduler and the lock operations see them;
  // set before any dispatch.
  SchedulerStore* store = nullptr;
  // Orders password changes among themselves; never held with the lock, so
  // that hashing waits for nobody but other password changes.
  std::mutex user_file_mutex;
  // The pace of calls that name no live session; its own lock, never held
  // while waiting.
  RefusalGate refusals;
  // The pace of refused log-ins, the same way.
  RefusalGate login_refusals{std::chrono::minutes(1), {}, "log-ins"};
  // The places of log-ins being looked at, and their queues; its own lock,
  // never held while waiting.
  LoginGate logins;
};
