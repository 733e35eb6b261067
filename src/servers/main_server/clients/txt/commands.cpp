// commands.cpp -- one function per action, each making at most one call
// (log-in two) and guarding it against the declared and system exceptions.
#include "commands.h"

#include "broker.h"
#include "command_table.h"
#include "conversions.h"
#include "listings.h"
#include "password.h"
#include "word_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <limits>

const char* const kArchiveReferenceFile = "../../AS_proxy/vaultgate_IOR";

void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

namespace {

void print_err(const std::string& text) {
  std::fflush(stdout);  // so that the two streams keep their order on a terminal
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// Runs body; on the declared exception prints user_text(reason), on any
// other exception system_prefix + the exception and a line end.
template <typename Declared>
void guarded(const std::function<void()>& body,
             const std::function<std::string(const Declared&)>& user_text,
             const std::string& system_prefix) {
  try {
    body();
  } catch (const Declared& e) {
    print(user_text(e));
  } catch (const CORBA::SystemException& e) {
    print(system_prefix + broker::describe(e) + "\n");
  } catch (const CORBA::Exception& e) {
    print(system_prefix + broker::describe(e) + "\n");
  }
}

// The failure layouts: "heading" ¶ "Reason:" reason ¶ and its kin.
template <typename E>
std::function<std::string(const E&)> two_lines(const ClientSession& s, const std::string& heading,
                                               const std::string& label, bool end = true) {
  return [&s, heading, label, end](const E& e) {
    return heading + "\n" + label + shown(e.reason, s.escape) + (end ? "\n" : "");
  };
}
template <typename E>
std::function<std::string(const E&)> reason_line(const ClientSession& s, const std::string& heading) {
  return [&s, heading](const E& e) { return heading + shown(e.reason, s.escape) + "\n"; };
}

// A refused argument: said, and nothing is sent.
bool refused(const std::string& command, const std::string& problem) {
  print(command + ": " + problem + "; nothing sent\n");
  return true;
}

const int64_t kLongMin = std::numeric_limits<CORBA::Long>::min();
const int64_t kLongMax = std::numeric_limits<CORBA::Long>::max();

// A long argument, or false after the refusal was printed.
bool long_arg(const std::string& command, const std::string& word, const std::string& field,
              CORBA::Long& value) {
  const Converted<int64_t> c = leading_integer(word, kLongMin, kLongMax, field);
  if (!c.ok) return !refused(command, c.problem);
  value = static_cast<CORBA::Long>(c.value);
  return true;
}

// The play or lock time from a time word and a date word.
bool time_arg(const std::string& command, const std::string& time_word,
              const std::string& date_word, req_time& t) {
  const Converted<Triple> hms = scan_triple(time_word, ':', "time");
  if (!hms.ok) return !refused(command, hms.problem);
  const Converted<Triple> dmy = scan_triple(date_word, '/', "date");
  if (!dmy.ok) return !refused(command, dmy.problem);
  t.res_type = RTYPE_ABSOLUTE;
  t.hour = hms.value.first;
  t.minute = hms.value.second;
  t.second = hms.value.third;
  t.day = dmy.value.first;
  t.month = dmy.value.second;
  t.year = dmy.value.third;
  return true;
}

// A password from the terminal, or false after saying why none is sent.
bool password_arg(const std::string& command, const char* prompt, std::string& password) {
  std::fflush(stdout);  // what the command printed comes before its prompt
  switch (read_password(prompt, password)) {
    case PasswordStatus::ok:
      return true;
    case PasswordStatus::no_terminal:
      print_err(command + ": no terminal to read the password from; an empty password is "
                          "sent (a password is never read from standard input)\n");
      return true;
    case PasswordStatus::too_long:
      return !refused(command, "the password is longer than " + std::to_string(kPasswordLimit) +
                                   " characters");
  }
  return false;
}

void login(ClientSession& s, const std::string& command, const std::string& user) {
  std::string password;
  if (!password_arg(command, "Password:", password)) return;
  bool logged_in = false;
  guarded<user_invalid>(
      [&] {
        session_context ctx = s.server->register_user(user.c_str(), password.c_str());
        wipe(password);
        s.ctx = ctx;
        logged_in = true;
        print("You are now registered to Virtual File System\nYour session context is " +
              std::to_string(s.ctx.session_id) + "\n");
      },
      two_lines<user_invalid>(s, "Can't register user", "Reason:"),
      "System exception during register_user");
  wipe(password);
  if (!logged_in) return;
  guarded<dir_operation_failed>(
      [&] {
        CORBA::String_var path = s.server->get_current_path(s.ctx);
        s.current_path = path.in();
        print("Current path: " + shown(path.in(), s.escape) + "\n");
      },
      reason_line<dir_operation_failed>(s, "Get current path failed. Reason: "),
      "System exception during get_current_path: ");
}

void change_password(ClientSession& s, const std::string& command, const std::string& user) {
  std::string old_password, new_password;
  if (password_arg(command, "Old password:", old_password) &&
      password_arg(command, "New password:", new_password)) {
    guarded<user_invalid>(
        [&] {
          s.server->change_passwd(s.ctx, user.c_str(), old_password.c_str(),
                                  new_password.c_str());
          print("Password changed\n");
        },
        two_lines<user_invalid>(s, "Can't change password", "Reason:"),
        "System exception during change_passwd");
  }
  wipe(old_password);
  wipe(new_password);
}

// The reference register_AS sends: the reference file's first word when
// there is one, said on standard error; else the typed one. False when the
// file's word is too long to use.
bool archive_reference(const std::string& command, const std::string& typed,
                       std::string& reference) {
  reference = typed;
  const int fd = open(kArchiveReferenceFile, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  WordReader reader(fd_source(fd));
  const Word word = reader.next();
  close(fd);
  if (word.status == WordStatus::end) return true;
  if (word.status == WordStatus::too_long)
    return !refused(command, std::string("the first word of ") + kArchiveReferenceFile +
                                 " is longer than " + std::to_string(kWordLimit) +
                                 " characters");
  if (word.status == WordStatus::nul_byte)
    return !refused(command, std::string("the first word of ") + kArchiveReferenceFile +
                                 " holds a NUL byte");
  reference = word.text;
  print_err(command + ": the reference " + typed + " is replaced by " + reference + ", read from " +
            kArchiveReferenceFile + "\n");
  return true;
}

MovieAttributes full_description(const std::string& name, const std::string& address,
                                 CORBA::UShort port) {
  MovieAttributes a;
  a.name = name.c_str();
  a.format = "MPEG1SYS";
  a.info = "First file";
  a.bitstreams.length(1);
  Bitstream& b = a.bitstreams[0];
  b.info = "First bitstream";
  b.speed = 1000;
  b.rate = 1500000;
  b.spareText = "";
  b.spareValue = 0;
  b.playsize.constant(vfs_CMPLAYSIZE_DEFAULT);
  b.sourceIP = address.c_str();
  b.sourcePort = port;
  return a;
}

MovieAttributes name_only_description(const std::string& name) {
  MovieAttributes a;
  a.name = name.c_str();
  a.format = "";
  a.info = "";
  a.bitstreams.length(0);
  return a;
}

}  // namespace

void run_action(ClientSession& s, int action, const std::string& command,
                const std::vector<std::string>& args) {
  user_interface_ptr ui = s.server.in();
  const session_context& ctx = s.ctx;
  auto arg = [&](std::size_t k) { return args.at(k).c_str(); };
  const bool esc = s.escape;

  switch (action) {
    case 0:
      login(s, command, args.at(0));
      return;
    case 1:
      print("Invoking list_contents\n");
      guarded<no_contents>(
          [&] {
            dir_contents_var contents = ui->list_contents(ctx);
            print(directory_listing(contents.in(), esc));
          },
          [](const no_contents&) { return std::string("No contents in database!!!\n"); },
          "System exception during list_contents:");
      return;
    case 2:
      guarded<no_info_available>(
          [&] {
            movie_data_var movie = ui->get_movie_info(ctx, arg(0));
            print(movie_listing(movie.in(), esc));
          },
          two_lines<no_info_available>(s, "Sorry, no info available", "Reason: "),
          "System exception during get_movie_info:");
      return;
    case kActionPlay:  // 3
    case 23:
      print("Sorry, you can't play movie (yet...)\n");
      return;
    case 4:
    case 24: {
      req_time t;
      if (!time_arg(command, args.at(1), args.at(2), t)) return;
      const bool on = action == 24;
      const std::string op = on ? "request_movie_on" : "request_movie";
      guarded<request_invalid>(
          [&] {
            const CORBA::Long id = on ? ui->request_movie_on(ctx, arg(0), t, arg(3))
                                      : ui->request_movie(ctx, arg(0), t);
            print("Request ID is " + std::to_string(id) + "\n");
          },
          two_lines<request_invalid>(s, "Exception during " + op + " ", "Reason:"),
          "System exception during " + op + " ");
      return;
    }
    case 5:
    case 26: {
      req_time t;
      if (!time_arg(command, args.at(1), args.at(2), t)) return;
      const bool on = action == 26;
      const std::string op = on ? "lock_movie_on" : "lock_movie";
      guarded<cant_lock>(
          [&] {
            if (on)
              ui->lock_movie_on(ctx, arg(0), t, arg(3));
            else
              ui->lock_movie(ctx, arg(0), t);
          },
          two_lines<cant_lock>(s, "Exception during " + op + " ", "Reason:"),
          "System exception during " + op + " ");
      return;
    }
    case 6:
    case 27: {
      const bool on = action == 27;
      const std::string op = on ? "unlock_movie_on" : "unlock_movie";
      guarded<cant_unlock>(
          [&] {
            if (on)
              ui->unlock_movie_on(ctx, arg(0), arg(1));
            else
              ui->unlock_movie(ctx, arg(0));
          },
          two_lines<cant_unlock>(s, "Exception caught during " + op, "Reason: "),
          "System exception during " + op + " ");
      return;
    }
    case 7: {
      std::string reference;
      if (!archive_reference(command, args.at(0), reference)) return;
      guarded<cant_register>(
          [&] {
            ui->register_AS(ctx, reference.c_str(), arg(1));
            print("AS registered\n");
          },
          two_lines<cant_register>(s, "Error during register_AS", "Reason: "),
          "System exception during register_AS\n");
      return;
    }
    case 8: {
      CORBA::Long space = 0;
      if (!long_arg(command, args.at(2), "maximum disk space", space)) return;
      guarded<cant_register>(
          [&] {
            ui->register_VFS(ctx, arg(0), arg(1), space);
            print("VFS registered\n");
          },
          two_lines<cant_register>(s, "Error during register_VFS", "Reason: "),
          "System exception during register_VFS\n");
      return;
    }
    case 9:
    case 10: {
      const bool vfs = action == 10;
      const std::string op = vfs ? "unregister_VFS" : "unregister_AS";
      guarded<cant_unregister>(
          [&] {
            if (vfs)
              ui->unregister_VFS(ctx, arg(0));
            else
              ui->unregister_AS(ctx, arg(0));
          },
          two_lines<cant_unregister>(s, "Error during " + op, "Reason: ", false),
          "System exception during " + op + ": ");
      return;
    }
    case 11:
    case 12: {
      const bool vfs = action == 12;
      const std::string op = vfs ? "show_all_VFS" : "show_all_AS";
      guarded<request_invalid>(
          [&] {
            system_manager::server_names_var names =
                vfs ? ui->show_all_VFS(ctx) : ui->show_all_AS(ctx);
            print(server_names_listing(names.in(),
                                       vfs ? "Virtual File Server " : "Archive server ", esc));
          },
          reason_line<request_invalid>(s, "Error during " + op + ": "),
          "System exception during " + op + ": ");
      return;
    }
    case 13:
      guarded<request_invalid>(
          [&] {
            ASdata_var as = ui->get_AS_info(ctx, arg(0));
            print(archive_record(as.in(), esc));
          },
          reason_line<request_invalid>(s, "Can't get AS info. Reason: "),
          "System exception during get_AS_info: ");
      return;
    case 14:
      guarded<request_invalid>(
          [&] {
            VFSdata_var vfs = ui->get_VFS_info(ctx, arg(0));
            print(video_server_record(vfs.in(), esc));
          },
          reason_line<request_invalid>(s, "Can't get VFS info. Reason: "),
          "System exception during get_VFS_info: ");
      return;
    case 15: {
      const Converted<int64_t> port = leading_integer(args.at(2), 0, 65535, "port");
      if (!port.ok) {
        refused(command, port.problem);
        return;
      }
      const MovieAttributes a =
          full_description(args.at(0), args.at(1), static_cast<CORBA::UShort>(port.value));
      guarded<request_invalid>(
          [&] {
            ui->insert_movie(ctx, a);
            print("Movie inserted\n");
          },
          reason_line<request_invalid>(s, "Insertion failed. Reason: "),
          "System exception during insert_movie: ");
      return;
    }
    case 25: {
      const MovieAttributes a = name_only_description(args.at(0));
      guarded<request_invalid>(
          [&] {
            ui->insert_movie_in(ctx, a, arg(1));
            print("Movie inserted\n");
          },
          reason_line<request_invalid>(s, "Insertion failed. Reason: "),
          "System exception during insert_movie_in: ");
      return;
    }
    case 16:
      guarded<request_invalid>(
          [&] {
            ui->remove_movie(ctx, arg(0));
            print("Movie removed\n");
          },
          reason_line<request_invalid>(s, "Remove failed. Reason: "),
          "System exception during remove_movie: ");
      return;
    case 17:
      guarded<file_operation_failed>(
          [&] {
            ui->transfer_file(ctx, arg(0), arg(1), arg(2));
            print("File transferred\n");
          },
          two_lines<file_operation_failed>(s, "Transfering file failed...", "Reason: "),
          "System exception during transfer_movie: ");
      return;
    case 18:
      guarded<file_operation_failed>(
          [&] {
            ui->copy_file(ctx, arg(0), arg(1), arg(2));
            print("File copied\n");
          },
          two_lines<file_operation_failed>(s, "Copying file failed...", "Reason: "),
          "System exception during copy_file: ");
      return;
    case 19:
      guarded<dir_operation_failed>(
          [&] {
            CORBA::String_var path = ui->change_dir(ctx, arg(0));
            s.current_path = path.in();
            print("Current directory: " + shown(path.in(), esc) + "\n");
          },
          two_lines<dir_operation_failed>(s, "Change directory failed...", "Reason: "),
          "System exception during change_dir: ");
      return;
    case 20:
      guarded<dir_operation_failed>(
          [&] {
            ui->create_dir(ctx, arg(0));
            print("Directory created\n");
          },
          two_lines<dir_operation_failed>(s, "Create directory failed...", "Reason: "),
          "System exception during create_dir: ");
      return;
    case 21: {
      CORBA::Long flag = 0;
      if (!long_arg(command, args.at(1), "flag", flag)) return;
      guarded<dir_operation_failed>(
          [&] {
            ui->remove_dir(ctx, arg(0), flag != 0);
            print("Directory removed\n");
          },
          two_lines<dir_operation_failed>(s, "Remove directory failed...", "Reason: "),
          "System exception during remove_dir: ");
      return;
    }
    case 22:
      guarded<dir_operation_failed>(
          [&] {
            ui->rename_dir(ctx, arg(0), arg(1));
            print("Directory renamed\n");
          },
          two_lines<dir_operation_failed>(s, "Rename directory failed...", "Reason: "),
          "System exception during rename_dir: ");
      return;
    case 28:
      guarded<file_operation_failed>(
          [&] {
            ui->remove_file_from(ctx, arg(0), arg(1));
            print("File removed\n");
          },
          reason_line<file_operation_failed>(s, "Remove file failed. Reason: "),
          "System exception during remove_file_from: ");
      return;
    case 29:
      guarded<dir_operation_failed>(
          [&] {
            ui->change_dir_owner(ctx, arg(0), arg(1));
            print("Ownership changed\n");
          },
          reason_line<dir_operation_failed>(s, "Ownership change failed. Reason: "),
          "System exception during change_dir_owner: ");
      return;
    case 30: {
      CORBA::Long mode = 0;
      if (!long_arg(command, args.at(1), "mode", mode)) return;
      guarded<dir_operation_failed>(
          [&] {
            ui->change_dir_mode(ctx, arg(0), mode);
            print("Access rights changed\n");
          },
          reason_line<dir_operation_failed>(s, "Access rights change failed. Reason: "),
          "System exception during change_dir_mode: ");
      return;
    }
    case 31:
      guarded<dir_operation_failed>(
          [&] {
            CORBA::String_var path = ui->get_current_path(ctx);
            s.current_path = path.in();
            print("Current path: " + shown(path.in(), esc) + "\n");
          },
          reason_line<dir_operation_failed>(s, "Get current path failed. Reason: "),
          "System exception during get_current_path: ");
      return;
    case 32: {
      CORBA::Long flag = 0;
      if (!long_arg(command, args.at(2), "flag", flag)) return;
      guarded<request_invalid>(
          [&] {
            ui->copy_movie(ctx, arg(0), arg(1), flag != 0);
            print("Movie copied\n");
          },
          reason_line<request_invalid>(s, "Copying movie failed. Reason: "),
          "System exception during copy_movie: ");
      return;
    }
    case kActionNone:  // 33
      print("Sorry, no such command...\n");
      return;
    case 34:
      guarded<request_invalid>(
          [&] {
            ui->change_movie_owner(ctx, arg(0), arg(1));
            print("Movie owner changed\n");
          },
          reason_line<request_invalid>(s, "Changing movie owner failed. Reason: "),
          "System exception during change_movie_owner: ");
      return;
    case 35: {
      CORBA::Long mode = 0;
      if (!long_arg(command, args.at(1), "mode", mode)) return;
      guarded<request_invalid>(
          [&] {
            ui->change_movie_mode(ctx, arg(0), mode);
            print("Movie access rights changed \n");
          },
          reason_line<request_invalid>(s, "Changing movie mode failed. Reason: "),
          "System exception during change_movie_mode: ");
      return;
    }
    case 36: {
      CORBA::Long id = 0;
      if (!long_arg(command, args.at(0), "request id", id)) return;
      guarded<request_invalid>(
          [&] {
            ui->cancel_request(ctx, id);
            print("Request cancelled \n");
          },
          reason_line<request_invalid>(s, "Cancel request failed. Reason: "),
          "System exception during cancel_request: ");
      return;
    }
    case 37:
      guarded<request_invalid>(
          [&] {
            request_manager::reservation_list_var queue = ui->show_request_queue(ctx);
            print(request_listing(queue.in(), esc));
          },
          reason_line<request_invalid>(s, "Showing request queue failed. Reason: "),
          "System exception during show_request_queue: ");
      return;
    case 38: {
      const Converted<float> weight = leading_fraction(args.at(1), "weight");
      if (!weight.ok) {
        refused(command, weight.problem);
        return;
      }
      guarded<request_invalid>(
          [&] {
            ui->change_admin_weight(ctx, arg(0), weight.value);
            print("Admin weight changed \n");
          },
          reason_line<request_invalid>(s, "Change movie weight failed. Reason: "),
          "System exception during change_movie_weight: ");
      return;
    }
    case 39:
      change_password(s, command, args.at(0));
      return;
    default:
      print("Sorry, no such command...\n");
      return;
  }
}
