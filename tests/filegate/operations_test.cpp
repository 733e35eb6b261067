// The gateway's operations end to end: filegate as a process between the
// test and the stand-in content manager, checked against its call log.
#include "cm_standin.h"
#include "gateway_client.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using gw::client_of;
using gw::gateway_code;

// Overlapping matches count, because each search resumes one byte after the last match: "aa"
// occurs twice in "aaa".
size_t count_of(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Connects to a data port and writes the bytes, then closes.
void write_port(int port, const std::string& bytes) {
  // On a failed connect nothing is written, so the later check of the stored title is what fails.
  const int fd = bed::connect_now(port);
  if (fd < 0) return;
  // With MSG_NOSIGNAL, a peer that has gone away makes send return an error rather than raise
  // SIGPIPE in the test process.
  EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// Reads what a data port sends until it closes.
std::string read_port(int port) {
  const int fd = bed::connect_now(port);
  std::string data;
  // An unreachable port yields an empty string, which then differs from the expected bytes.
  if (fd < 0) return data;
  char buf[65536];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) data.append(buf, static_cast<size_t>(n));
  close(fd);
  return data;
}

// Each test gets its own naming service, which its gateway binds into.
class Operations : public ::testing::Test {
 protected:
  bed::NameServer names;
};

TEST_F(Operations, TitlesAreCreatedListedRenamedAndDeleted) {
  bed::ContentManager cm;
  bed::Filegate gate(names);
  VFS_proxy_client_var c = client_of(gate);

  vfs_CMCreateOut created;
  c->cmCreate(gw::create_request("first"), created);
  EXPECT_GT(created.port, 0u);
  EXPECT_TRUE(cm.wait_log("cm_session_create name=\"first\" flag=88 type=1 speed=1 "
                          "format=\"mpeg\" rate=1500000 createDate={0,0} "
                          "terminateDate={2147483647,999999999} info=\"\" playsize=0 -> status=0"))
      << cm.log();
  // The flag in hexadecimal, the dates not written.
  EXPECT_NE(gate.process().out().find("\nVFS_proxy_client_i::cmCreate out()\n"
                                      "Parameters for cmCreate():\n"
                                      "\tname: first\n"
                                      "\tflag: 58\n"
                                      "\ttype: 1\n"
                                      "\tspeed: 1\n"
                                      "\tformat: mpeg\n"
                                      "\trate: 1500000\n"
                                      "\tcreateDate: not processed\n"
                                      "\tterminateDate: not processed\n"
                                      "\tinfo: \n"
                                      "\tplaysize: 0\n"),
            std::string::npos)
      << gate.process().out();
  // The data is written and the connection closed before cmClose, so the title holds "content"
  // when the session ends.
  write_port(static_cast<int>(created.port), "content");
  c->cmClose(created.handle);
  EXPECT_EQ(cm.title("first"), "content");

  vfs_CMContentList_var list;
  c->cmContentList(list.out());
  // Both the separate count len and the sequence length are checked, since the gateway fills each
  // of them.
  ASSERT_EQ(list->len, 1u);
  ASSERT_EQ(list->val.length(), 1u);
  EXPECT_STREQ(list->val[0], "first");

  vfs_CMTitleStatOut_var stat;
  c->cmTitleStat("first", stat.out());
  EXPECT_STREQ(stat->format, "mpeg");
  ASSERT_EQ(stat->contentDescr.len, stat->contentDescr.val.length());
  ASSERT_GE(stat->contentDescr.len, 1u);
  // Play size travels as a union; the gateway fills it in its variable form.
  EXPECT_EQ(stat->contentDescr.val[0].playsize._d(), vfs_DISC_VAR);

  vfs_CMRenameIn rename;
  rename.oldName = CORBA::string_dup("first");
  rename.newName = CORBA::string_dup("second");
  c->cmRename(rename);
  EXPECT_TRUE(cm.has_title("second"));
  EXPECT_FALSE(cm.has_title("first"));

  c->cmDelete("second");
  EXPECT_FALSE(cm.has_title("second"));
  EXPECT_NE(cm.log().find("cm_title_delete name=\"second\" -> status=0"), std::string::npos);

  // The content manager's refusal arrives with its status and text.
  std::string reason;
  // Deleting the now missing title raises the gateway exception, which carries the content
  // manager's status and its text.
  EXPECT_EQ(gateway_code([&] { c->cmDelete("second"); }, &reason),
            static_cast<int>(vfs_CMSTATUS_BAD_TITLE_NAME));
  EXPECT_EQ(reason, "BAD TITLE NAME");
  CORBA::String_var text = c->cmErrorMsg(vfs_CMSTATUS_SUCCESS);
  EXPECT_STREQ(text.in(), "SUCCESS");
}

TEST_F(Operations, AnEmptyNewNameIsRefusedWithoutACall) {
  bed::ContentManager cm;
  cm.put_title("kept", "bytes");
  bed::Filegate gate(names);
  VFS_proxy_client_var c = client_of(gate);
  vfs_CMRenameIn rename;
  rename.oldName = CORBA::string_dup("kept");
  // The empty new name is checked by the gateway itself, before any call goes to the content
  // manager.
  rename.newName = CORBA::string_dup("");
  std::string reason;
  EXPECT_EQ(gateway_code([&] { c->cmRename(rename); }, &reason),
            static_cast<int>(vfs_CMSTATUS_BAD_ARGS));
  EXPECT_EQ(reason, "Invalid new title name");
  vfs_CMStatOut stat;
  c->cmStat(stat);  // a call after it, so that the log is complete
  EXPECT_EQ(cm.log().find("cm_title_rename"), std::string::npos) << cm.log();
  EXPECT_TRUE(cm.has_title("kept"));
}

TEST_F(Operations, AnOpenedTitleIsDeliveredOnItsDataPort) {
  bed::ContentManager cm;
  // 300,000 bytes is more than one 65,536-byte read, so read_port must loop to get the whole
  // title.
  const std::string bytes(300000, 'x');
  cm.put_title("movie", bytes);
  bed::Filegate gate(names);
  VFS_proxy_client_var c = client_of(gate);
  vfs_CMOpenOut opened;
  c->cmOpen(gw::open_request("movie"), opened);
  // The open flag is 25 in decimal, which the gateway prints as hexadecimal 19.
  EXPECT_TRUE(cm.wait_log("cm_session_open name=\"movie\" flag=25 offset=0")) << cm.log();
  // The info's line end stays inside its line.
  EXPECT_NE(gate.process().out().find("\nVFS_proxy_client_i::cmOpen()\n"
                                      "Parameters for cmOpen(): \n"
                                      "\tname: movie\n"
                                      "\tflag: 19\n"
                                      "\toffset: 0\n"
                                      "\ttype: 1\n"
                                      "\tspeed: 1\n"
                                      "\tterminateDate: not processed\n"
                                      "\tinfo: mmvfs-> Data File x, 1 speed opened for read\\n\n"),
            std::string::npos)
      << gate.process().out();

  vfs_CMSessionList_var sessions;
  c->cmSessionList(sessions.out());
  ASSERT_EQ(sessions->len, 1u);
  // Handles are raw bytes rather than C strings, so their first 30 bytes are compared as
  // fixed-length strings.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sessions->val[0].handle.handle), 30),
            std::string(reinterpret_cast<const char*>(opened.handle.handle), 30));
  vfs_CMSessionStatus_var status;
  c->cmSessionStat(opened.handle, status.out());
  EXPECT_EQ(status->port, opened.port);
  EXPECT_STREQ(status->name, "movie");
  EXPECT_EQ(status->flag, 25);

  // The title is read before cmClose; once closed, the session drops out of the session list.
  EXPECT_EQ(read_port(static_cast<int>(opened.port)), bytes);
  c->cmClose(opened.handle);
  c->cmSessionList(sessions.out());
  EXPECT_EQ(sessions->len, 0u);
}

