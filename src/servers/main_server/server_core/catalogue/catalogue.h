// catalogue.h -- everything the main server keeps and shares under its one
// lock: the directory tree and the sessions (storage servers, requests and
// locked movies join them here).
#pragma once

#include "directory.h"
#include "remote_work.h"
#include "request.h"
#include "session.h"
#include "storage_server.h"

#include <memory>

struct Catalogue {
  Catalogue() : root(new_root()) {}

  // The root of a new catalogue: empty name, owner 0, read access only.
  static std::unique_ptr<directory> new_root() {
    return std::make_unique<directory>("", nullptr, 0, kReadAccess);
  }

  std::unique_ptr<directory> root;
  SessionTable sessions;
  ServerRegistry servers;
  // Unregistered servers, kept (empty) for whatever still refers to them.
  std::vector<std::unique_ptr<StorageServer>> retired;
  // Stored files whose records have ended, waiting for their gateway call.
  RemoteWork remote_work;
  RequestQueue requests;
  LockedMovies locked_movies;
};
