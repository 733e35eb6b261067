// server_records.h -- the save-file records of the storage servers.
#pragma once

#include "save_format.h"
#include "storage_server.h"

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
