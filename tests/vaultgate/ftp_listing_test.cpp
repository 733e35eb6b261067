// Data-connection lines and the listing line of one file.
#include "ftp_listing.h"

#include "ftp_codes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::string> split(const std::vector<std::string>& chunks) {
  ftpServerResponse lines;
  ListingSplitter splitter(lines);
  for (const std::string& chunk : chunks) splitter.feed(chunk);
  splitter.finish();
  return std::vector<std::string>(lines.lines.begin(), lines.lines.begin() + lines.count);
}

using Lines = std::vector<std::string>;

TEST(Listing, LinesWhateverTheChunking) {
  struct {
    Lines chunks;
    Lines lines;
  } cases[] = {
      {{"a\nb\n"}, {"a", "b"}},
      {{"a\nb"}, {"a", "b"}},                        // no final LF
      {{"mov", "ie\nnext\n"}, {"movie", "next"}},    // a line across two receives
      {{"ab", "\ncd\n"}, {"ab", "cd"}},              // a receive starting with the LF
      {{"a\n\n\nb\n\n"}, {"a", "b"}},                // empty lines dropped
      {{"a\r\nb\r\n"}, {"a", "b"}},                  // CR LF line ends
      {{"a\r", "\nb\r\n"}, {"a", "b"}},              // CR and LF in two receives
      {{"\r\n", "\r\n"}, {}},
      {{"a\r\n", "\r\n", "b"}, {"a", "b"}},
      {{"x\ry\n"}, {"x\ry"}},                        // only a line's last CR goes
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.chunks), c.lines) << ::testing::PrintToString(c.chunks);
}

TEST(Listing, ALongListingIsHeldWhole) {
  std::string text;
  Lines expected;
  for (int i = 0; i < 123; ++i) {
    expected.push_back("name" + std::to_string(i));
    text += expected.back() + "\r\n";
  }
  EXPECT_EQ(split({text.substr(0, 501), text.substr(501)}), expected);
}

// A line of the limit is held whatever its line end and its chunking; one
// byte more stops the listing.
TEST(Listing, ALineLongerThanItsLimitStopsTheListing) {
  const std::string longest(kListingLineLimit, 'n');
  struct {
    Lines chunks;
    bool over;
  } cases[] = {
      {{longest + "\n"}, false},
      {{longest + "\r\n"}, false},
      {{longest + "\r", "\n"}, false},
      {{longest}, false},
      {{longest.substr(1), "n\r", "\nb\n"}, false},
      {{longest + "x\n"}, true},
      {{longest, "x"}, true},
      {{longest + "\r", "x\n"}, true},
  };
  for (const auto& c : cases) {
    ftpServerResponse lines;
    ListingSplitter splitter(lines);
    bool fed = true;
    for (const std::string& chunk : c.chunks) fed = splitter.feed(chunk) && fed;
    EXPECT_EQ(!fed, c.over) << ::testing::PrintToString(c.chunks).substr(0, 80);
    EXPECT_EQ(splitter.over_limit(), c.over);
    if (!c.over) {
      EXPECT_EQ(lines.lines[0], longest);
    }
  }
  ftpServerResponse lines;
  ListingSplitter total(lines);
  const std::string chunk(kListingTotalLimit / 4, '\n');
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(total.feed(chunk));
  EXPECT_FALSE(total.feed("\n"));
}

TEST(Listing, CollectionGrowsByTenAndIgnoresEmptyText) {
  ftpServerResponse lines(0);
  EXPECT_EQ(lines.capacity, 0);
  lines.addLine("");
  EXPECT_EQ(lines.count, 0);
  lines.addLine("a");
  EXPECT_EQ(lines.capacity, 10);
  lines.strcatLine(0, "b");
  lines.strcatLine(1, "c");   // not held: nothing
  lines.strcatLine(-1, "c");
  ASSERT_EQ(lines.count, 1);
  EXPECT_EQ(lines.lines[0], "ab");
}

