// movie_records.cpp -- the movie record.
#include "movie_records.h"

#include "attribute_records.h"
#include "request_records.h"
#include "server_records.h"
#include "stored_file.h"

#include <algorithm>

class MovieRecord {
 public:
  static void write(SaveWriter& w, const movie& m, const RecordLinks& links) {
    SaveWriter::Deeper deeper(w);
    w.line(m.name_);
    w.value(static_cast<long long>(m.owner_id_));
    w.value(static_cast<long long>(m.access_rights_));
    w.value(m.admin_weight_);
    w.value(static_cast<long long>(m.status_));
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

  // Joins an attached record to the movie read whole.
  static void join(movie& m, StoredFile* f, ServerKind kind, std::vector<std::string>& notes) {
    const bool video = kind == ServerKind::video;
    std::vector<StoredFile*>& list = video ? m.file_list_ : m.archive_list_;
    if (std::find(list.begin(), list.end(), f) != list.end()) {
      // Listed twice, it would outlive its record when its server goes.
      --f->refs;
      notes.push_back("Movie " + m.name_ + " lists " + f->name + " on " + f->server->name +
                      " twice: listed once");
      return;
    }
    // A record new to the load has no movie yet. On a video server it keeps
    // the saved length, which the server's room was counted with; on an
    // archive server, where no room is counted, it takes the movie's.
    const bool has_stream = m.description_ && !m.description_->streams.empty();
    const std::int32_t length =
        video || !has_stream ? f->length : first_stream_megabytes(*m.description_);
    f->set_associated_movie(&m, m.admin_weight_, length);
    list.push_back(f);
    m.status_ = kMovieIdle;
  }

  static bool read_copies(SaveReader& r, const char* header_text, std::vector<CopyRecord>& out) {
    if (!r.skip_line(header_text)) return false;
    while (!r.at_list_end()) {
      CopyRecord copy;
      if (!read_copy_record(r, copy)) return false;
      out.push_back(std::move(copy));
    }
    return !r.failed();
  }

  static bool read(SaveReader& r, movie& m, const RecordLinks& links) {
    std::vector<std::unique_ptr<Request>> requests;
    std::vector<CopyRecord> video, archive;
    if (!r.text(m.name_, "movie name") || !r.integer(m.owner_id_, "movie owner") ||
        !r.integer(m.access_rights_, "movie access rights") ||
        !r.real(m.admin_weight_, "movie weight") || !r.integer(m.status_, "movie status") ||
        !read_description(r, m.description_.emplace()))
      return false;
    static const ServerRegistry no_servers;
    const ServerRegistry& servers = links.servers ? *links.servers : no_servers;
    if (links.requests) {
      if (!read_request_records(r, servers, requests)) return false;
    } else if (!r.skip_line("\"{ registration_list\"") || !r.at_list_end()) {
      r.fail("\"}\"");
      return false;
    }
    if (!read_copies(r, "\"{ file_list\"", video) ||
        !read_copies(r, "\"{ archive_list\"", archive))
      return false;

    // Read whole: only now does anything outside the movie learn of it.
    std::vector<std::string> no_notes;
    std::vector<std::string>& notes = links.notes ? *links.notes : no_notes;
    if (links.requests) queue_loaded_requests(*links.requests, m, std::move(requests), notes);
    for (auto& copy : video)
      if (StoredFile* f = attach_copy(servers, ServerKind::video, std::move(copy), notes))
        join(m, f, ServerKind::video, notes);
    for (auto& copy : archive)
      if (StoredFile* f = attach_copy(servers, ServerKind::archive, std::move(copy), notes))
        join(m, f, ServerKind::archive, notes);
    return true;
  }
};

void write_movie(SaveWriter& w, const movie& m, const RecordLinks& links) {
  MovieRecord::write(w, m, links);
}

bool read_movie(SaveReader& r, movie& m, const RecordLinks& links) {
  return MovieRecord::read(r, m, links);
}
