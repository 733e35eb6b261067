// save_frame.cpp -- the frame: title, servers, archive servers, the tree.
#include "save_frame.h"

#include "request_records.h"
#include "save_format.h"
#include "server_records.h"
#include "tree_records.h"

#include <unordered_map>

namespace {
// How the movie records reach the parts of the state that they do not own.
// The requests are grouped by movie once, not looked up per movie.
RecordLinks record_links(const std::unordered_map<const movie*, std::vector<Request*>>& requests) {
  RecordLinks links;
  links.write_registration_list = [&requests](SaveWriter& w, const movie& m) {
    static const std::vector<Request*> none;
    auto it = requests.find(&m);
    write_registration_list(w, it == requests.end() ? none : it->second);
  };
  return links;
}

}  // namespace

void format_state(const Catalogue& state, SaveBuffer& out) {
  out.clear();
  const auto requests = state.requests.by_movie();
  SaveWriter w(out);
  w.line("vfs server configuration file");
  w.line("{ registered VFS");
  write_servers(w, state.servers, ServerKind::video);
  w.line("}");
  w.line("{ registered AS");
  write_servers(w, state.servers, ServerKind::archive);
  w.line("}");
  w.line("{ root directory");
  write_directory(w, *state.root, record_links(requests));
  w.line("}");
  w.line("end of vfs server configuration file");
}

std::string format_state(const Catalogue& state) {
  SaveBuffer out;
  format_state(state, out);
  return out.str();
}

LoadResult load_state(std::istream& in, Catalogue& state) {
  SaveReader r(in);
  return load_state(r, state);
}

LoadResult load_state(std::string_view text, Catalogue& state) {
  SaveReader r(text);
  return load_state(r, state);
}

LoadResult load_state(SaveReader& r, Catalogue& state) {
  LoadResult result;
  // The title and the section headers are taken whole, whatever they say.
  if (r.skip_line("the title line")) result.reached = SaveSection::video_servers;
  if (!r.failed() && r.skip_line("\"{ registered VFS\""))
    read_servers(r, state.servers, ServerKind::video);
  if (!r.failed()) result.reached = SaveSection::archive_servers;
  if (!r.failed() && r.skip_line("\"{ registered AS\""))
    read_servers(r, state.servers, ServerKind::archive);
  if (!r.failed()) result.reached = SaveSection::tree;
  r.skip_line("\"{ root directory\"");
  RecordLinks links;
  links.requests = &state.requests;
  links.notes = &result.notes;
  links.servers = &state.servers;
  if (!r.failed()) read_directory(r, *state.root, links);
  if (!r.failed() && !r.at_section_end()) r.fail("\"}\"");
  r.skip_line("the closing line");
  if (r.failed()) {
    result.complete = false;
    result.error = r.error();
  }
  return result;
}
