// Two gateways in front of one stand-in that is two video hosts: each
// gateway reaches its own host's titles, data ports and status, and nothing
// of the other's.
#include "cm_standin.h"
#include "gateway_client.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using gw::client_of;
using gw::gateway_code;

// Returns a connected descriptor that the caller must close, or -1 when the connection is refused;
// in that case the socket is closed here first.
int connect_to(const std::string& host, CORBA::ULong port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa = bed::ipv4(host, static_cast<int>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads until the peer closes (recv gives 0) or fails, then closes the descriptor itself, so the
// caller must not use it again.
std::string read_all(int fd) {
  std::string data;
  char buf[65536];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) data.append(buf, static_cast<size_t>(n));
  close(fd);
  return data;
}

// Copies the gateway's title list into plain strings, in the order the gateway returns them.
std::vector<std::string> listed(VFS_proxy_client_ptr c) {
  vfs_CMContentList_var list;
  c->cmContentList(list.out());
  std::vector<std::string> names;
  for (CORBA::ULong i = 0; i < list->val.length(); ++i) names.push_back(list->val[i].in());
  return names;
}

TEST(VideoHosts, EachGatewaySeesOnlyItsOwnHost) {
  bed::NameServer names;
  bed::ContentManager::Options o;
  // The default host gets 100 units of 46,750 bytes. The second host gets 1000 units, which is
  // 46,750,000 bytes or about 44.6 megabytes, so its expected free space is 44.
  o.capacity = 46750LL * 100;
  bed::ContentManager::Host second;
  second.address = "127.0.0.2";
  second.capacity = 46750LL * 1000;
  second.total_bandwidth = 900;
  second.current_bandwidth = 300;
  // The second host answers every title rename with status 7, so its rename is refused and its
  // "new" title keeps its name, while the first host ends with "renamed".
  second.fail = {"cm_title_rename=7"};
  o.hosts = {second};
  bed::ContentManager cm(o);
  cm.at("127.0.0.1").put_title("one", "1");
  // Title "two" is exactly one 46,750-byte unit long.
  cm.at("127.0.0.2").put_title("two", std::string(46750, '2'));

  struct Host {
    std::string address, own, other;
    CORBA::ULong total_bandwidth, current_bandwidth;
    CORBA::ULong free_megabytes;  // whole units of 46,750 bytes left, in megabytes
    int rename_status;  // -1: renamed
  };
  const Host hosts[] = {
      {"127.0.0.1", "one", "two", 100000000, 0, 4, -1},
      {"127.0.0.2", "two", "one", 900, 300, 44, 7},
  };
  for (const Host& h : hosts) {
    SCOPED_TRACE(h.address);
    const std::string tag = h.address.substr(h.address.rfind('.') + 1);
    // The gateway lives only for this iteration, so each host is served by its own gateway
    // process.
    bed::Filegate gate(names, {h.address, "filegate" + tag, "filegate_kill" + tag, {}, {}});
    VFS_proxy_client_var c = client_of(gate);
    const bed::ContentManager::View host = cm.at(h.address);

    CORBA::String_var address = c->getVFSIPAddress();
    EXPECT_EQ(std::string(address.in()), h.address);
    EXPECT_EQ(listed(c), std::vector<std::string>{h.own});
    vfs_CMStatOut stat;
    c->cmStat(stat);
    EXPECT_EQ(stat.totalBandwidth, h.total_bandwidth);
    EXPECT_EQ(stat.currentBandwidth, h.current_bandwidth);
    EXPECT_EQ(stat.freeSpace.var().low, h.free_megabytes);

    // A new title: its data port listens on the host's own address.
    vfs_CMCreateOut created;
    c->cmCreate(gw::create_request("new"), created);
    const int fd = connect_to(h.address, created.port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(bed::send_all(fd, "new on " + h.address));
    // The socket is closed before cmClose so that all the bytes are written before the session
    // ends; only then can the stored title be compared.
    close(fd);
    c->cmClose(created.handle);
    EXPECT_EQ(host.title("new"), "new on " + h.address);

    vfs_CMOpenOut opened;
    c->cmOpen(gw::open_request(h.own), opened);
    EXPECT_EQ(read_all(connect_to(h.address, opened.port)), host.title(h.own));
    c->cmClose(opened.handle);

    // The other host's title is not there for this one, and stays put.
    EXPECT_EQ(gateway_code([&] { c->cmDelete(h.other.c_str()); }),
              static_cast<int>(vfs_CMSTATUS_BAD_TITLE_NAME));
    // The refused delete left the other title in place on its own host.
    EXPECT_TRUE(cm.at(h.other == "one" ? "127.0.0.1" : "127.0.0.2").has_title(h.other));
    vfs_CMRenameIn rename;
    rename.oldName = CORBA::string_dup("new");
    rename.newName = CORBA::string_dup("renamed");
    EXPECT_EQ(gateway_code([&] { c->cmRename(rename); }), h.rename_status);

    // The delete did reach this gateway's own host, which refused it with status 4.
    EXPECT_TRUE(host.wait_log("cm_title_delete name=\"" + h.other + "\" -> status=4"))
        << cm.log();
    EXPECT_TRUE(host.wait_log("data receive handle=")) << cm.log();
  }
  // Each host's log holds its own calls only.
  EXPECT_EQ(cm.at("127.0.0.1").log().find("cm_session_open name=\"two\""), std::string::npos)
      << cm.log();
  EXPECT_EQ(cm.at("127.0.0.2").log().find("cm_session_open name=\"one\""), std::string::npos)
      << cm.log();
  // The first host's rename succeeded and the second host's was refused, as the table's
  // rename_status column expects.
  EXPECT_EQ(cm.at("127.0.0.1").titles(), (std::vector<std::string>{"one", "renamed"}));
  EXPECT_EQ(cm.at("127.0.0.2").titles(), (std::vector<std::string>{"new", "two"}));
}

}  // namespace