TEST_F(Operations, AccessListsTravelBothWaysAndAMismatchingLengthIsRefused) {
  bed::ContentManager cm;
  cm.put_title("movie", "bytes");
  bed::Filegate gate(names);
  VFS_proxy_client_var c = client_of(gate);

  vfs_CMTitleACLSet set;
  set.content = CORBA::string_dup("movie");
  set.list.val.length(2);
  set.list.val[0].name = CORBA::string_dup("ann");
  set.list.val[0].access = vfs_CMACCESS_ALL;
  set.list.val[0].operation = vfs_CMACCESSOP_ADD;
  set.list.val[1].name = CORBA::string_dup("bob");
  set.list.val[1].access = vfs_CMACCESS_READ;
  set.list.val[1].operation = vfs_CMACCESSOP_ADD;
  set.list.len = 2;
  c->cmSetAcl(set);
  // The access and operation enumerators are logged by their numeric values.
  EXPECT_TRUE(cm.wait_log("cm_title_acl_set content=\"movie\" list=[{name=\"ann\" access=7 "
                          "operation=0},{name=\"bob\" access=2 operation=0}] -> status=0"))
      << cm.log();
  vfs_CMACL_var acl;
  c->cmGetAcl("movie", acl.out());
  ASSERT_EQ(acl->len, 2u);
  ASSERT_EQ(acl->val.length(), 2u);
  EXPECT_STREQ(acl->val[1].name, "bob");
  EXPECT_EQ(acl->val[1].access, vfs_CMACCESS_READ);

  // A len that disagrees with the entries: refused, nothing sent, and the
  // process serves on.
  for (CORBA::ULong len : {1u, 3u, 4000000000u}) {
    // Lengths below, above, and far above the two entries are each refused before anything reaches
    // the content manager.
    set.list.len = len;
    EXPECT_EQ(gateway_code([&] { c->cmSetAcl(set); }), static_cast<int>(vfs_CMSTATUS_BAD_ARGS));
  }
  vfs_CMOpenOut opened;
  c->cmOpen(gw::open_request("movie"), opened);
  vfs_CMSessionACLSet session_set;
  session_set.handle = opened.handle;
  // The copied list still carries len 4000000000 from the loop's last pass, so the session call is
  // refused too.
  session_set.list = set.list;
  EXPECT_EQ(gateway_code([&] { c->cmSetSessionAcl(session_set); }),
            static_cast<int>(vfs_CMSTATUS_BAD_ARGS));
  // With len matching the two entries again, the session ACL is set.
  session_set.list.len = 2;
  c->cmSetSessionAcl(session_set);
  c->cmGetSessionAcl(opened.handle, acl.out());
  // cmSetAcl's lines without the entries, the title and "Done!".
  EXPECT_NE(gate.process().out().find("\nVFS_proxy_client_i::cmSetSessionAcl()\n"
                                      "list.len: 2\n"
                                      "Before the invocation on the SMC server\n"
                                      "VFS_proxy_client_i::cmGetSessionAcl()\n"),
            std::string::npos)
      << gate.process().out();
  EXPECT_EQ(acl->len, 2u);
  c->cmClose(opened.handle);
  // Exactly one of each ACL call reached the content manager, so none of the refused calls was
  // sent.
  EXPECT_EQ(count_of(cm.log(), "cm_title_acl_set"), 1u);
  EXPECT_EQ(count_of(cm.log(), "cm_session_acl_set"), 1u);
  EXPECT_TRUE(gate.process().running());
}

