// copy_movie -- a demo tool that copies one archive file onto a video server
// through the two gateways, taking the steps the main server's copy thread
// takes: a client object of each gateway, the title created on the content
// manager, its address, the archive ordered to send to the title's data
// port, the wait on a latch, the title closed, both clients given back.
//
//   copy_movie NS_IOR_FILE ARCHIVE_GATEWAY VIDEO_GATEWAY FILE
#include "AS_proxy.hh"
#include "VFS_proxy.hh"
#include "broker.h"
#include "lock_manager_i.h"
#include "ns_name.h"
#include "ns_root.h"
#include "requests.h"

#include <chrono>
#include <iostream>
#include <string>

namespace {

CORBA::Object_ptr resolve(CosNaming::NamingContext_ptr root, const std::string& name) {
  return root->resolve(createNSName(name.c_str()).in());
}

// Whether the gateway's client object is gone: a gateway that died never
// releases the latch.
bool gone(CORBA::Object_ptr client) { return !broker::exists(client); }

// The transfer's end: the latch's release, waited for in slices between
// which the archive gateway is asked whether it is still there. Its own
// limits end a transfer that stops; one that is gone ends the wait as failed.
lock_manager_status wait_for_transfer(lock_manager_i* latch, CORBA::Object_ptr source) {
  lock_manager_status status = lm_failed;
  while (!latch->wait_for(std::chrono::seconds(2), status)) {
    if (gone(source)) {
      latch->release(lm_failed);  // gives the latch up for good
      return latch->wait();
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  broker::init(argc, argv);
  if (argc != 5) {
    std::cerr << "usage: copy_movie NS_IOR_FILE ARCHIVE_GATEWAY VIDEO_GATEWAY FILE\n";
    return 2;
  }
  const char* file = argv[4];
  std::string reference;
  if (read_first_word(argv[1], reference) != WordRead::ok) {
    std::cerr << "copy_movie: no reference in " << argv[1] << "\n";
    return 1;
  }
  RootResult root = resolve_root(broker::orb(), reference);
  if (root.step != RootStep::ok) {
    std::cerr << "copy_movie: no naming service: " << root.exception << "\n";
    return 1;
  }
  try {
    CORBA::Object_var a = resolve(root.context.in(), argv[2]);
    CORBA::Object_var v = resolve(root.context.in(), argv[3]);
    AS_proxy_var archive = AS_proxy::_narrow(a.in());
    VFS_proxy_var video = VFS_proxy::_narrow(v.in());

    AS_proxy_client_var source = archive->create_client();
    VFS_proxy_client_var target = video->create_client();
    vfs_CMCreateOut created;
    target->cmCreate(gw::create_request(file), created);
    CORBA::String_var address = target->getVFSIPAddress();
    std::cout << "title " << file << " created; the archive sends to " << address.in() << ":"
              << created.port << std::endl;

    lock_manager_i* latch = nullptr;
    lock_manager_var lm = create_lm(latch);
    source->retrieve_file(lm.in(), file, address.in(),
                          static_cast<CORBA::UShort>(created.port));
    const lock_manager_status status = wait_for_transfer(latch, source.in());
    target->cmClose(created.handle);
    if (gone(source.in())) {
      std::cout << "the copy of " << file << " failed: the archive gateway is gone" << std::endl;
      return 1;
    }
    archive->close_client(source.in());

    vfs_CMTitleStatOut_var stat;
    target->cmTitleStat(file, stat.out());
    video->close_client(target.in());
    if (status != lm_success) {
      std::cout << "the copy of " << file << " failed" << std::endl;
      return 1;
    }
    const vfs_VAR_CMSize size =
        stat->contentDescr.len > 0 ? stat->contentDescr.val[0].playsize.var() : vfs_VAR_CMSize{};
    std::cout << "copied " << file << ": the video server holds "
              << (static_cast<unsigned long long>(static_cast<CORBA::ULong>(size.high)) << 32 |
                  static_cast<CORBA::ULong>(size.low))
              << " bytes" << std::endl;
  } catch (const AS_proxy::AS_proxy_exception& e) {
    std::cerr << "copy_movie: archive gateway: " << e.code << ": " << e.reason.in() << "\n";
    return 1;
  } catch (const VFS_proxy::VFS_proxy_exception& e) {
    std::cerr << "copy_movie: video-server gateway: " << e.code << ": " << e.reason.in() << "\n";
    return 1;
  } catch (const CORBA::Exception& e) {
    std::cerr << "copy_movie: " << e << "\n";
    return 1;
  }
  return 0;
}
