// save_frame.cpp -- the frame: title, servers, archive servers, the tree.
#include "save_frame.h"

#include "request_records.h"
#include "save_format.h"
#include "server_records.h"
#include "tree_records.h"

namespace {
// How the movie records reach the parts of the state that they do not own.
RecordLinks record_links(const Catalogue& state) {
  RecordLinks links;
  links.write_registration_list = [&state](SaveWriter& w, const movie& m) {
    write_registration_list(w, state.requests, m);
  };
  return links;
}

RecordLinks load_links(Catalogue& state, std::vector<std::string>& notes) {
  RecordLinks links;
  links.read_registration_list = [&state, &notes](SaveReader& r, movie& m) {
    if (read_registration_list(r, state.requests, m, state.servers, notes)) return true;
    // The movie read in part is dropped, and so are the requests it read.
    for (Request* q : state.requests.of_movie(&m)) state.requests.remove(q);
    return false;
  };
  return links;
}
}  // namespace

std::string format_state(const Catalogue& state) {
  // The last size is a good guess of the next one: one buffer, no regrowth.
  static thread_local std::size_t last_size = 4096;
  std::string out;
  out.reserve(last_size + last_size / 8);
  SaveWriter w(out);
  w.line("vfs server configuration file");
  w.line("{ registered VFS");
  write_servers(w, state.servers, ServerKind::video);
  w.line("}");
  w.line("{ registered AS");
  write_servers(w, state.servers, ServerKind::archive);
  w.line("}");
  w.line("{ root directory");
  write_directory(w, *state.root, record_links(state));
  w.line("}");
  w.line("end of vfs server configuration file");
  last_size = out.size();
  return out;
}

LoadResult load_state(std::istream& in, Catalogue& state) {
  SaveReader r(in);
  std::vector<std::string> notes;
  std::string line;
  // The title and the section headers are taken whole, whatever they say.
  r.raw_line(line, "the title line");
  if (r.raw_line(line, "\"{ registered VFS\""))
    read_servers(r, state.servers, ServerKind::video);
  if (!r.failed() && r.raw_line(line, "\"{ registered AS\""))
    read_servers(r, state.servers, ServerKind::archive);
  r.raw_line(line, "\"{ root directory\"");
  RecordLinks links = load_links(state, notes);
  links.servers = &state.servers;
  if (!r.failed()) read_directory(r, *state.root, links);
  if (!r.failed() && !r.at_section_end()) r.fail("\"}\"");
  r.raw_line(line, "the closing line");
  LoadResult result;
  result.notes = std::move(notes);
  if (r.failed()) {
    result.complete = false;
    result.error = r.error();
  }
  return result;
}
