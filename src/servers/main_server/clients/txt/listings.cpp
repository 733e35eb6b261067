// listings.cpp -- the layouts of the records, line by line.
#include "listings.h"

#include <cstdio>
#include <locale>
#include <sstream>

std::string shown(const char* text, bool escape) {
  // A null text prints as nothing.
  if (!text) return std::string();
  if (!escape) return text;
  std::string out;
  for (const char* p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // Only bytes below 0x20 and DEL are replaced; bytes from 0x80 upward pass unchanged. ESC, for
    // example, becomes the four characters \x1B, which fill hex up to its terminator.
    if (c < 0x20 || c == 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string rights_text(long permissions) {
  std::string r;
  // With neither bit set the result is empty.
  if (permissions & directory_manager::READ_ACCESS) r += "r";
  if (permissions & directory_manager::WRITE_ACCESS) r += "w";
  return r;
}

std::string movie_status_words(short status) {
  static const struct {
    short bit;
    const char* word;
  } words[] = {{MOVIE_UNKNOWN, "UNKNOWN "}, {MOVIE_BUSY, "BUSY "},
               {MOVIE_LOCKED, "LOCKED "},   {MOVIE_CREATING, "CREATING "},
               {MOVIE_ABSTRACT, "ABSTRACT "}, {MOVIE_ARCHIVE, "ARCHIVE "}};
  // IDLE appears only when the whole status equals MOVIE_IDLE. Each table bit set then adds its
  // word in table order, so every word, the last included, ends in a blank.
  std::string s = status == MOVIE_IDLE ? "IDLE " : "";
  for (const auto& w : words)
    if (status & w.bit) s += w.word;
  return s;
}

std::string file_status_words(short status) {
  static const struct {
    short bit;
    const char* word;
  } words[] = {{FILE_BUSY, "BUSY "}, {FILE_UPLOADING, "UPLOADING "},
               {FILE_LOCKED, "LOCKED "}, {FILE_INVALID, "INVALID "}};
  // This follows the same rule as movie_status_words, with READY and the file bits.
  std::string s = status == FILE_READY ? "READY " : "";
  for (const auto& w : words)
    if (status & w.bit) s += w.word;
  return s;
}

std::string system_status_word(short status) {
  switch (status) {
    case SYSTEM_IDLE: return "IDLE";
    case SYSTEM_NOT_ATTACHED: return "NOT ATTACHED";
    case SYSTEM_INVALID: return "INVALID";
    case SYSTEM_BUSY: return "BUSY";
    default: return "UNKNOWN";
  }
}

namespace {
std::string n(long v) { return std::to_string(v); }
}  // namespace

std::string time_first(const req_time& t) {
  // There is no zero padding: hour 9, minute 5, second 0 shows as 9:5:0.
  return n(t.hour) + ":" + n(t.minute) + ":" + n(t.second) + " " + n(t.day) + "/" + n(t.month) +
         "/" + n(t.year);
}

std::string date_first(const req_time& t) {
  return n(t.day) + "/" + n(t.month) + "/" + n(t.year) + " " + n(t.hour) + ":" + n(t.minute) +
         ":" + n(t.second);
}

std::string float_text(float value) {
  std::ostringstream os;
  // The classic locale keeps '.' as the decimal point and drops digit grouping whatever the global
  // locale is. The default precision of six digits turns 1234567 into 1.23457e+06.
  os.imbue(std::locale::classic());
  os << value;
  return os.str();
}

namespace {

std::string entry_line(const common_data& e, bool escape) {
  return "Name:" + shown(e.name, escape) + " Rights:" + rights_text(e.permissions) +
         " Owner:" + shown(e.owner, escape) + "\n";
}

std::string copy_lines(const filedata& f, bool escape) {
  std::string s = "Archive: " + shown(f.server_name, escape) + " File: " +
                  shown(f.file_name, escape) + " Status: " + file_status_words(f.file_stat) + "\n";
  // A lock time is shown only for a locked copy, and with the date first, unlike the times of a
  // request.
  if (f.file_stat & FILE_LOCKED) s += "Lock becomes valid at: " + date_first(f.lock_time) + "\n";
  return s;
}


}  // namespace

std::string directory_listing(const dir_contents& contents, bool escape) {
  // Both headings are always printed, even when a list is empty.
  std::string s = "Movies:\n";
  for (CORBA::ULong i = 0; i < contents.movies.length(); ++i)
    s += entry_line(contents.movies[i], escape);
  s += "\nSubdirectories:\n";
  for (CORBA::ULong i = 0; i < contents.subdirs.length(); ++i)
    s += entry_line(contents.subdirs[i], escape);
  return s;
}

std::string request_block(const reservation& r, bool escape) {
  return "Request ID: " + n(r.request_id) + "\n" + "Requestor: " + shown(r.requestor, escape) +
         "\n" + "System chosen: " + shown(r.VFS_chosen, escape) + "\n" + "Choice status: " +
         (r.choice_status == 0 ? "Temporary" : "Fixed") + "\n" + "Play time: " +
         time_first(r.play_time) + "\n" + "Request issued at: " + time_first(r.request_time) +
         "\n";
}

std::string movie_listing(const movie_data& movie, bool escape) {
  // Only the exact value -1 means an unknown length; any other value is printed with MB after it.
  std::string s = "Length: " + (movie.length == -1.0f ? std::string("UNKNOWN")
                                                       : float_text(movie.length) + " MB") +
                  "\n";
  s += "Access rights: " + rights_text(movie.cd.permissions) + "\n";
  s += "Owner: " + shown(movie.cd.owner, escape) + "\n";
  s += "Status: " + movie_status_words(movie.movie_stat) + "\n";
  s += "Present on following AS's: \n";
  for (CORBA::ULong i = 0; i < movie.present_AS.length(); ++i)
    s += copy_lines(movie.present_AS[i], escape);
  s += "\nPresent on following VFS's: \n";
  for (CORBA::ULong i = 0; i < movie.present_VFS.length(); ++i)
    s += copy_lines(movie.present_VFS[i], escape);
  s += "\nRegistration list: \n";
  for (CORBA::ULong i = 0; i < movie.res_list.length(); ++i)
    s += request_block(movie.res_list[i], escape);
  return s;
}

std::string request_listing(const request_manager::reservation_list& queue, bool escape) {
  std::string s;
  for (CORBA::ULong i = 0; i < queue.length(); ++i) s += request_block(queue[i], escape);
  return s;
}

std::string server_names_listing(const system_manager::server_names& names,
                                 const std::string& heading, bool escape) {
  std::string s;
  for (CORBA::ULong i = 0; i < names.length(); ++i)
    s += heading + n(static_cast<long>(i) + 1) + ": " + shown(names[i], escape) + "\n";
  return s;
}

template <typename Files>
static std::string stored_files(const Files& files, bool escape) {
  // The count line is printed even for zero files. Any sequence with length() and elements that
  // have file_name fits, which lets the archive and video-server records share this.
  std::string s = n(static_cast<long>(files.length())) + " file(s) stored\n";
  for (CORBA::ULong i = 0; i < files.length(); ++i)
    s += "   Name: " + shown(files[i].file_name, escape) + "\n";
  return s;
}

std::string archive_record(const ASdata& as, bool escape) {
  return "Name: " + shown(as.name, escape) + "\n" + "Status: " + system_status_word(as.sys_stat) +
         "\n" + "Reference: " + shown(as.reference, escape) + "\n" + stored_files(as.files, escape);
}

std::string video_server_record(const VFSdata& vfs, bool escape) {
  // The two capacities are printed as whole numbers in MB, then the status word and the stored
  // files.
  return "Name: " + shown(vfs.name, escape) + "\n" + "Reference: " +
         shown(vfs.reference, escape) + "\n" + "Total capacity: " + n(vfs.total_capacity) +
         " MB\n" + "Current capacity: " + n(vfs.current_capacity) + " MB\n" + "Status: " +
         system_status_word(vfs.sys_stat) + "\n" + stored_files(vfs.files, escape);
}
