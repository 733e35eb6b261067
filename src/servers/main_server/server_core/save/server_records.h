// server_records.h -- the save-file records of the storage servers.
#pragma once

#include "save_format.h"
#include "storage_server.h"

#include <memory>
#include <string>
#include <vector>

// One level deeper: name, reference and, for a video server, its total and
// current capacity.
void write_server(SaveWriter& w, const StorageServer& s);
// Fills the fields of s (its kind set by the caller); the gateway is bound
// by the caller afterwards.
bool read_server(SaveReader& r, StorageServer& s);

// The registry's two sections' elements, each followed by an empty line.
void write_servers(SaveWriter& w, const ServerRegistry& reg, ServerKind kind);
// Reads elements until the section's end; complete records are kept.
bool read_servers(SaveReader& r, ServerRegistry& reg, ServerKind kind);

// One stored copy, one level deeper: its name, length (MB), priority,
// status bits, spare, lock time (seconds from 1901, or -1), quality, and
// its server's name.
void write_stored_file(SaveWriter& w, const StoredFile& f);

// One copy record as read, not yet known to any server or movie.
struct CopyRecord {
  std::unique_ptr<StoredFile> record;
  std::string server;  // the name of its server, as saved
};
// Reads one copy record's fields. False when the record breaks the grammar.
bool read_copy_record(SaveReader& r, CopyRecord& out);

// Attaches a copy read whole to the registered server of that kind and
// name, and returns the record the reading movie lists, or null. The lines
// of a dropped copy go to notes, in order, for the loader to write under
// the heading of the tree; a dropped copy of a video server's list ends
// with "<~file_on_VFS>", as every end of such a record does:
// - the server is not registered: the two messages of a discarded copy;
// - the copy was saved while a copy into it ran: dropped with a message
//   (its file stays on its server, untouched);
// - a record of that server and stored name is already loaded: that one,
//   shared (its reference count grows), so that the name leaves the server
//   only with its last holder;
// - otherwise the new record; busy is never kept, and a copy on a video
//   server is loaded ready.
// The caller associates its movie with the record and lists it.
StoredFile* attach_copy(const ServerRegistry& reg, ServerKind kind, CopyRecord copy,
                        std::vector<std::string>& notes);

// Both: reads one copy record and attaches it; out is what attach_copy
// returned. False when the record breaks the grammar (nothing attached).
bool read_stored_file(SaveReader& r, const ServerRegistry& reg, ServerKind kind, StoredFile*& out,
                      std::vector<std::string>& notes);

// Once the servers are bound: copies on an invalid server are invalid,
// the others are not.
void mark_invalid_copies(ServerRegistry& reg);
