// ftp_listing.h -- lines of a data transfer (NLST, LIST) and the status of one
// file read from its fixed-column listing line.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// Lines received over a data connection, in the order they arrived. Entries
// 0 to count - 1 of lines are held; the array grows by 10 when full.
class ftpServerResponse {
 public:
  explicit ftpServerResponse(int initial_capacity = 50);

  void enlarge();
  // Adds a copy of a non-empty text as the next line.
  void addLine(const std::string& text);
  // Appends a non-empty text to held line index; other indexes do nothing.
  void strcatLine(int index, const std::string& text);
  // Drops the last held line.
  void dropLast();

  int capacity = 0;
  int count = 0;
  std::vector<std::string> lines;  // capacity entries
};

// The most bytes of one data transfer, and of one of its lines (its line
// end not counted): a listing that goes past either is a protocol error,
// never a collection that grows until memory runs out.
inline constexpr std::size_t kListingTotalLimit = 32u << 20;
inline constexpr std::size_t kListingLineLimit = 8192;

// Splits the bytes of a data connection into lines at LF, whatever the
// chunking: empty lines are dropped and a line's trailing CR is stripped.
class ListingSplitter {
 public:
  explicit ListingSplitter(ftpServerResponse& out) : out_(out) {}
  // False once the data went past a limit; what follows is not looked at.
  bool feed(std::string_view chunk);
  // The end of the data: an unfinished last line stands as it is.
  void finish();
  bool over_limit() const { return over_limit_; }

 private:
  void end_line();
  ftpServerResponse& out_;
  bool open_ = false;  // the last held line has not seen its LF yet
  std::size_t total_ = 0;
  std::size_t line_ = 0;  // bytes of the line being read
  bool last_cr_ = false;  // its last byte so far is a CR
  bool over_limit_ = false;
};

struct ftpFileAttributes {
  int in_cache = 0;     // 1 when the archive holds the file in its disk cache
  std::int32_t size = 0;
  std::string date;     // 12 characters, as the archive writes them
};

// Columns of the archive's listing line, counted from 0.
inline constexpr std::size_t kCacheColumn = 37;  // "DK" at 37 and 38: in cache
inline constexpr std::size_t kSizeColumn = 48;   // blanks, a sign, digits
inline constexpr std::size_t kDateColumn = 58;   // 12 characters
inline constexpr std::size_t kDateWidth = 12;
inline constexpr std::size_t kListingLineMin = kDateColumn + kDateWidth;

// Reads one listing line: 0, or FTP_NO_SIZE when the line is too short to
// hold its columns, has no number at the size column, or a size beyond 32 bits.
int parse_file_status(const std::string& line, ftpFileAttributes& out);

// Whether a listing line lays the archive's fixed columns out: long enough
// for the date, a blank before the size column and one number alone in it
// (columns 48 to 57), and, when the line also reads as the common long form
// ("-rw-r--r-- 1 ftp ftp 3500000 Dec 16 04:57 m1.mpg"), its size field in
// that column and its date at the date column. A standard daemon's line
// fails it: read at the fixed columns it would give a day or part of a name
// as the size, or a date one place off.
bool has_fixed_columns(const std::string& line);

// What one listing line says of the asked file, when it names it (the
// name, or a path that ends in it): a line of the archive's fixed columns
// gives all three fields (result: parse_file_status's), one of the common
// long form only the date. A line of the fixed columns that names nothing
// after its date is the archive's own line of the asked file. Any other
// line (another file's, a daemon's "a: No such file or directory") is none.
struct ListedFile {
  enum Kind { none, fixed, long_form };
  Kind kind = none;
  int result = 0;
  ftpFileAttributes attributes;
};
ListedFile read_listing_line(const std::string& file_name, const std::string& line);

// What a listing (LIST of one name) says of the asked file: its one line
// that names it, or several when more than one line reads as the asked
// file's. A file's listing is one line; several are a directory's entries
// (on an archive whose lines name nothing after the date, each of them
// reads as the asked file's), so the name is no file.
struct ListingOfName {
  ListedFile line;     // kind none when no line names the file
  bool several = false;
};
ListingOfName read_listing(const std::string& file_name, const ftpServerResponse& lines);

// Whether a daemon may read the name as a pattern, or as several names, as
// some read the argument of LIST: it holds a blank or one of * ? [ ] { } ~ \.
bool reads_as_pattern(const std::string& name);

// The entry of an MLST reply (RFC 3659: every line of it, the facts and the
// path on a line of their own between the first and the last), when it
// names the file as a file; names_directory when it names it as a
// directory (type dir, cdir or pdir) instead.
struct MlstEntry {
  bool names_file = false;
  bool names_directory = false;
  bool has_size = false;
  long long size = 0;     // the size fact, when has_size
  std::string modify;     // the modify fact, YYYYMMDDHHMMSS in UTC, or empty
};
MlstEntry parse_mlst_reply(const std::vector<std::string>& lines, const std::string& file_name);

// An MLST time as the listing's 12-character date, in the form ls gives it:
// "Dec 16 13:02" within the six months before now, "Dec 16  2019" for an
// older or later time; 12 blanks when the text is no time.
std::string mlst_date(const std::string& modify, std::time_t now);

// The date in the final line of a reply to MDTM ("213 20261216130226",
// RFC 3659: UTC), in the form of mlst_date; 12 blanks for another reply.
std::string mdtm_date(const std::string& final_line, std::time_t now);

// Whether the final line of a refused NLST says that the directory holds
// nothing ("550 No files found.", as inetutils' ftpd answers), not that the
// directory is missing.
bool says_no_files(const std::string& final_line);

// Leaves out "." and "..", which some daemons list with the files, keeping
// the others in their order.
void drop_dot_entries(ftpServerResponse& names);

// Whether a reply to a listing says that the daemon cut it short (pure-ftpd:
// "226-Output truncated to 10000 matches"), so that a name missing from it
// may still be there.
bool says_cut_short(const std::vector<std::string>& reply_lines);

// Whether NLST of the current directory would show the name: it names no
// other directory, and does not begin with a dot, as the names that
// daemons leave out of listings do.
bool nlst_shows(const std::string& name);

// Whether names (an NLST) holds the name itself.
bool lists_name(const ftpServerResponse& names, const std::string& name);

// The 12-character date of a line in the common long form ("Dec 16 04:57",
// "Jan  1  2020"); 12 blanks when the line is not in that form.
std::string long_form_date(const std::string& line);

// The size in the final line of a reply to SIZE ("213 3500000", RFC 3659):
// 0, or FTP_NO_SIZE for another reply or a size beyond 31 bits.
int parse_size_reply(const std::string& final_line, std::int32_t& size);
