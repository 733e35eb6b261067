// The FTP client against what common FTP daemons really answered (the
// captures in replies/): the status of every file they listed and the names
// of every directory, read from the daemons' own lines.
#include "daemon_replies.h"
#include "ftp_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using Lines = std::vector<std::string>;

const std::string kNoDate(kDateWidth, ' ');

// How a status is found: the listing line, checked by MLST (the archive's
// columns), the listing line's date and SIZE (the common long form), MLST
// (a name that a glob reads, which the listing did not name), SIZE alone
// (no listing line, no MLST), then MDTM for its date, or then NLST to see
// whether a name that nothing could report is there at all.
enum class Via {
  columns, list_and_size, mlst, size, mlst_then_size, mlst_size_mdtm, mlst_size_nlst
};

Lines asked(Via via, const std::string& name) {
  Lines out = {"PASV", "LIST " + name};
  if (via != Via::list_and_size && via != Via::size) out.push_back("MLST " + name);
  if (via != Via::columns && via != Via::mlst) out.insert(out.end(), {"TYPE I", "SIZE " + name});
  if (via == Via::mlst_size_mdtm) out.push_back("MDTM " + name);
  if (via == Via::mlst_size_nlst) out.insert(out.end(), {"PASV", "NLST"});
  return out;
}

struct Status {
  std::string daemon, dir, name;
  int result;
  std::int32_t size;
  std::string date;  // as the daemon wrote it; MLST's and MDTM's may also be
                     // in the older-than-six-months form, with the year
  Via via;
  int in_cache = 0;
};