// A listing line with the archive's fixed columns.
std::string archive_line(const std::string& cache, const std::string& size,
                         const std::string& date, const std::string& name = "movie.mpg") {
  std::string line = "-rw-r--r--   1 archive  archive      " + cache;
  line.resize(kSizeColumn, ' ');
  line += size;
  line.resize(kDateColumn, ' ');
  return line + date + " " + name;
}

TEST(FileStatus, FixedColumns) {
  ftpFileAttributes a;
  ASSERT_EQ(parse_file_status(archive_line("DK", "   1048576", "Dec 15 06:46"), a), FTP_OK);
  EXPECT_EQ(a.in_cache, 1);
  EXPECT_EQ(a.size, 1048576);
  EXPECT_EQ(a.date, "Dec 15 06:46");
  for (const char* mark : {"  ", "dk", "D ", " K", "KD"}) {
    ASSERT_EQ(parse_file_status(archive_line(mark, "7", "Jan  1  2020"), a), FTP_OK);
    EXPECT_EQ(a.in_cache, 0) << mark;
    EXPECT_EQ(a.size, 7);
  }
  ASSERT_EQ(parse_file_status(archive_line("DK", "2147483647", "Dec 15 06:46"), a), FTP_OK);
  EXPECT_EQ(a.size, 2147483647);
}

TEST(FileStatus, SizesThatDoNotFitAndLinesWithoutColumnsAreErrors) {
  struct {
    std::string line;
    const char* why;
  } cases[] = {
      {archive_line("DK", "2147483648", "Dec 15 06:46"), "one past 32 bits"},
      {archive_line("DK", "4294967296", "Dec 15 06:46"), "a 4 GiB file"},
      {archive_line("DK", "   abc", "Dec 15 06:46"), "no number"},
      {archive_line("DK", "1024", "Dec 15", ""), "too short for the date"},
      {"-rw-r--r--    1 0        0               5 Dec 15 07:00 a.txt", "an ls-style line"},
      {"", "empty"},
  };
  for (const auto& c : cases) {
    ftpFileAttributes a;
    EXPECT_EQ(parse_file_status(c.line, a), FTP_NO_SIZE) << c.why;
  }
}

// Lines as standard FTP daemons write them: the common long form, whose
// size and date stand wherever the owner, group and size widths put them.
std::string long_form(const std::string& size, const std::string& date, const std::string& name,
                      const std::string& owner = "1001    ") {
  const std::string padding(size.size() < 8 ? 8 - size.size() : 0, ' ');
  return "-rw-r--r--    1 " + owner + " " + owner + " " + padding + size + " " + date + " " + name;
}

