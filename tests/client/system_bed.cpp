// system_bed.cpp -- the gateways and main servers of the client's
// end-to-end tests.
#include "system_bed.h"

#include "cm_standin.h"
#include "filegate.h"
#include "ftp_archive.h"
#include "gateway_bed.h"
#include "uinterf.hh"

#include <stdexcept>

namespace client_system {

// Delegates to vg::names, so the gateways and these tests share one naming service.
bed::NameServer& names() { return vg::names(); }

namespace {

// The content manager reports a fixed size, so that the video server's
// capacities in the transcripts do not depend on the disk.
bed::ContentManager::Options fixed_size() {
  bed::ContentManager::Options o;
  o.capacity = 46750LL * 1000;
  return o;
}

// Members are built in declaration order, so the content manager and filegate exist before the
// archive, and vaultgate is started with the archive's host, port, user and password; they are
// destroyed in reverse order.
struct Running {
  bed::ContentManager cm{fixed_size()};
  bed::Filegate filegate{names()};
  bed::FtpArchive archive;
  vg::Gateway vaultgate{{archive.host(), archive.port(), "", archive.user(), archive.password()}};
  Gateways gateways{vaultgate.name(), "filegate"};
};

}  // namespace

const Gateways& gateways() {
  // Function-local statics are destroyed in the reverse order of their construction, so calling
  // names() before running is constructed keeps the naming service alive until the gateways are
  // gone.
  names();  // made first, so that it outlives the gateways
  static Running running;
  return running.gateways;
}

// The user file is written before start; a failed start throws with both of the server's streams,
// so callers need no check of their own.
std::unique_ptr<bed::KoruServer> start_koru(const std::string& users, const std::string& name) {
  auto server = std::make_unique<bed::KoruServer>(names(), "", name);
  bed::write_file(server->path("user_data_file"), users);
  if (!server->start({"TZ=UTC"}))
    throw std::runtime_error("koru_server did not start: " + server->process().out() +
                             server->process().err());
  return server;
}

// Registers once, then polls get_movie_info for up to 60 s; each list must have exactly n entries,
// all with file_stat 0. With on_video 1 and on_archive 0, it needs one settled video copy and an
// empty present_AS; a UserException counts as not yet.
bool copies_settled(bed::KoruServer& server, const std::string& path, unsigned on_video,
                    unsigned on_archive) {
  using namespace std::chrono_literals;
  CORBA::Object_var obj = server.object();
  user_interface_var ui = user_interface::_narrow(obj.in());
  const session_context root = ui->register_user("root", "");
  auto ready = [](const auto& copies, unsigned n) {
    if (copies.length() != n) return false;
    for (CORBA::ULong k = 0; k < copies.length(); ++k)
      if (copies[k].file_stat != 0) return false;
    return true;
  };
  return bed::eventually([&] {
    try {
      movie_data_var d = ui->get_movie_info(root, path.c_str());
      return ready(d->present_VFS, on_video) && ready(d->present_AS, on_archive);
    } catch (const CORBA::UserException&) {
      return false;
    }
  }, 60s);
}

// With set_ns_file false, the naming file is the one named by NS_IOR_FILE.
client_bed::RunOptions client_options(const std::string& input) {
  client_bed::RunOptions o;
  o.input = input;
  o.set_ns_file = false;
  o.env = {"NS_IOR_FILE=" + names().ior_file()};
  return o;
}

}  // namespace client_system
