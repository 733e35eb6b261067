// server_records.cpp -- storage-server records.
#include "server_records.h"

#include "calendar.h"

#include <limits>

// The two capacity lines follow only for a video server, so the reader must know the kind before
// it reads; read_servers sets it on each new server first.
void write_server(SaveWriter& w, const StorageServer& s) {
  SaveWriter::Deeper deeper(w);
  w.line(s.name);
  w.line(s.reference);
  if (s.kind == ServerKind::video) {
    w.value(static_cast<long long>(s.total_capacity));
    w.value(static_cast<long long>(s.current_capacity));
  }
}

bool read_server(SaveReader& r, StorageServer& s) {
  if (!r.text(s.name, "server name") || !r.text(s.reference, "server reference")) return false;
  if (s.kind == ServerKind::archive) return true;
  long long total = 0, current = 0;
  // The bounds are the whole range of long long, so only the line's form is checked here, not the
  // size of a capacity.
  constexpr long long lo = std::numeric_limits<long long>::min();
  constexpr long long hi = std::numeric_limits<long long>::max();
  if (!r.integer(total, lo, hi, "total capacity") ||
      !r.integer(current, lo, hi, "current capacity"))
    return false;
  // These are assigned only once both lines parse, so a failed read leaves the capacities as they
  // were, though name and reference are already overwritten.
  s.total_capacity = total;
  s.current_capacity = current;
  return true;
}

void write_servers(SaveWriter& w, const ServerRegistry& reg, ServerKind kind) {
  for (const auto& s : reg.list(kind)) {
    write_server(w, *s);
    // at_section_end passes over these blank separators before the next record is tried.
    w.empty();
  }
}

bool read_servers(SaveReader& r, ServerRegistry& reg, ServerKind kind) {
  // A line whose text starts with '}' ends the section and is taken. At the end of the lines the
  // loop goes on, and read_server fails with an end-of-file message.
  while (!r.at_section_end()) {
    auto s = std::make_unique<StorageServer>();
    s->kind = kind;
    if (!read_server(r, *s)) return false;  // a record read in part is dropped
    reg.list(kind).push_back(std::move(s));
  }
  return !r.failed();
}

void write_stored_file(SaveWriter& w, const StoredFile& f) {
  SaveWriter::Deeper deeper(w);
  w.line(f.name);
  w.value(static_cast<long long>(f.length));
  w.value(f.priority);
  w.value(static_cast<long long>(f.saved_bits()));
  w.value(static_cast<long long>(f.spare));
  // -1 stands for no lock time, which read_copy_record turns back into an empty lock_time.
  w.value(static_cast<long long>(f.lock_time ? sched::to_save_seconds(*f.lock_time) : -1));
  w.value(static_cast<long long>(f.quality));
  w.line(f.server ? f.server->name : std::string());
}

bool read_copy_record(SaveReader& r, CopyRecord& out) {
  auto f = std::make_unique<StoredFile>();
  long long length = 0, lock_time = -1;
  std::string server;
  constexpr long long lo = std::numeric_limits<long long>::min();
  constexpr long long hi = std::numeric_limits<long long>::max();
  // The fields are read in the order write_stored_file wrote them. The length is bounded to 32
  // bits, so "3000000000" fails as "file length", and the cast below never narrows a read value.
  if (!r.text(f->name, "file name") ||
      !r.integer(length, std::numeric_limits<std::int32_t>::min(),
                 std::numeric_limits<std::int32_t>::max(), "file length") ||
      !r.real(f->priority, "file priority") || !r.integer(f->status, "file status") ||
      !r.integer(f->spare, "file spare") || !r.integer(lock_time, lo, hi, "lock time") ||
      !r.integer(f->quality, "file quality") || !r.text(server, "file server"))
    return false;
  f->length = static_cast<std::int32_t>(length);
  // A saved time that from_save_seconds rejects leaves the copy unlocked instead of failing the
  // read.
  if (lock_time != -1) {
    const std::int64_t t = sched::from_save_seconds(lock_time);
    if (t != sched::kInvalidTime) f->lock_time = t;
  }
  out.record = std::move(f);
  out.server = std::move(server);
  return true;
}

StoredFile* attach_copy(const ServerRegistry& reg, ServerKind kind, CopyRecord copy,
                        std::vector<std::string>& notes) {
  std::unique_ptr<StoredFile>& f = copy.record;
  const bool archive = kind == ServerKind::archive;
  // The record of a video server's copy says so as it ends; detached, that
  // is its only line.
  auto dropped = [&] {
    if (!archive) notes.push_back("<~file_on_VFS>");
    return nullptr;
  };
  StorageServer* s = reg.find(kind, copy.server);
  if (!s) {
    notes.push_back(archive ? "Can't find the requested AS proxy!"
                            : "Can't find the requested VFS proxy!");
    notes.push_back("Discarding file...");
    return dropped();
  }
  // This check comes before the shared lookup, so such a copy is dropped even when a record of
  // that name is already loaded.
  if (f->status & copy_status::uploading) {
    // The journal beside the save file tells the start what to do with
    // the file the copy was writing.
    notes.push_back("Dropping " + f->name + " on " + copy.server +
                    ": it was saved while a copy into it ran");
    return dropped();
  }
  // The record just read is then freed along with copy, and its saved fields give way to those
  // loaded first.
  if (StoredFile* shared = s->find_file(f->name)) {
    ++shared->refs;
    return shared;
  }
  // Busy is counted by running copies, and none runs yet.
  f->status = archive ? f->status & ~copy_status::busy : copy_status::ready;
  return s->add_file(std::move(f));
}

bool read_stored_file(SaveReader& r, const ServerRegistry& reg, ServerKind kind, StoredFile*& out,
                      std::vector<std::string>& notes) {
  // out is cleared first, so a grammar failure leaves no pointer from an earlier call.
  out = nullptr;
  CopyRecord copy;
  if (!read_copy_record(r, copy)) return false;
  out = attach_copy(reg, kind, std::move(copy), notes);
  return true;
}

void mark_invalid_copies(ServerRegistry& reg) {
  for (ServerKind kind : {ServerKind::archive, ServerKind::video})
    for (const auto& s : reg.list(kind))
      for (const auto& f : s->files) {
        // The bit is set or cleared on every pass, so after it each copy's invalid bit matches its
        // server's status, whatever was saved.
        if (s->status == server_status::invalid)
          f->status |= copy_status::invalid;
        else
          f->status &= ~copy_status::invalid;
      }
}