// Every LIST of the captures, with what the gateway must make of it. The
// long owner and group names put the common long form's size in the size
// column of the archive's layout; the date stays the daemon's own.
const std::vector<Status>& statuses() {
  static const std::vector<Status> all = {
      // inetutils runs ls on each word: its lines name "inetftpd" and
      // "sp.mpg", not the file, so only SIZE tells, and MDTM the date (this
      // capture has none: the date stays blank).
      {"inetftpd", "b", "inetftpd sp.mpg", FTP_OK, 800000, kNoDate, Via::mlst_size_mdtm},
      {"inetftpd", "b", "inetftpd-z0.mpg", FTP_OK, 0, "Dec 16 11:35", Via::list_and_size},
      {"inetftpd", "lo", "owned-long.mpg", FTP_OK, 777777, "Dec 16 11:35", Via::list_and_size},
      {"inetftpd", "lo", "sparse-long.mpg", FTP_OK, 1500000000, "Dec 16 11:35", Via::list_and_size},
      {"proftpd", "b", "proftpd sp.mpg", FTP_OK, 800000, "Dec 16 11:35", Via::list_and_size},
      {"proftpd", "b", "proftpd-z0.mpg", FTP_OK, 0, "Dec 16 11:35", Via::list_and_size},
      {"proftpd", "lo", "owned-long.mpg", FTP_OK, 777777, "Dec 16 11:35", Via::list_and_size},
      {"proftpd", "lo", "sparse-long.mpg", FTP_OK, 1500000000, "Dec 16 11:35", Via::list_and_size},
      // Its capture lists no "pureftpd sp.mpg" at all (NLST, SIZE): it is
      // absent, and said so.
      {"pureftpd", "b", "pureftpd sp.mpg", FTP_NOT_FOUND, 0, "", Via::mlst_then_size},
      {"pureftpd", "b", "pureftpd-z0.mpg", FTP_OK, 0, "Dec 16 11:36", Via::list_and_size},
      {"pureftpd", "lo", "owned-long.mpg", FTP_OK, 777777, "Dec 16 11:35", Via::list_and_size},
      {"pureftpd", "lo", "sparse-long.mpg", FTP_OK, 1500000000, "Dec 16 11:35", Via::list_and_size},
      {"pyftpd", "b", "pyftpd sp.mpg", FTP_OK, 800000, "Dec 16 11:36", Via::list_and_size},
      {"pyftpd", "b", "pyftpd-z0.mpg", FTP_OK, 0, "Dec 16 11:36", Via::list_and_size},
      {"pyftpd", "lo", "owned-long.mpg", FTP_OK, 777777, "Dec 16 11:35", Via::list_and_size},
      {"pyftpd", "lo", "sparse-long.mpg", FTP_OK, 1500000000, "Dec 16 11:35", Via::list_and_size},
      {"proftpd-patterns", "b", "a b.mpg", FTP_OK, 800000, "Dec 16 13:02", Via::list_and_size},
      {"proftpd-patterns", "b", "q[1].mpg", FTP_OK, 2, "Dec 16 13:02", Via::list_and_size},
      // LIST of a missing file is refused 450 there; SIZE says it is absent.
      {"proftpd-patterns", "b", "nope.mpg", FTP_NOT_FOUND, 0, "", Via::size},
      // pure-ftpd globs each word: "LIST a b.mpg" lists the file "a", and
      // "LIST q[1].mpg" nothing; MLST reads the name as it is.
      {"pureftpd-patterns", "b", "a b.mpg", FTP_OK, 800000, "Dec 16 13:02", Via::mlst},
      {"pureftpd-patterns", "b", "q[1].mpg", FTP_OK, 2, "Dec 16 13:02", Via::mlst},
      {"pureftpd-patterns", "b", "nope.mpg", FTP_NOT_FOUND, 0, "", Via::size},
      {"inetftpd-patterns", "b", "a b.mpg", FTP_OK, 800000, "Dec 16 13:02", Via::mlst_size_mdtm},
      {"inetftpd-patterns", "b", "q[1].mpg", FTP_OK, 2, "Dec 16 13:02", Via::list_and_size},
      {"inetftpd-patterns", "b", "no pe.mpg", FTP_NOT_FOUND, 0, "", Via::mlst_then_size},
      // The archive's columns tell all, unless MLST says the name is a
      // directory: its listing is that of the file box.mpg inside it.
      {"emulator", "b", "movie.mpg", FTP_OK, 1048576, "Dec 16 13:02", Via::columns, 1},
      {"emulator", "b", "box.mpg", FTP_NO_SIZE, 0, "", Via::columns},
      // Lines that end at the date are the asked file's; with neither MLST
      // nor SIZE, a pattern name that nothing lists in NLST is absent.
      {"emulator-bare", "b", "big.mpg", FTP_OK, 1048576, "Dec 16 13:02", Via::columns, 1},
      {"emulator-bare", "b", "a b.mpg", FTP_OK, 800000, "Dec 16 13:02", Via::columns},
      {"emulator-bare", "b", "no pe.mpg", FTP_NOT_FOUND, 0, "", Via::mlst_size_nlst},
      {"emulator-bare", "b", "n[o]pe.mpg", FTP_NOT_FOUND, 0, "", Via::mlst_size_nlst},
  };
  return all;
}

TEST(DaemonReplies, TheStatusOfEveryFileADaemonWasAskedFor) {
  for (const Status& s : statuses())
    EXPECT_NE(capture(s.daemon).find(s.dir, "LIST " + s.name), nullptr) << s.daemon << ": " << s.name;
  for (const std::string& daemon : captured_daemons()) {
    for (const Answer& list : capture(daemon).answers) {
      if (list.command.compare(0, 5, "LIST ") != 0) continue;
      const std::string name = list.command.substr(5);
      const auto& all = statuses();
      const auto row = std::find_if(all.begin(), all.end(), [&](const Status& s) {
        return s.daemon == daemon && s.dir == list.dir && s.name == name;
      });
      ASSERT_NE(row, all.end()) << daemon << " " << list.dir << ": no expectation for " << name;
      const std::string what = daemon + " " + list.dir + ": " + name;
      ReplayPeer peer(capture(daemon), list.dir);
      FtpConnection c;
      ASSERT_GE(ftpOpen("127.0.0.1", "u", "p", peer.port(), c), 0) << what;
      ftpFileAttributes a;
      EXPECT_EQ(ftpGetFileStatus(c, name, a), row->result) << what;
      if (row->result == FTP_OK) {
        EXPECT_EQ(a.size, row->size) << what;
        EXPECT_EQ(a.in_cache, row->in_cache) << what;
        if (row->via == Via::mlst || row->via == Via::mlst_size_mdtm) {
          const std::string older = row->date.substr(0, 7) + " 2026";
          EXPECT_TRUE(a.date == row->date || a.date == older) << what << ": " << a.date;
        } else {
          EXPECT_EQ(a.date, row->date) << what;
        }
      }
      ftpClose(c);
      Lines sent = peer.received();
      sent.erase(sent.begin(), sent.begin() + 3);  // the login
      EXPECT_EQ(sent, asked(row->via, name)) << what;
    }
  }
}

