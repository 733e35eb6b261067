// forged_keys_test.cpp -- what a stranger holding only published references
// reaches: keys next to koru_server's own lead to no copy's latch, and keys
// next to a gateway's entry lead to no client object. The copies that were
// running stay in upload until their gateway really ends them.
#include "AS_proxy.hh"
#include "VFS_proxy.hh"
#include "cm_standin.h"
#include "filegate.h"
#include "ftp_archive.h"
#include "lock_manager.hh"
#include "object_keys.h"
#include "system_test.h"
#include "vaultgate.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

namespace {

using ms::outcome;
using namespace std::chrono_literals;

// Objects at the keys next to published's, at its address: where objects
// made after it would lie if their ids were counted.
std::vector<CORBA::Object_var> neighbours(CORBA::Object_ptr published, int span) {
  CORBA::String_var ior = bed::orb()->object_to_string(published);
  bed::IiopProfile p;
  EXPECT_TRUE(bed::iiop_profile(ior.in(), p)) << ior.in();
  std::vector<CORBA::Object_var> out;
  for (const std::string& key : bed::neighbour_keys(p.key, span))
    out.emplace_back(bed::orb()->string_to_object(bed::corbaloc_of(p.host, p.port, key).c_str()));
  return out;
}

// What a call on a forged reference met: the system exception's name, or
// "answered" when some object took it.
std::string forged(const std::function<void()>& call) {
  try {
    call();
    return "answered";
  } catch (const CORBA::SystemException& e) {
    return e._name();
  }
}

struct ForgedKeys : ms::SystemTest {
  bed::FtpArchive archive;
  bed::Vaultgate vault{names, bed::Vaultgate::server_of(archive), "vault1"};
  bed::ContentManager cm;
  bed::Filegate video{names};

  void SetUp() override {
    SystemTest::SetUp();
    if (HasFatalFailure()) return;
    ui->register_VFS(root, "filegate", "V1", 0);
    ui->register_AS(root, "vault1", "A1");
  }

  // The stored-file states of the video server's records, by name.
  std::map<std::string, int> video_files() {
    VFSdata_var d = ui->get_VFS_info(root, "V1");
    std::map<std::string, int> out;
    for (CORBA::ULong k = 0; k < d->files.length(); ++k)
      out[d->files[k].file_name.in()] = d->files[k].file_stat;
    return out;
  }
};

TEST_F(ForgedKeys, KeysNextToTheServersReachNoLatch) {
  // Two uploads wait for their senders, each on a latch of its own.
  const std::string bytes[] = {bed::random_bytes(1048576, 21), bed::random_bytes(1048576 + 3, 22)};
  const char* names_of[] = {"one", "two"};
  int ports[2];
  for (int k = 0; k < 2; ++k) {
    ports[k] = bed::free_port();
    const std::string path = std::string("/") + names_of[k];
    ASSERT_EQ(outcome([&] { ui->insert_movie(root, ms::attributes(path, bytes[k].size(), ports[k])); }),
              "ok");
    ASSERT_TRUE(cm.wait_log(std::string("cm_session_create name=\"") + names_of[k] + "\""));
  }

  CORBA::Object_var published = server.object();
  int n = 0;
  for (CORBA::Object_var& obj : neighbours(published.in(), 16)) {
    lock_manager_var latch = lock_manager::_unchecked_narrow(obj.in());
    EXPECT_EQ(forged([&] { latch->release(lm_success); }), "OBJECT_NOT_EXIST") << "key " << n;
    ++n;
  }

  // Both copies are still in upload, and complete once their senders have sent.
  std::map<std::string, int> files = video_files();
  ASSERT_EQ(files.size(), 2u);
  for (const auto& [name, stat] : files) EXPECT_TRUE(stat & 2) << name << " is no longer uploading";
  for (int k = 0; k < 2; ++k) {
    const int fd = bed::connect_from("127.0.0.1", ports[k]);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(bed::send_all(fd, bytes[k]));
    ::close(fd);
  }
  EXPECT_TRUE(bed::eventually([&] {
    files = video_files();
    return files.size() == 2 && !(files["one"] & 2) && !(files["two"] & 2);
  }, 60s));
  EXPECT_EQ(cm.title("one"), bytes[0]);
  EXPECT_EQ(cm.title("two"), bytes[1]);
}

TEST_F(ForgedKeys, KeysNextToAGatewaysEntryReachNoClientObject) {
  struct Gateway {
    const char* what;
    CORBA::Object_ptr entry;
    std::function<CORBA::Object_ptr()> open;  // a client object, made as a caller does
    std::function<void(CORBA::Object_ptr)> use;  // one operation of a client object
    std::function<void(CORBA::Object_ptr)> close;
  };
  AS_proxy_var as = AS_proxy::_narrow(CORBA::Object_var(vault.entry()).in());
  VFS_proxy_var vfs = VFS_proxy::_narrow(CORBA::Object_var(video.entry()).in());
  const Gateway gateways[] = {
      {"vaultgate", as.in(), [&] { return CORBA::Object_ptr(as->create_client()); },
       [](CORBA::Object_ptr o) {
         AS_proxy_client_var c = AS_proxy_client::_unchecked_narrow(o);
         AS_proxy_client::file_names_var listed = c->get_list_of_files();
       },
       [&](CORBA::Object_ptr o) {
         AS_proxy_client_var c = AS_proxy_client::_unchecked_narrow(o);
         as->close_client(c.in());
       }},
      {"filegate", vfs.in(), [&] { return CORBA::Object_ptr(vfs->create_client()); },
       [](CORBA::Object_ptr o) {
         VFS_proxy_client_var c = VFS_proxy_client::_unchecked_narrow(o);
         CORBA::String_var address = c->getVFSIPAddress();
       },
       [&](CORBA::Object_ptr o) {
         VFS_proxy_client_var c = VFS_proxy_client::_unchecked_narrow(o);
         vfs->close_client(c.in());
       }},
  };
  for (const Gateway& g : gateways) {
    SCOPED_TRACE(g.what);
    CORBA::Object_var mine;
    ASSERT_EQ(outcome([&] { mine = g.open(); }), "ok");
    int n = 0;
    for (CORBA::Object_var& obj : neighbours(g.entry, 16)) {
      EXPECT_EQ(forged([&] { g.use(obj.in()); }), "OBJECT_NOT_EXIST") << "key " << n;
      ++n;
    }
    // The caller's own client object was served all along.
    EXPECT_EQ(outcome([&] { g.use(mine.in()); }), "ok");
    EXPECT_EQ(outcome([&] { g.close(mine.in()); }), "ok");
  }
}

}  // namespace
