// cm_restarts.h -- the fixture of the tests of what a copy leaves open on a
// content manager: koru_server with an archive (the emulator, behind
// vaultgate) and a video server (the content-manager stand-in, behind
// filegate), a movie on both, and a content manager that the test starts
// again over the same titles with the rules of its case. Each run of the
// stand-in numbers its sessions anew from the same seed, so a run started
// again gives the same handles in the same order.
#pragma once

#include "cm_sessions.h"
#include "cm_standin.h"
#include "filegate.h"
#include "ftp_archive.h"
#include "system_test.h"
#include "vaultgate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

namespace ms {

using namespace std::chrono_literals;

struct CmRestarts : SystemTest {
  std::string hold = bed::make_temp_dir("hold") + "/hold";  // while it exists, the
                                                             // archive holds back its replies
  bed::FtpArchive archive{[this] {
    bed::FtpArchive::Options o;
    o.hold_completion = hold;
    return o;
  }()};
  bed::Vaultgate vault{names, bed::Vaultgate::server_of(archive), "vault1"};
  std::string titles = bed::make_temp_dir("cm-titles");
  std::unique_ptr<bed::ContentManager> cm = start_cm({});
  bed::Filegate video{names};
  std::string bytes = bed::random_bytes(400000, 44);

  // The stand-in over the test's titles, with these rules.
  std::unique_ptr<bed::ContentManager> start_cm(bed::ContentManager::Options o) {
    o.title_dir = titles;
    o.args.insert(o.args.end(), {"--handle-seed", "7"});
    return std::make_unique<bed::ContentManager>(std::move(o));
  }
  // Stopped, and started again with other rules: its sessions are gone,
  // its titles stay, and it numbers its sessions from the start again.
  void restart_cm(bed::ContentManager::Options o) {
    cm.reset();
    cm = start_cm(std::move(o));
  }

  void SetUp() override {
    SystemTest::SetUp();
    if (HasFatalFailure()) return;
    ui->register_AS(root, "vault1", "A1");
    ui->register_VFS(root, "filegate", "V1", 0);
    // Uploaded into V1, then copied into A1.
    insert_both("/m", bytes);
  }

  void insert_both(const std::string& path, const std::string& b) {
    insert(root, path, b);
    ASSERT_TRUE(bed::eventually([&] { return complete_on(path, "V1") && complete_on(path, "A1"); },
                                60s))
        << server.process().out();
  }

  // Whether path has a copy on that server that is neither being written
  // nor the target of a copy that failed.
  bool complete_on(const std::string& path, const std::string& server_name) {
    try {
      movie_data_var d = ui->get_movie_info(root, path.c_str());
      for (const auto* list : {&d->present_AS, &d->present_VFS})
        for (CORBA::ULong k = 0; k < list->length(); ++k)
          if (server_name == (*list)[k].server_name.in() &&
              !((*list)[k].file_stat & FILE_UPLOADING))
            return true;
    } catch (const no_info_available&) {
    }
    return false;
  }

  // The stored name of path's copy on that server, or "" when it has none.
  std::string stored_name(const std::string& path, const std::string& server_name) {
    try {
      movie_data_var d = ui->get_movie_info(root, path.c_str());
      for (const auto* list : {&d->present_AS, &d->present_VFS})
        for (CORBA::ULong k = 0; k < list->length(); ++k)
          if (server_name == (*list)[k].server_name.in()) return (*list)[k].file_name.in();
    } catch (const no_info_available&) {
    }
    return "";
  }

  // The copy of path off that server, gone from the catalogue and from
  // the server.
  void remove_from(const std::string& path, const std::string& server_name) {
    ASSERT_EQ(outcome([&] { ui->remove_file_from(root, path.c_str(), server_name.c_str()); }),
              "ok");
    const std::string name = path.substr(1);
    ASSERT_TRUE(bed::eventually([&] {
      return server_name == "V1" ? !cm->has_title(name)
                                 : file_of(archive.root() + "/" + name) == "<none>";
    }, 30s)) << server.process().out();
  }

  // The titles of the sessions the content manager holds open, once it
  // holds exactly those (sorted).
  bool sessions_are(std::vector<std::string> titles_open) {
    std::sort(titles_open.begin(), titles_open.end());
    return bed::eventually([&] {
      auto open = open_sessions(cm->host());
      if (!open) return false;
      std::sort(open->begin(), open->end());
      return *open == titles_open;
    }, 30s);
  }

  // Every client object filegate made was given back: each holds a
  // connection of its own to the content manager, and none is left.
  bool clients_given_back() {
    return bed::eventually([&] { return connections_to(cm->port()) == 0; }, 30s);
  }

  // The established TCP connections of this network namespace to that port
  // of 127.0.0.1.
  static int connections_to(int port) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);  // the heading
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    int n = 0;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (remote == wanted && state == "01") ++n;
    }
    return n;
  }
};

}  // namespace ms