// Only a line whose size column holds one number, and nothing else, is read
// at the fixed columns: in the long form that column falls on the date or
// the name, and would give a size that is none.
TEST(FileStatus, WhichLinesHaveTheArchivesColumns) {
  struct {
    std::string line;
    bool fixed;
    const char* why;
  } cases[] = {
      {archive_line("DK", "   1048576", "Dec 15 06:46"), true, "right-aligned"},
      {archive_line("  ", "7", "Jan  1  2020"), true, "left-aligned"},
      {archive_line("DK", "-7", "Jan  1  2020"), true, "signed"},
      {archive_line("DK", "4294967296", "Dec 15 06:46"), true, "too large, but in its column"},
      {archive_line("DK", "   abc", "Dec 15 06:46"), false, "no number"},
      {archive_line("DK", "1 2", "Dec 15 06:46"), false, "two numbers"},
      {archive_line("DK", "1024", "Dec 15", ""), false, "too short for the date"},
      {"-rw-r--r-- 1 ftp ftp 3500000 Dec 16 04:57 m1.mpg", false, "the short long form"},
      {long_form("3500000", "Dec 16 04:57", "a_name_long_enough_for_the_columns.mpg"), false,
       "vsftpd: the column falls on the day"},
      {long_form("3500000", "Dec 16  2020", "a_name_long_enough_for_the_columns.mpg"), false,
       "vsftpd, an older file: day and year"},
      {long_form("3500000000", "Dec 16 04:57", "a_name_long_enough_for_the_columns.mpg"), false,
       "vsftpd, a wider size"},
      {long_form("5", "Dec 16 04:57", "01234 5678901234 a.mpg", "u"), false,
       "a name with a number where the size column is"},
      {"-rw-r--r--   1 ftp-archive-operator film-vaults 1500000000 Dec 16 11:35 sparse-long.mpg",
       false, "long owner and group names: the size in its column, the date one place off"},
      {"-rw-r--r--   1 ftp-archive-operator film-vaults 1500000000  Jan 1  2020 sparse-long.mpg",
       false, "the same, an older file"},
      {"", false, "empty"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(has_fixed_columns(c.line), c.fixed) << c.why << ": " << c.line;
}

TEST(FileStatus, SizeReplies) {
  struct {
    std::string reply;
    int result;
    std::int32_t size;
  } cases[] = {
      {"213 3500000", FTP_OK, 3500000},
      {"213 0", FTP_OK, 0},
      {"213 2147483647", FTP_OK, 2147483647},
      {"213 12  ", FTP_OK, 12},  // trailing blanks
      {"213 2147483648", FTP_NO_SIZE, 0},  // the record holds 31 bits
      {"213 99999999999999999999999", FTP_NO_SIZE, 0},
      {"213 -5", FTP_NO_SIZE, 0},
      {"213 12a", FTP_NO_SIZE, 0},
      {"213 ", FTP_NO_SIZE, 0},
      {"213", FTP_NO_SIZE, 0},
      {"211 12", FTP_NO_SIZE, 0},  // not a size reply
      {"", FTP_NO_SIZE, 0},
  };
  for (const auto& c : cases) {
    std::int32_t size = -1;
    EXPECT_EQ(parse_size_reply(c.reply, size), c.result) << c.reply;
    if (c.result == FTP_OK) {
      EXPECT_EQ(size, c.size) << c.reply;
    }
  }
}

// The date of a line without the fixed columns, 12 characters as the
// archive's are, from the long form's three date fields.
TEST(FileStatus, LongFormDates) {
  struct {
    std::string line, date;
  } cases[] = {
      {"-rw-r--r-- 1 ftp ftp 3500000 Dec 16 04:57 m1.mpg", "Dec 16 04:57"},
      {"-rw-r--r-- 1 ftp ftp 3500000 Jan 1 2020 a name with blanks", "Jan  1  2020"},
      {long_form("5", "Feb 03 10:00", "a.mpg"), "Feb 03 10:00"},
      {"-rw-r--r-- 1 ftp ftp 5", "            "},
      {"no listing at all", "            "},
  };
  for (const auto& c : cases) EXPECT_EQ(long_form_date(c.line), c.date) << c.line;
}

// The archive's own line: its columns, and nothing after the date.
std::string unnamed_archive_line() {
  std::string line = "-rw-r--r--   1 archive  archive      DK";
  line.resize(kSizeColumn, ' ');
  line += "1048576";
  line.resize(kDateColumn, ' ');
  return line + "Dec 15 06:46";
}

// Only a line that names the asked file tells of it: the archive's line
// by the name after its date, the long form's by the name after its time,
// blanks and all; a path that ends in the name names it too. The
// archive's line that names nothing after its date is the asked file's.
TEST(FileStatus, WhichLineNamesTheFile) {
  using K = ListedFile::Kind;
  struct {
    std::string name, line;
    K kind;
    std::string date;
    std::int32_t size = -1;  // checked when not -1
    int in_cache = 0;
  } cases[] = {
      {"movie.mpg", archive_line("DK", "   1048576", "Dec 15 06:46"), K::fixed, "Dec 15 06:46",
       1048576, 1},
      {"movie.mpg", unnamed_archive_line(), K::fixed, "Dec 15 06:46", 1048576, 1},
      {"a b.mpg", unnamed_archive_line() + "   ", K::fixed, "Dec 15 06:46", 1048576, 1},
      {"other.mpg", archive_line("DK", "   1048576", "Dec 15 06:46"), K::none, ""},
      {"a b.mpg", archive_line("  ", "5", "Dec 15 06:46", "a b.mpg"), K::fixed, "Dec 15 06:46"},
      {"a b.mpg", "-rw-r--r--   1 ftp ftp   800000 Dec 16 11:35 a b.mpg", K::long_form,
       "Dec 16 11:35"},
      {"a b.mpg", "-rw-r--r--    1 999        koruftp             2 Dec 16 13:02 a", K::none, ""},
      {"a", "-rw-r--r--    1 999        koruftp             2 Dec 16 13:02 a b.mpg", K::none, ""},
      {"m.mpg", "-rw-r--r--   1 ftp ftp 5 Jan  1  2020 /films/m.mpg", K::long_form, "Jan  1  2020"},
      {"films/m.mpg", "-rw-r--r--   1 ftp ftp 5 Jan  1  2020 m.mpg", K::long_form, "Jan  1  2020"},
      {"m.mpg", "-rw-r--r--   1 ftp ftp 5 Jan  1  2020 xm.mpg", K::none, ""},
      {"inetftpd sp.mpg", "inetftpd: No such file or directory", K::none, ""},
      {"inetftpd sp.mpg", "sp.mpg: No such file or directory", K::none, ""},
      {"sparse-long.mpg",
       "-rw-r--r--   1 ftp-archive-operator film-vaults 1500000000 Dec 16 11:35 sparse-long.mpg",
       K::long_form, "Dec 16 11:35"},
      {"m.mpg", "", K::none, ""},
  };
  for (const auto& c : cases) {
    const ListedFile f = read_listing_line(c.name, c.line);
    EXPECT_EQ(f.kind, c.kind) << c.name << " in " << c.line;
    if (c.kind != K::none) {
      EXPECT_EQ(f.attributes.date, c.date) << c.line;
    }
    if (c.size != -1) {
      EXPECT_EQ(f.result, FTP_OK) << c.line;
      EXPECT_EQ(f.attributes.size, c.size) << c.line;
      EXPECT_EQ(f.attributes.in_cache, c.in_cache) << c.line;
    }
  }
  const ListedFile big = read_listing_line("m.mpg", archive_line("  ", "4294967296", "Dec 15 06:46", "m.mpg"));
  EXPECT_EQ(big.kind, K::fixed);
  EXPECT_EQ(big.result, FTP_NO_SIZE);
}

// A file's listing is one line. Several lines that read as the asked
// file's are a directory's entries: on an archive whose lines end at the
// date, every entry of a directory of that name does.
TEST(FileStatus, ListingsOfOneName) {
  const std::string unnamed = unnamed_archive_line();
  const std::string other = archive_line("  ", "5", "Dec 15 06:46", "other.mpg");
  const std::string named = archive_line("  ", "7", "Dec 15 06:46", "box.mpg");
  const std::string long_named = "-rw-r--r--   1 ftp ftp   800000 Dec 16 11:35 box.mpg";
  using K = ListedFile::Kind;
  struct {
    const char* what;
    Lines lines;
    K kind;
    bool several;
    std::int32_t size = -1;  // checked when not -1
  } cases[] = {
      {"one unnamed line", {unnamed}, K::fixed, false, 1048576},
      {"a total line, then the file's", {"total 1", named}, K::fixed, false, 7},
      {"one named line among others", {other, named, other}, K::fixed, false, 7},
      {"one long-form line among others",
       {"-rw-r--r--   1 ftp ftp 5 Dec 16 11:35 a.mpg", long_named}, K::long_form, false},
      {"two unnamed lines: a directory's two files", {unnamed, unnamed}, K::fixed, true},
      {"three unnamed lines", {unnamed, "total 3", unnamed, unnamed}, K::fixed, true},
      {"an unnamed line and the named one", {named, unnamed}, K::fixed, true},
      {"other files only", {other, other}, K::none, false},
      {"nothing", {}, K::none, false},
  };
  for (const auto& c : cases) {
    ftpServerResponse lines(0);
    for (const std::string& line : c.lines) lines.addLine(line);
    const ListingOfName got = read_listing("box.mpg", lines);
    EXPECT_EQ(got.several, c.several) << c.what;
    EXPECT_EQ(got.line.kind, c.kind) << c.what;
    if (c.size != -1) {
      EXPECT_EQ(got.line.attributes.size, c.size) << c.what;
    }
  }
}

TEST(FileStatus, NamesADaemonMayReadAsPatterns) {
  for (const char* name : {"a b.mpg", "st*r.mpg", "q?.mpg", "q[1].mpg", "{a,b}.mpg", "~x.mpg",
                           "back\\slash.mpg", "tab\t.mpg"})
    EXPECT_TRUE(reads_as_pattern(name)) << name;
  for (const char* name : {"movie.mpg", "films/m-1_2.mpg", "a.b.c", "(x)+y=z.mpg"})
    EXPECT_FALSE(reads_as_pattern(name)) << name;
}

// An MLST reply's entry, as proftpd (a path) and pure-ftpd (the name) give it.
TEST(FileStatus, MlstEntries) {
  struct {
    const char* what;
    std::vector<std::string> lines;
    std::string name;
    bool named;
    long long size;  // -1: no size fact
    std::string modify;
    bool directory = false;
  } cases[] = {
      {"proftpd",
       {"250-Start of list for a b.mpg",
        " modify=20261216130226;perm=adfrw;size=800000;type=file;unique=FE00UA841A7; /b/a b.mpg",
        "250 End of list"},
       "a b.mpg", true, 800000, "20261216130226"},
      {"pure-ftpd",
       {"250-Begin", " type=file;size=2;modify=20261216130226;UNIX.mode=0644; q[1].mpg", "250 End."},
       "q[1].mpg", true, 2, "20261216130226"},
      {"facts in capitals", {"250-x", " Type=File;Size=7;Modify=20200101000000.123; m", "250 y"},
       "m", true, 7, "20200101000000.123"},
      {"no size fact", {"250-x", " type=file; m", "250 y"}, "m", true, -1, ""},
      {"a directory", {"250-x", " type=dir;sizd=4096; m", "250 y"}, "m", false, -1, "", true},
      {"the emulator's directory",
       {"250-Listing \"/b/box.mpg\":", " modify=20261216130226;size=4096;type=dir; /b/box.mpg",
        "250 End MLST."},
       "box.mpg", false, -1, "", true},
      {"a link", {"250-x", " type=OS.unix=slink:/a; m", "250 y"}, "m", false, -1, ""},
      {"another name", {"250-x", " type=file;size=2; a", "250 y"}, "a b.mpg", false, -1, ""},
      {"a single line", {"250 m"}, "m", false, -1, ""},
      {"no facts", {"250-x", " m", "250 y"}, "m", false, -1, ""},
  };
  for (const auto& c : cases) {
    const MlstEntry e = parse_mlst_reply(c.lines, c.name);
    EXPECT_EQ(e.names_file, c.named) << c.what;
    EXPECT_EQ(e.names_directory, c.directory) << c.what;
    if (!c.named) continue;
    EXPECT_EQ(e.has_size, c.size >= 0) << c.what;
    if (c.size >= 0) {
      EXPECT_EQ(e.size, c.size) << c.what;
    }
    EXPECT_EQ(e.modify, c.modify) << c.what;
  }
}

// An MLST time (UTC) in the listing's form, recent or not by ls's rule.
TEST(FileStatus, MlstDates) {
  const std::time_t now = 1797424946;  // 2026-12-16 12:42:26 UTC
  struct {
    std::string modify, date;
  } cases[] = {
      {"20261216130226", "Dec 16 13:02"},       // a little ahead of our clock
      {"20261201080910.5", "Dec  1 08:09"},
      {"20260701000000", "Jul  1 00:00"},
      {"20260601000000", "Jun  1  2026"},       // older than six months
      {"20270101000000", "Jan  1  2027"},       // later than an hour ahead
      {"19991231235959", "Dec 31  1999"},
      {"2026121613022", "            "},
      {"20261316130226", "            "},
      // Days the month does not have: mktime would move them on.
      {"20260230120000", "            "},
      {"20260229120000", "            "},
      {"20260431120000", "            "},
      {"20261200120000", "            "},
      {"20240229120000", "Feb 29  2024"},  // a leap year
      {"19000229120000", "            "},  // a century that is not one
      {"20000229120000", "Feb 29  2000"},  // one of four hundred
      {"20261131120000", "            "},
      {"20261130120000", "Nov 30 12:00"},
      {"20261216240000", "            "},
      {"20261216126000", "            "},
      {"20261216130226x", "            "},
      {"", "            "},
  };
  for (const auto& c : cases) EXPECT_EQ(mlst_date(c.modify, now), c.date) << c.modify;
  // MDTM states the same time in its reply.
  struct {
    std::string reply, date;
  } mdtm[] = {
      {"213 20261216130226", "Dec 16 13:02"},
      {"213 20260601000000 ", "Jun  1  2026"},
      {"213 20261216130226.25", "Dec 16 13:02"},
      {"213 1216130226", "            "},
      {"213 20260230120000", "            "},  // no "Mar  2  2026"
      {"550 a b.mpg: No such file or directory", "            "},
      {"", "            "},
  };
  for (const auto& c : mdtm) EXPECT_EQ(mdtm_date(c.reply, now), c.date) << c.reply;
}

TEST(Listing, EmptyDirectoriesAndDotEntries) {
  EXPECT_TRUE(says_no_files("550 No files found."));
  EXPECT_TRUE(says_no_files("550 no files found"));
  EXPECT_FALSE(says_no_files("550 ro: No such file or directory."));
  EXPECT_FALSE(says_no_files("450 No files found."));
  EXPECT_FALSE(says_no_files("550"));
  ftpServerResponse names(0);
  for (const char* n : {".", "a", "..", "b", ".hidden", "...", "."}) names.addLine(n);
  drop_dot_entries(names);
  EXPECT_EQ(std::vector<std::string>(names.lines.begin(), names.lines.begin() + names.count),
            (std::vector<std::string>{"a", "b", ".hidden", "..."}));
}

// Whether an NLST can say that a name is not there: read whole, of the
// directory that holds the name, which it would show.
TEST(Listing, WhatAnNlstSaysOfOneName) {
  ftpServerResponse names(0);
  for (const char* n : {"a b.mpg", "q[1].mpg", "a"}) names.addLine(n);
  EXPECT_TRUE(lists_name(names, "a b.mpg"));
  EXPECT_FALSE(lists_name(names, "a b"));
  EXPECT_FALSE(lists_name(names, "b.mpg"));
  EXPECT_FALSE(lists_name(ftpServerResponse(0), "a"));
  EXPECT_TRUE(says_cut_short({"226-Output truncated to 10000 matches", "226 10000 matches total"}));
  EXPECT_TRUE(says_cut_short({"226 Listing TRUNCATED"}));
  EXPECT_FALSE(says_cut_short({"226-Options: -l ", "226 2 matches total"}));
  EXPECT_FALSE(says_cut_short({}));
  for (const char* name : {"a b.mpg", "q[1].mpg", "x.mpg."}) EXPECT_TRUE(nlst_shows(name)) << name;
  for (const char* name : {".a b.mpg", "films/a b.mpg", ""}) EXPECT_FALSE(nlst_shows(name)) << name;
}

}  // namespace
