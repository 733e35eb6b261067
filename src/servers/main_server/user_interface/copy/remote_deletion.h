// remote_deletion.h -- the gateway edge of a remote deletion: the calls that
// delete a stored file on its server and what the server's answer means,
// and how often a deletion that failed is tried again (from the settings). Remote calls: never with the server lock held.
#pragma once

#include "remote_work.h"

#include <functional>
#include <string>
#include <vector>

// Deletes d's file through its gateway, each step written as the traces
// write it, once what a failed copy left open on it (d.before) is closed:
// what it closes leaves d.before, and while a session of the copy's own
// stays open the file is not asked for. Done when the gateway deleted it,
// or said plainly that the server holds no such file: the content
// manager's "no such title" (once no create answered late may make it any
// more: d.before.unseen_until), or the archive's "file not found" when its
// file status then says the same (an FTP server answers a refused
// deletion as it answers one of a missing file), and nothing is left in
// d.before. Any other answer, or none, is a failure. A deletion that keeps
// its file (what a copy opened on its source) only closes: done once
// nothing is left in d.before, and the file is never asked for.
DeletionOutcome remove_on_server(Deletion& d);

// The remover a server installs: d's journal lines put on disk first (sync
// says whether they are), then remove; while they cannot be, d is not
// started (not_started) and its server is asked nothing.
RemoteWork::Remover once_noted(std::function<bool()> sync, RemoteWork::Remover remove);

// The retries' limits in use: KORU_DELETION_RETRIES, and KORU_DELETION_PAUSE
// before the first retry.
RetryLimits retry_limits_from_settings();
