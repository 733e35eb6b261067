// request_movie.cpp -- the demo's client of the main road: logs in to the
// main server, requests a movie for a play time some seconds ahead, and
// prints what becomes of the request and the movie's copies on the video
// servers as it happens, until the request is gone and no copy is locked.
#include "broker.h"
#include "ns_name.h"
#include "ns_root.h"
#include "uinterf.hh"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <string>
#include <thread>

namespace {

// Converts t to an absolute req_time in local time; tm_year counts from 1900 and tm_mon from 0, so
// both are shifted to calendar values (tm_mon 0 becomes month 1).
req_time local_time(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return {RTYPE_ABSOLUTE,
          static_cast<CORBA::Short>(tm.tm_year + 1900),
          static_cast<CORBA::Short>(tm.tm_mon + 1),
          static_cast<CORBA::Short>(tm.tm_mday),
          static_cast<CORBA::Short>(tm.tm_hour),
          static_cast<CORBA::Short>(tm.tm_min),
          static_cast<CORBA::Short>(tm.tm_sec)};
}

std::string status_text(short s) {
  // The bits are tested in order, so 2 wins over 4 and 4 over 8: a status of 6 reads "being
  // copied", and one with none of the three bits reads "ready".
  if (s & 2) return "being copied";
  if (s & 4) return "locked";
  if (s & 8) return "invalid";
  return "ready";
}

std::string clock_now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // Room for "HH:MM:SS" and its terminating NUL, which take 9 bytes.
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  broker::init(argc, argv);
  if (argc != 7) {
    std::cerr << "usage: request_movie NS_IOR_FILE SERVER USER PASSWORD_FILE PATH SECONDS\n";
    return 2;
  }
  std::string reference, password;
  if (read_first_word(argv[1], reference) != WordRead::ok) {
    std::cerr << "request_movie: no reference in " << argv[1] << "\n";
    return 1;
  }
  read_first_word(argv[4], password);  // an empty file: no password
  RootResult root = resolve_root(broker::orb(), reference);
  if (root.step != RootStep::ok) {
    std::cerr << "request_movie: no naming service: " << root.exception << "\n";
    return 1;
  }
  const std::string path = argv[5];
  try {
    CORBA::Object_var o = root.context->resolve(createNSName(argv[2]).in());
    user_interface_var ui = user_interface::_narrow(o.in());
    const session_context ctx = ui->register_user(argv[3], password.c_str());
    // Play time is now plus SECONDS; atoi gives 0 for a non-numeric value, which makes the play
    // time now.
    const std::time_t play = std::time(nullptr) + std::atoi(argv[6]);
    const CORBA::Long id = ui->request_movie(ctx, path.c_str(), local_time(play));
    std::cout << clock_now() << " request " << id << " for " << path << " to play at "
              << local_time(play).hour << ":" << local_time(play).minute << ":"
              << local_time(play).second << std::endl;
    std::string chosen;
    // Starts true, so a request that is already gone on the first poll is reported as removed.
    bool had_request = true;
    std::map<std::string, std::string> copies;  // server -> status
    // 600 polls 500 ms apart give the five minutes before the tool gives up.
    for (int tick = 0; tick < 600; ++tick) {
      movie_data_var m = ui->get_movie_info(ctx, path.c_str());
      bool has_request = false;
      for (CORBA::ULong k = 0; k < m->res_list.length(); ++k)
        if (m->res_list[k].request_id == id) {
          has_request = true;
          // The server reports "Not chosen" until the request is placed; a line is printed only
          // when this value changes.
          const std::string now_chosen = m->res_list[k].VFS_chosen.in();
          if (now_chosen != chosen)
            std::cout << clock_now() << " request " << id
                      << (now_chosen == "Not chosen" ? " waits for the scheduler"
                                                     : " placed on " + now_chosen)
                      << std::endl;
          chosen = now_chosen;
        }
      if (had_request && !has_request)
        std::cout << clock_now() << " request " << id << " outdated and removed" << std::endl;
      had_request = has_request;
      bool locked = false;
      for (CORBA::ULong k = 0; k < m->present_VFS.length(); ++k) {
        const filedata& f = m->present_VFS[k];
        const std::string s = status_text(f.file_stat);
        locked = locked || s == "locked";
        // operator[] adds an empty status for a server seen for the first time, so its first
        // status is always printed.
        std::string& seen = copies[f.server_name.in()];
        if (seen != s)
          std::cout << clock_now() << " copy " << f.file_name.in() << " on " << f.server_name.in()
                    << ": " << s << std::endl;
        seen = s;
      }
      // Done once the request is gone and no copy on any server is locked.
      if (!has_request && !locked) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::cerr << "request_movie: still waiting after five minutes\n";
    return 1;
  } catch (const request_invalid& e) {
    std::cerr << "request_movie: " << e.reason.in() << "\n";
  } catch (const user_invalid& e) {
    std::cerr << "request_movie: " << e.reason.in() << "\n";
  } catch (const no_info_available& e) {
    std::cerr << "request_movie: " << e.reason.in() << "\n";
  } catch (const CORBA::Exception& e) {
    std::cerr << "request_movie: " << e._name() << "\n";
  }
  // Reached only after one of the caught exceptions.
  return 1;
}
