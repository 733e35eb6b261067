// movie_records.cpp -- the movie record.
#include "movie_records.h"

#include "attribute_records.h"
#include "calendar.h"
#include "stored_file.h"

#include <limits>

namespace {

void write_copy(SaveWriter& w, const StoredFile& f) {
  SaveWriter::Deeper deeper(w);
  w.line(f.name);
  w.value(static_cast<long long>(f.length));
  w.value(f.priority);
  w.value(static_cast<long long>(f.status_bits()));
  w.value(static_cast<long long>(f.spare));
  w.value(static_cast<long long>(f.lock_time ? sched::to_save_seconds(*f.lock_time) : -1));
  w.value(static_cast<long long>(f.quality));
  w.line(f.server ? f.server->name : std::string());
}

// The fields of one copy element as saved.
struct SavedCopy {
  StoredFile record;
  std::string server;
};

bool read_copy_fields(SaveReader& r, SavedCopy& c) {
  StoredFile& f = c.record;
  long long length = 0, lock = 0;
  if (!r.text(f.name, "file name") ||
      !r.integer(length, 0, std::numeric_limits<std::int32_t>::max(), "file length") ||
      !r.real(f.priority, "file priority") || !r.integer(f.status, "file status") ||
      !r.integer(f.spare, "file spare") ||
      !r.integer(lock, -1, std::numeric_limits<long long>::max(), "file lock time") ||
      !r.integer(f.quality, "file quality") || !r.text(c.server, "file server name"))
    return false;
  f.length = static_cast<std::int32_t>(length);
  if (lock != -1) f.lock_time = sched::from_save_seconds(lock);
  return true;
}

void note(const RecordLinks& links, const std::string& text) {
  if (links.notes) links.notes->push_back(text);
}

}  // namespace

class MovieRecord {
 public:
  static void write(SaveWriter& w, const movie& m, const RecordLinks& links) {
    SaveWriter::Deeper deeper(w);
    w.line(m.name_);
    w.value(static_cast<long long>(m.owner_id_));
    w.value(static_cast<long long>(m.access_rights_));
    w.value(m.admin_weight_);
    w.value(static_cast<long long>(m.status_));
    write_description(w, m.description_ ? *m.description_ : MovieDescription{});
    if (links.write_registration_list) {
      links.write_registration_list(w, m);
    } else {
      w.open_list("registration_list");
      w.close_list();
    }
    w.open_list("file_list");
    for (StoredFile* f : m.file_list_) {
      // What a movie's weight promises its copies on video servers.
      if (m.admin_weight_ > f->priority) f->priority = m.admin_weight_;
      write_copy(w, *f);
      w.empty();
    }
    w.close_list();
    w.open_list("archive_list");
    for (const StoredFile* f : m.archive_list_) {
      write_copy(w, *f);
      w.empty();
    }
    w.close_list();
  }

  // One copy element into the movie: false on a fault of the grammar.
  static bool read_copy(SaveReader& r, movie& m, ServerKind kind, const RecordLinks& links) {
    SavedCopy c;
    if (!read_copy_fields(r, c)) return false;
    const bool video = kind == ServerKind::video;
    StoredFile& saved = c.record;
    if (saved.uploading()) {
      // Its upload ended with the process that made it; the partial file
      // on the server is left alone.
      note(links, "File " + saved.name + " on " + c.server +
                      " was saved while uploading: dropped from movie " + m.name_);
      return true;
    }
    StorageServer* s = links.servers ? links.servers->find(kind, c.server) : nullptr;
    if (!s) {
      note(links, video ? "Can't find the requested VFS proxy!" : "Can't find the requested AS proxy!");
      note(links, "Discarding file...");
      return true;
    }
    StoredFile* f = s->find_file(saved.name);
    if (f) {
      // One stored file: the record that another movie listed is shared.
      ++f->refs;
    } else {
      auto fresh = std::make_unique<StoredFile>(saved.name);
      fresh->length = saved.length;
      fresh->priority = saved.priority;
      // A video server loses every bit; busy is never kept, it is derived.
      fresh->status = video ? copy_status::ready : (saved.status & ~copy_status::busy);
      fresh->spare = saved.spare;
      fresh->lock_time = saved.lock_time;
      fresh->quality = saved.quality;
      f = s->add_file(std::move(fresh));
    }
    f->set_associated_movie(&m, video ? m.admin_weight_ : 0.0f, f->length);
    if (video)
      m.file_list_.push_back(f);
    else
      m.archive_list_.push_back(f);
    m.status_ = kMovieIdle;
    return true;
  }


  static bool read(SaveReader& r, movie& m, const RecordLinks& links) {
    std::string header;
    if (!r.text(m.name_, "movie name") || !r.integer(m.owner_id_, "movie owner") ||
        !r.integer(m.access_rights_, "movie access rights") ||
        !r.real(m.admin_weight_, "movie weight") || !r.integer(m.status_, "movie status") ||
        !read_description(r, m.description_.emplace()))
      return false;
    if (links.read_registration_list) {
      if (!links.read_registration_list(r, m)) return false;
    } else if (!r.raw_line(header, "\"{ registration_list\"") || !r.at_list_end()) {
      r.fail("\"}\"");
      return false;
    }
    if (!r.raw_line(header, "\"{ file_list\"")) return false;
    while (!r.at_list_end())
      if (!read_copy(r, m, ServerKind::video, links)) return false;
    if (!r.raw_line(header, "\"{ archive_list\"")) return false;
    while (!r.at_list_end())
      if (!read_copy(r, m, ServerKind::archive, links)) return false;
    return !r.failed();
  }
};

void write_movie(SaveWriter& w, const movie& m, const RecordLinks& links) {
  MovieRecord::write(w, m, links);
}

bool read_movie(SaveReader& r, movie& m, const RecordLinks& links) {
  return MovieRecord::read(r, m, links);
}
