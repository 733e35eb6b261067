// server_client.h -- calling koru_server through the broker as a client
// does, with each failure turned into its reason text, and the movie an
// insert describes.
#pragma once

#include "koru_server.h"
#include "uinterf.hh"

#include <cstddef>
#include <functional>
#include <string>

namespace ms {

inline user_interface_ptr narrow(bed::KoruServer& server) {
  CORBA::Object_var obj = server.object();
  return user_interface::_narrow(obj.in());
}

// A one-bitstream movie of that size, uploaded from source:port.
inline MovieAttributes attributes(const std::string& path, std::size_t bytes, int port,
                                  const std::string& source = "127.0.0.1") {
  MovieAttributes a;
  a.name = path.c_str();
  a.format = "MPEG1";
  a.info = "test clip";
  a.bitstreams.length(1);
  Bitstream& b = a.bitstreams[0];
  b.info = "main";
  b.speed = 1;
  b.rate = 1500000;
  b.spareText = "none";
  b.spareValue = 0;
  vfs_VAR_CMSize size;
  size.high = 0;
  size.low = static_cast<CORBA::Long>(bytes);
  b.playsize.var(size);
  b.sourceIP = source.c_str();
  b.sourcePort = static_cast<CORBA::UShort>(port);
  return a;
}

// "ok", the reason of the declared exception, "no_contents", or the name
// of a system exception.
inline std::string outcome(const std::function<void()>& call) {
  try {
    call();
    return "ok";
  } catch (const no_contents&) {
    return "no_contents";
#define KORU_REASON(E) \
  }                    \
  catch (const E& e) { \
    return std::string(e.reason.in());
    KORU_REASON(user_invalid)
    KORU_REASON(no_info_available)
    KORU_REASON(cant_play_movie)
    KORU_REASON(request_invalid)
    KORU_REASON(cant_lock)
    KORU_REASON(cant_unlock)
    KORU_REASON(cant_register)
    KORU_REASON(cant_unregister)
    KORU_REASON(dir_operation_failed)
    KORU_REASON(file_operation_failed)
#undef KORU_REASON
  } catch (const CORBA::SystemException& e) {
    return std::string("system exception ") + e._name();
  }
}

inline session_context login(user_interface_ptr ui, const std::string& user,
                             const std::string& password) {
  return ui->register_user(user.c_str(), password.c_str());
}

}  // namespace ms
