// movie_records.cpp -- the movie record.
#include "movie_records.h"

#include "attribute_records.h"
#include "server_records.h"
#include "stored_file.h"



// As movie's friend it reads and sets the private fields directly; write and read go through the
// fields and the three lists in the same order, which the save file relies on.
class MovieRecord {
 public:
  static void write(SaveWriter& w, const movie& m, const RecordLinks& links) {
    SaveWriter::Deeper deeper(w);
    w.line(m.name_);
    w.value(static_cast<long long>(m.owner_id_));
    w.value(static_cast<long long>(m.access_rights_));
    w.value(m.admin_weight_);
    w.value(static_cast<long long>(m.status_));
    // A movie with no description writes a default one, so read always finds one to parse; the
    // static spares building it per movie.
    static const MovieDescription none;
    write_description(w, m.description_ ? *m.description_ : none);  // no copy per movie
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
      write_stored_file(w, *f);
      w.empty();
    }
    w.close_list();
    w.open_list("archive_list");
    for (const StoredFile* f : m.archive_list_) {
      write_stored_file(w, *f);
      w.empty();
    }
    w.close_list();
  }

  // One copy element into the movie: false on a fault of the grammar.
  static bool read_copy(SaveReader& r, movie& m, ServerKind kind, const RecordLinks& links) {
    // Without a registry each copy looks up this empty one, so none finds its server.
    static ServerRegistry none;
    StoredFile* f = nullptr;
    if (!read_stored_file(r, links.servers ? *links.servers : none, kind, f)) return false;
    // A copy its reader dropped is not a grammar fault: reading goes on with the next one.
    if (!f) return true;  // dropped or discarded, as its reader said
    const bool video = kind == ServerKind::video;
    // The saved length stays: it is what the server's room was counted with.
    f->set_associated_movie(&m, video ? m.admin_weight_ : 0.0f, f->length);
    if (video)
      m.file_list_.push_back(f);
    else
      m.archive_list_.push_back(f);
    // Any copy read makes the movie idle over its saved status; a movie with no copies keeps the
    // saved word.
    m.status_ = kMovieIdle;
    return true;
  }

  static bool read(SaveReader& r, movie& m, const RecordLinks& links) {
    std::string header;
    // Fields are read in write's order, and the first failing one stops the read; emplace gives
    // the movie a description even when a default one was saved.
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
    // Also false when an earlier step left the reader failed without returning false.
    return !r.failed();
  }
};

void write_movie(SaveWriter& w, const movie& m, const RecordLinks& links) {
  MovieRecord::write(w, m, links);
}

bool read_movie(SaveReader& r, movie& m, const RecordLinks& links) {
  return MovieRecord::read(r, m, links);
}