TEST_F(Operations, ServerStatusGivesFreeSpaceInMegabytes) {
  bed::ContentManager::Options o;
  // 46,750 × 1,048,576 bytes is 46,750 megabytes. That value fits in the low 32-bit half, so the
  // high half is 0.
  o.capacity = 46750LL * 1048576;  // 1048576 units
  o.total_bandwidth = 40000000;
  o.current_bandwidth = 1234;
  bed::ContentManager cm(o);
  bed::Filegate gate(names);
  VFS_proxy_client_var c = client_of(gate);
  vfs_CMStatOut stat;
  c->cmStat(stat);
  EXPECT_EQ(stat.totalBandwidth, 40000000u);
  EXPECT_EQ(stat.currentBandwidth, 1234u);
  ASSERT_EQ(stat.freeSpace._d(), vfs_DISC_VAR);
  EXPECT_EQ(stat.freeSpace.var().high, 0);
  EXPECT_EQ(stat.freeSpace.var().low, 46750);
  EXPECT_NE(cm.log().find("cm_status -> status=0"), std::string::npos) << cm.log();
}

TEST_F(Operations, TimeOutsAndRpcFailuresArriveAsFailedWithTheRpcText) {
  bed::ContentManager::Options o;
  o.delay = {"cm_status=3000:1"};
  bed::ContentManager cm(o);
  bed::Filegate gate(names);
  VFS_proxy_client_var c = client_of(gate);

  vfs_VAR_CMTime one;
  one.sec = 1;
  // 500,999 ns comes back as 500,000 ns, so the timeout is kept only to whole microseconds.
  one.nsec = 500999;
  vfs_CMTime t;
  t.var(one);
  c->cmRpcSetTimeout(t);
  vfs_CMTime got;
  c->cmRpcGetTimeout(got);
  ASSERT_EQ(got._d(), vfs_DISC_VAR);
  EXPECT_EQ(got.var().sec, 1);
  EXPECT_EQ(got.var().nsec, 500000);

  vfs_CMStatOut stat;
  std::string reason;
  EXPECT_EQ(gateway_code([&] { c->cmStat(stat); }, &reason), static_cast<int>(vfs_CMSTATUS_FAILED));
  // Searching for "imed out" matches both "Timed out" and "timed out".
  EXPECT_NE(reason.find("imed out"), std::string::npos) << reason;
}