struct Names {
  std::string daemon, dir;
  std::set<std::string> names;
};

// Every NLST of the captures: the directory's files, without pure-ftpd's
// "." and "..", and inetutils' "550 No files found." is an empty directory.
TEST(DaemonReplies, TheNamesOfEveryDirectoryADaemonListed) {
  const std::vector<Names> all = {
      {"inetftpd", "b", {"inetftpd sp.mpg", "inetftpd-big.mpg", "inetftpd-z0.mpg"}},
      {"inetftpd", "lo", {"empty-long.mpg", "sparse-long.mpg", "owned-long.mpg"}},
      {"inetftpd", "ro", {}},
      {"proftpd", "b", {"proftpd-big.mpg", "proftpd sp.mpg", "proftpd-z0.mpg"}},
      {"proftpd", "lo", {"empty-long.mpg", "sparse-long.mpg", "owned-long.mpg"}},
      {"proftpd", "ro", {}},
      {"pureftpd", "b", {"pureftpd-big.mpg", "pureftpd-z0.mpg"}},
      {"pureftpd", "lo", {"empty-long.mpg", "sparse-long.mpg", "owned-long.mpg"}},
      {"pureftpd", "ro", {}},
      {"pyftpd", "b", {"pyftpd sp.mpg", "pyftpd-big.mpg", "pyftpd-z0.mpg"}},
      {"pyftpd", "lo", {"empty-long.mpg", "owned-long.mpg", "sparse-long.mpg"}},
      {"pyftpd", "ro", {}},
      {"proftpd-patterns", "b", {"q[1].mpg", "a b.mpg", "a"}},
      {"proftpd-patterns", "ro", {}},
      {"pureftpd-patterns", "b", {"q[1].mpg", "a b.mpg", "a"}},
      {"pureftpd-patterns", "ro", {}},
      {"inetftpd-patterns", "b", {"q[1].mpg", "a b.mpg"}},
      {"inetftpd-patterns", "ro", {}},
      {"emulator", "b", {"box.mpg", "movie.mpg"}},
      {"emulator", "ro", {}},
      {"emulator-bare", "b", {"a b.mpg", "big.mpg"}},
      {"emulator-bare", "ro", {}},
  };
  for (const Names& n : all)
    EXPECT_NE(capture(n.daemon).find(n.dir, "NLST"), nullptr) << n.daemon << ": " << n.dir;
  for (const std::string& daemon : captured_daemons()) {
    for (const Answer& nlst : capture(daemon).answers) {
      if (nlst.command != "NLST") continue;
      const auto row = std::find_if(all.begin(), all.end(), [&](const Names& n) {
        return n.daemon == daemon && n.dir == nlst.dir;
      });
      ASSERT_NE(row, all.end()) << daemon << ": no expectation for " << nlst.dir;
      const std::string what = daemon + " " + nlst.dir;
      ReplayPeer peer(capture(daemon), nlst.dir);
      FtpConnection c;
      ASSERT_GE(ftpOpen("127.0.0.1", "u", "p", peer.port(), c), 0) << what;
      ftpServerResponse names;
      EXPECT_EQ(ftpListFiles(c, names), FTP_OK) << what;
      const Lines got(names.lines.begin(), names.lines.begin() + names.count);
      EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), row->names) << what;
      EXPECT_EQ(got.size(), row->names.size()) << what;
      ftpClose(c);
    }
  }
}

}  // namespace