TEST_F(Operations, ClientObjectsComeAndGo) {
  bed::ContentManager cm;
  bed::Filegate gate(names);
  CORBA::Object_var obj = gate.entry();
  VFS_proxy_var vfs = VFS_proxy::_narrow(obj.in());
  VFS_proxy_client_var c = vfs->create_client();
  CORBA::String_var address = c->getVFSIPAddress();
  EXPECT_STREQ(address.in(), "127.0.0.1");
  EXPECT_TRUE(gate.process().wait_out("VFS_proxy_client_i::pszVFSIPAddress = 127.0.0.1"));

  // Closing a nil client is still logged as a close_client call, so the count below is 2 after
  // this call and the real close.
  vfs->close_client(VFS_proxy_client::_nil());
  vfs->close_client(c.in());
  const std::string out = gate.process().out();
  EXPECT_EQ(count_of(out, "VFS_proxy_i:: close_client refCount="), 2u) << out;
  // Once closed, the client object no longer exists on the server.
  EXPECT_THROW(c->getVFSIPAddress(), CORBA::OBJECT_NOT_EXIST);

  // The entry object cannot be let go of as if it were a client.
  vfs->close_client(VFS_proxy_client::_unchecked_narrow(obj.in()));
  // The gateway still creates and closes clients after the rejected close.
  VFS_proxy_client_var again = vfs->create_client();
  vfs->close_client(again.in());
}

TEST_F(Operations, NoContentManagerMeansNoClientObject) {
  // Nothing serves the content-manager program at this address.
  bed::Rpcbind rpcbind;
  bed::Filegate::Options o;
  o.cm_host = "127.0.0.2";
  bed::Filegate gate(names, o);
  CORBA::Object_var obj = gate.entry();
  VFS_proxy_var vfs = VFS_proxy::_narrow(obj.in());
  std::string reason;
  EXPECT_EQ(gateway_code([&] { VFS_proxy_client_var c = vfs->create_client(); }, &reason),
            static_cast<int>(vfs_CMSTATUS_FAILED));
  EXPECT_EQ(reason, "Cannot connect to server.");
  // The failed create_client leaves the gateway running.
  EXPECT_TRUE(gate.process().running());
}

}  // namespace
