// commands.cpp -- the command table and the handlers its rows name: each
// handler turns its argument words into at most one call of the main server
// (log-in two) and guards it against the declared and system exceptions.
#include "commands.h"

#include "broker.h"
#include "command_guard.h"
#include "command_table.h"
#include "conversions.h"
#include "followups.h"
#include "listings.h"
#include "password.h"

#include <cstdio>
#include <functional>
#include <type_traits>
#include <vector>

// The path is relative, so what it points to depends on the directory the client is started from.
const char* const kArchiveReferenceFile = "../../AS_proxy/vaultgate_IOR";

// fwrite writes text.size() bytes, so bytes after an embedded NUL are printed too. No line end is
// added; each caller supplies its own.
void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

namespace {

using namespace command_guard;

// The handlers, reached only through their rows of the table below. Each
// is named after its command; the other words of a command (login, cd,
// dir, ...) name the same handler, and a pair that shares a form
// (lock_movie, lock_movie_on) calls one function that takes the difference.

using Args = std::vector<std::string>;

// at() throws std::out_of_range past the last word. Each handler reads only as many words as its
// row's arg_count makes the reader supply.
const char* arg(const Args& a, std::size_t k) { return a.at(k).c_str(); }

// Log-in and passwords.

void register_user(ClientSession& s, const std::string& command, const Args& a) {
  std::string password;
  // The password is asked for before anything is sent. If the prompt gives none, the handler
  // returns with no call made.
  if (!password_arg(command, "Password:", password)) return;
  bool logged_in = false;
  guarded<user_invalid>(
      s, [&] {
        // s.ctx is replaced only after the call returns. A refused registration leaves the
        // previous session context in place.
        session_context ctx = s.server->register_user(arg(a, 0), password.c_str());
        // The password is wiped as soon as it has been sent. The wipe after guarded covers the
        // path where the call threw before reaching this line.
        wipe(password);
        s.ctx = ctx;
        // Set only after success, so the path query below runs only for a session that was just
        // created.
        logged_in = true;
        print("You are now registered to Virtual File System\nYour session context is " +
              std::to_string(s.ctx.session_id) + "\n");
      },
      two_lines<user_invalid>(s, "Can't register user", "Reason:"),
      "System exception during register_user");
  wipe(password);
  if (!logged_in) return;
  // A second, separate guarded call: it fetches the new session's starting directory. Its failure
  // is reported on its own and does not undo the log-in.
  guarded<dir_operation_failed>(
      s, [&] {
        CORBA::String_var path = s.server->get_current_path(s.ctx);
        s.current_path = path.in();
        print("Current path: " + shown(path.in(), s.escape) + "\n");
      },
      reason_line<dir_operation_failed>(s, "Get current path failed. Reason: "),
      "System exception during get_current_path: ");
}

void passwd(ClientSession& s, const std::string& command, const Args& a) {
  std::string old_password, new_password;
  // The && skips the second prompt when the first one is refused. Both strings are still wiped
  // below on every path.
  if (password_arg(command, "Old password:", old_password) &&
      password_arg(command, "New password:", new_password)) {
    guarded<user_invalid>(
        s, [&] {
          s.server->change_passwd(s.ctx, arg(a, 0), old_password.c_str(), new_password.c_str());
          print("Password changed\n");
        },
        two_lines<user_invalid>(s, "Can't change password", "Reason:"),
        "System exception during change_passwd");
  }
  wipe(old_password);
  wipe(new_password);
}

// Directories.

void list_contents(ClientSession& s, const std::string& command, const Args& a) {
  print("Invoking list_contents\n");
  // no_contents carries no reason text. guarded treats it as a refused session only while
  // session_id is 0, that is, before any log-in.
  guarded<no_contents>(
      s, [&] {
        // The _var owns the returned sequence and frees it when the lambda ends.
        dir_contents_var contents = s.server->list_contents(s.ctx);
        print(directory_listing(contents.in(), s.escape));
      },
      [](const no_contents&) { return std::string("No contents in database!!!\n"); },
      "System exception during list_contents:");
}

void change_dir(ClientSession& s, const std::string& command, const Args& a) {
  guarded<dir_operation_failed>(
      s, [&] {
        CORBA::String_var path = s.server->change_dir(s.ctx, arg(a, 0));
        // current_path is taken from the server's reply, not from the typed word, so it holds the
        // path as the server resolved it.
        s.current_path = path.in();
        print("Current directory: " + shown(path.in(), s.escape) + "\n");
      },
      two_lines<dir_operation_failed>(s, "Change directory failed...", "Reason: "),
      "System exception during change_dir: ");
}

void pwd(ClientSession& s, const std::string& command, const Args& a) {
  guarded<dir_operation_failed>(
      s, [&] {
        CORBA::String_var path = s.server->get_current_path(s.ctx);
        s.current_path = path.in();
        print("Current path: " + shown(path.in(), s.escape) + "\n");
      },
      reason_line<dir_operation_failed>(s, "Get current path failed. Reason: "),
      "System exception during get_current_path: ");
}

void create_dir(ClientSession& s, const std::string& command, const Args& a) {
  guarded<dir_operation_failed>(
      s, [&] {
        s.server->create_dir(s.ctx, arg(a, 0));
        print("Directory created\n");
      },
      two_lines<dir_operation_failed>(s, "Create directory failed...", "Reason: "),
      "System exception during create_dir: ");
}

void remove_dir(ClientSession& s, const std::string& command, const Args& a) {
  // Any nonzero value is sent as true: "1" or "7" sends true, and "0" sends false. A word long_arg
  // refuses has already been reported, and nothing is sent.
  CORBA::Long flag = 0;
  if (!long_arg(command, a.at(1), "flag", flag)) return;
  guarded<dir_operation_failed>(
      s, [&] {
        s.server->remove_dir(s.ctx, arg(a, 0), flag != 0);
        print("Directory removed\n");
      },
      two_lines<dir_operation_failed>(s, "Remove directory failed...", "Reason: "),
      "System exception during remove_dir: ");
}

void rename_dir(ClientSession& s, const std::string& command, const Args& a) {
  guarded<dir_operation_failed>(
      s, [&] {
        s.server->rename_dir(s.ctx, arg(a, 0), arg(a, 1));
        print("Directory renamed\n");
      },
      two_lines<dir_operation_failed>(s, "Rename directory failed...", "Reason: "),
      "System exception during rename_dir: ");
}

void chown_dir(ClientSession& s, const std::string& command, const Args& a) {
  guarded<dir_operation_failed>(
      s, [&] {
        s.server->change_dir_owner(s.ctx, arg(a, 0), arg(a, 1));
        print("Ownership changed\n");
      },
      reason_line<dir_operation_failed>(s, "Ownership change failed. Reason: "),
      "System exception during change_dir_owner: ");
}

void chmod_dir(ClientSession& s, const std::string& command, const Args& a) {
  CORBA::Long mode = 0;
  // mode_arg prints its own refusal, so the handler only returns.
  if (!mode_arg(command, a.at(1), mode)) return;
  guarded<dir_operation_failed>(
      s, [&] {
        s.server->change_dir_mode(s.ctx, arg(a, 0), mode);
        print("Access rights changed\n");
      },
      reason_line<dir_operation_failed>(s, "Access rights change failed. Reason: "),
      "System exception during change_dir_mode: ");
}

// Movies.

void get_movie_info(ClientSession& s, const std::string& command, const Args& a) {
  guarded<no_info_available>(
      s, [&] {
        movie_data_var movie = s.server->get_movie_info(s.ctx, arg(a, 0));
        print(movie_listing(movie.in(), s.escape));
      },
      two_lines<no_info_available>(s, "Sorry, no info available", "Reason: "),
      "System exception during get_movie_info:");
}

// Playing is not offered: the words are read, and nothing is sent.
void play_movie(ClientSession& s, const std::string& command, const Args& a) {
  // No guarded call here, because no server call is made. Both texts print whatever the path word
  // was.
  print("Sorry, you can't play movie (yet...)\n");
  print(no_playing());
}

void play_movie_from(ClientSession& s, const std::string& command, const Args& a) {
  play_movie(s, command, a);
}

// Nor is moving a movie.
void move_movie(ClientSession& s, const std::string& command, const Args& a) {
  print("Sorry, no such command...\n");
  print(no_moving());
}

void insert_movie(ClientSession& s, const std::string& command, const Args& a) {
  // The range 0 to 65535 is checked first, so the cast to CORBA::UShort below never wraps. For
  // example, "70000" is refused with the problem text and nothing is sent.
  const Converted<int64_t> port = leading_integer(a.at(2), 0, 65535, "port");
  if (!port.ok) {
    refused(command, port.problem);
    return;
  }
  const MovieAttributes m =
      full_description(a.at(0), a.at(1), static_cast<CORBA::UShort>(port.value));
  guarded<request_invalid>(
      s, [&] {
        s.server->insert_movie(s.ctx, m);
        print("Movie inserted\n");
        // Printed only after the server accepted the insertion, as a follow-up to "Movie
        // inserted".
        print(copy_goes_on(a.at(0)));
      },
      reason_line<request_invalid>(s, "Insertion failed. Reason: "),
      "System exception during insert_movie: ");
}

// The name-only description carries no sender, so no data can come: the
// server refuses it once its other checks pass, or the movie stays without
// a copy. Said either way.
void insert_movie_in(ClientSession& s, const std::string& command, const Args& a) {
  const MovieAttributes m = name_only_description(a.at(0));
  // Built once outside the call, so the custom failure text below can reuse the standard layout
  // and only append to it.
  const auto refused_text = reason_line<request_invalid>(s, "Insertion failed. Reason: ");
  guarded<request_invalid>(
      s, [&] {
        s.server->insert_movie_in(s.ctx, m, arg(a, 1));
        print("Movie inserted\n");
        // Even on success, no data can arrive for a name-only description, so the user is told so
        // right away.
        print(no_data_to_insert(a.at(0)));
      },
      [&](const request_invalid& e) {
        // The reason must equal kNoBitstream byte for byte. Any other refusal prints only the
        // standard text.
        const bool no_data = std::string(e.reason.in()) == kNoBitstream;
        return refused_text(e) + (no_data ? no_data_to_insert(a.at(0)) : "");
      },
      "System exception during insert_movie_in: ");
}

void remove_movie(ClientSession& s, const std::string& command, const Args& a) {
  guarded<request_invalid>(
      s, [&] {
        s.server->remove_movie(s.ctx, arg(a, 0));
        print("Movie removed\n");
      },
      reason_line<request_invalid>(s, "Remove failed. Reason: "),
      "System exception during remove_movie: ");
}

void copy_movie(ClientSession& s, const std::string& command, const Args& a) {
  CORBA::Long flag = 0;
  // Here the flag is the third word; the first two are the source and destination paths.
  if (!long_arg(command, a.at(2), "flag", flag)) return;
  guarded<request_invalid>(
      s, [&] {
        s.server->copy_movie(s.ctx, arg(a, 0), arg(a, 1), flag != 0);
        print("Movie copied\n");
      },
      reason_line<request_invalid>(s, "Copying movie failed. Reason: "),
      "System exception during copy_movie: ");
}

void chown_movie(ClientSession& s, const std::string& command, const Args& a) {
  guarded<request_invalid>(
      s, [&] {
        s.server->change_movie_owner(s.ctx, arg(a, 0), arg(a, 1));
        print("Movie owner changed\n");
      },
      reason_line<request_invalid>(s, "Changing movie owner failed. Reason: "),
      "System exception during change_movie_owner: ");
}

void chmod_movie(ClientSession& s, const std::string& command, const Args& a) {
  CORBA::Long mode = 0;
  if (!mode_arg(command, a.at(1), mode)) return;
  guarded<request_invalid>(
      s, [&] {
        s.server->change_movie_mode(s.ctx, arg(a, 0), mode);
        print("Movie access rights changed \n");
      },
      reason_line<request_invalid>(s, "Changing movie mode failed. Reason: "),
      "System exception during change_movie_mode: ");
}

void chadm(ClientSession& s, const std::string& command, const Args& a) {
  // The weight is parsed before the call. A refused word prints its problem and sends nothing.
  const Converted<float> weight = leading_fraction(a.at(1), "weight");
  if (!weight.ok) {
    refused(command, weight.problem);
    return;
  }
  guarded<request_invalid>(
      s, [&] {
        s.server->change_admin_weight(s.ctx, arg(a, 0), weight.value);
        print("Admin weight changed \n");
      },
      reason_line<request_invalid>(s, "Change movie weight failed. Reason: "),
      "System exception during change_movie_weight: ");
}

// lock_movie and lock_movie_on: a path, a time word, a date word and, for
// the second, the video server.
void lock(ClientSession& s, const std::string& command, const Args& a, bool on) {
  req_time t;
  // The time and date words are combined into t before the call. A bad time or date stops here
  // with nothing sent.
  if (!time_arg(command, a.at(1), a.at(2), t)) return;
  // op names the operation in both the failure heading and the system-exception prefix. For
  // example, the heading becomes "Exception during lock_movie " followed by a line with "Reason:"
  // and the reason.
  const std::string op = on ? "lock_movie_on" : "lock_movie";
  guarded<cant_lock>(
      s, [&] {
        // The fourth word is read only in the on case. The plain rows have arg_count 3, and
        // reading it for them would throw.
        if (on)
          s.server->lock_movie_on(s.ctx, arg(a, 0), t, arg(a, 3));
        else
          s.server->lock_movie(s.ctx, arg(a, 0), t);
      },
      two_lines<cant_lock>(s, "Exception during " + op + " ", "Reason:"),
      "System exception during " + op + " ");
}

void lock_movie(ClientSession& s, const std::string& command, const Args& a) {
  lock(s, command, a, false);
}

void lock_movie_on(ClientSession& s, const std::string& command, const Args& a) {
  lock(s, command, a, true);
}

// unlock_movie and unlock_movie_on: a path and, for the second, the video server.
void unlock(ClientSession& s, const Args& a, bool on) {
  const std::string op = on ? "unlock_movie_on" : "unlock_movie";
  guarded<cant_unlock>(
      s, [&] {
        // The second word, the video server, exists only for the unlock_movie_on row, so it is
        // read only when on is true.
        if (on)
          s.server->unlock_movie_on(s.ctx, arg(a, 0), arg(a, 1));
        else
          s.server->unlock_movie(s.ctx, arg(a, 0));
      },
      two_lines<cant_unlock>(s, "Exception caught during " + op, "Reason: "),
      "System exception during " + op + " ");
}

void unlock_movie(ClientSession& s, const std::string& command, const Args& a) {
  unlock(s, a, false);
}

void unlock_movie_on(ClientSession& s, const std::string& command, const Args& a) {
  unlock(s, a, true);
}

// Requests.

// request_movie and request_movie_on: a path, a time word, a date word and,
// for the second, the video server.
void request(ClientSession& s, const std::string& command, const Args& a, bool on) {
  req_time t;
  if (!time_arg(command, a.at(1), a.at(2), t)) return;
  const std::string op = on ? "request_movie_on" : "request_movie";
  guarded<request_invalid>(
      s, [&] {
        // Both calls return the new request's id, which the user needs later for cancel_request.
        const CORBA::Long id = on ? s.server->request_movie_on(s.ctx, arg(a, 0), t, arg(a, 3))
                                  : s.server->request_movie(s.ctx, arg(a, 0), t);
        print("Request ID is " + std::to_string(id) + "\n");
      },
      two_lines<request_invalid>(s, "Exception during " + op + " ", "Reason:"),
      "System exception during " + op + " ");
}

void request_movie(ClientSession& s, const std::string& command, const Args& a) {
  request(s, command, a, false);
}

void request_movie_on(ClientSession& s, const std::string& command, const Args& a) {
  request(s, command, a, true);
}

void cancel_request(ClientSession& s, const std::string& command, const Args& a) {
  CORBA::Long id = 0;
  // The id comes from a word parsed as a long. A word that does not parse stops the command before
  // any call.
  if (!long_arg(command, a.at(0), "request id", id)) return;
  guarded<request_invalid>(
      s, [&] {
        s.server->cancel_request(s.ctx, id);
        print("Request cancelled \n");
      },
      reason_line<request_invalid>(s, "Cancel request failed. Reason: "),
      "System exception during cancel_request: ");
}

void show_request_queue(ClientSession& s, const std::string& command, const Args& a) {
  guarded<request_invalid>(
      s, [&] {
        // The _var frees the returned list when the lambda ends.
        request_manager::reservation_list_var queue = s.server->show_request_queue(s.ctx);
        print(request_listing(queue.in(), s.escape));
      },
      reason_line<request_invalid>(s, "Showing request queue failed. Reason: "),
      "System exception during show_request_queue: ");
}

// Storage servers.

// After a registration: a server whose gateway's name is bound nowhere is
// registered all the same, NOT ATTACHED, and stays so; its record says so.
// A question that fails says nothing (the next command meets the failure).
void say_if_detached(ClientSession& s, bool archive, const std::string& name,
                     const std::string& gateway) {
  // Has its own catch, so a failing lookup neither adds a second failure text after "registered"
  // nor reaches guarded's session or server handling. It runs inside guarded's body, and without
  // this catch a lookup failure would be reported as a registration failure.
  try {
    CORBA::Short status = 0;
    if (archive) {
      // The flag picks which kind of record is fetched. Both kinds carry sys_stat, the only field
      // read here.
      ASdata_var as = s.server->get_AS_info(s.ctx, name.c_str());
      status = as->sys_stat;
    } else {
      VFSdata_var vfs = s.server->get_VFS_info(s.ctx, name.c_str());
      status = vfs->sys_stat;
    }
    // Prints only for SYSTEM_NOT_ATTACHED; any other status stays silent.
    if (status == SYSTEM_NOT_ATTACHED) print(stays_detached(archive, name, gateway));
  } catch (const CORBA::Exception&) {
  }
}

void register_AS(ClientSession& s, const std::string& command, const Args& a) {
  std::string reference;
  // The reference may be the file's first word rather than the typed one. The same string is sent
  // and then named in the detached message.
  if (!archive_reference(command, a.at(0), reference)) return;
  guarded<cant_register>(
      s, [&] {
        s.server->register_AS(s.ctx, reference.c_str(), arg(a, 1));
        print("AS registered\n");
        say_if_detached(s, true, a.at(1), reference);
      },
      two_lines<cant_register>(s, "Error during register_AS", "Reason: "),
      "System exception during register_AS\n");
}

void register_VFS(ClientSession& s, const std::string& command, const Args& a) {
  CORBA::Long space = 0;
  if (!long_arg(command, a.at(2), "maximum disk space", space)) return;
  guarded<cant_register>(
      s, [&] {
        s.server->register_VFS(s.ctx, arg(a, 0), arg(a, 1), space);
        print("VFS registered\n");
        // For register_VFS the gateway is the first word and the name the second, the reverse of
        // register_AS.
        say_if_detached(s, false, a.at(1), a.at(0));
      },
      two_lines<cant_register>(s, "Error during register_VFS", "Reason: "),
      "System exception during register_VFS\n");
}

// unregister_AS and unregister_VFS: a server name. The reason ends with no
// line end; the next prompt's begins the line after it.
void unregister(ClientSession& s, const Args& a, bool vfs) {
  const std::string op = vfs ? "unregister_VFS" : "unregister_AS";
  guarded<cant_unregister>(
      s, [&] {
        if (vfs)
          s.server->unregister_VFS(s.ctx, arg(a, 0));
        else
          s.server->unregister_AS(s.ctx, arg(a, 0));
      },
      two_lines<cant_unregister>(s, "Error during " + op, "Reason: ", false),
      "System exception during " + op + ": ");
}

void unregister_AS(ClientSession& s, const std::string& command, const Args& a) {
  unregister(s, a, false);
}

void unregister_VFS(ClientSession& s, const std::string& command, const Args& a) {
  unregister(s, a, true);
}

// show_all_AS and show_all_VFS: the names of one kind of server.
void show_all(ClientSession& s, bool vfs) {
  const std::string op = vfs ? "show_all_VFS" : "show_all_AS";
  guarded<request_invalid>(
      s, [&] {
        // Only one of the two calls runs, chosen by vfs. The returned _var frees the name list
        // when the lambda ends.
        system_manager::server_names_var names =
            vfs ? s.server->show_all_VFS(s.ctx) : s.server->show_all_AS(s.ctx);
        // The label is printed with each name, so the listing says which kind of server it shows.
        print(server_names_listing(names.in(), vfs ? "Virtual File Server " : "Archive server ",
                                   s.escape));
      },
      reason_line<request_invalid>(s, "Error during " + op + ": "),
      "System exception during " + op + ": ");
}

void show_all_AS(ClientSession& s, const std::string& command, const Args& a) {
  show_all(s, false);
}

void show_all_VFS(ClientSession& s, const std::string& command, const Args& a) {
  show_all(s, true);
}

void get_AS_info(ClientSession& s, const std::string& command, const Args& a) {
  guarded<request_invalid>(
      s, [&] {
        ASdata_var as = s.server->get_AS_info(s.ctx, arg(a, 0));
        print(archive_record(as.in(), s.escape));
      },
      reason_line<request_invalid>(s, "Can't get AS info. Reason: "),
      "System exception during get_AS_info: ");
}

void get_VFS_info(ClientSession& s, const std::string& command, const Args& a) {
  guarded<request_invalid>(
      s, [&] {
        VFSdata_var vfs = s.server->get_VFS_info(s.ctx, arg(a, 0));
        print(video_server_record(vfs.in(), s.escape));
      },
      reason_line<request_invalid>(s, "Can't get VFS info. Reason: "),
      "System exception during get_VFS_info: ");
}

// Stored files.

void transfer_file(ClientSession& s, const std::string& command, const Args& a) {
  guarded<file_operation_failed>(
      s, [&] {
        s.server->transfer_file(s.ctx, arg(a, 0), arg(a, 1), arg(a, 2));
        print("File transferred\n");
        // Printed only after the server accepted the transfer. It names the path and the source
        // server.
        print(transfer_goes_on(a.at(0), a.at(1)));
      },
      two_lines<file_operation_failed>(s, "Transfering file failed...", "Reason: "),
      "System exception during transfer_movie: ");
}

void copy_file(ClientSession& s, const std::string& command, const Args& a) {
  guarded<file_operation_failed>(
      s, [&] {
        s.server->copy_file(s.ctx, arg(a, 0), arg(a, 1), arg(a, 2));
        print("File copied\n");
        // Reuses the follow-up from insert_movie and names only the path.
        print(copy_goes_on(a.at(0)));
      },
      two_lines<file_operation_failed>(s, "Copying file failed...", "Reason: "),
      "System exception during copy_file: ");
}

void remove_file_from(ClientSession& s, const std::string& command, const Args& a) {
  guarded<file_operation_failed>(
      s, [&] {
        s.server->remove_file_from(s.ctx, arg(a, 0), arg(a, 1));
        print("File removed\n");
      },
      reason_line<file_operation_failed>(s, "Remove file failed. Reason: "),
      "System exception during remove_file_from: ");
}

// The loop's own commands.

void quit(ClientSession& s, const std::string& command, const Args& a) {
  // Ends the process through broker::exit_process with status 1.
  broker::exit_process(1);
}

// Prints the table's names in row order, so aliases such as cd and dir appear as their own lines.
void help(ClientSession& s, const std::string& command, const Args& a) { print(help_text()); }

}  // namespace

// In the order of help and of the lookup. A new command is a handler above
// and a row here: a row without its handler does not compile, and a handler
// without a row is warned about as unused.
const command_table kCommands[] = {
    {"register_user", 1, 0, register_user, "USER"},
    {"login", 1, 0, register_user, "USER"},
    {"list_contents", 0, 1, list_contents, ""},
    {"get_movie_info", 1, 2, get_movie_info, "PATH"},
    {"play_movie", 1, 3, play_movie, "PATH"},
    {"request_movie", 3, 4, request_movie, "PATH HH:MM:SS DD/MM/YYYY"},
    {"lock_movie", 3, 5, lock_movie, "PATH HH:MM:SS DD/MM/YYYY"},
    {"unlock_movie", 1, 6, unlock_movie, "PATH"},
    {"register_AS", 2, 7, register_AS, "GATEWAY NAME"},
    {"register_VFS", 3, 8, register_VFS, "GATEWAY NAME MAX_MB"},
    {"unregister_AS", 1, 9, unregister_AS, "NAME"},
    {"unregister_VFS", 1, 10, unregister_VFS, "NAME"},
    {"show_all_AS", 0, 11, show_all_AS, ""},
    {"show_all_VFS", 0, 12, show_all_VFS, ""},
    {"get_AS_info", 1, 13, get_AS_info, "NAME"},
    {"get_VFS_info", 1, 14, get_VFS_info, "NAME"},
    {"insert_movie", 3, 15, insert_movie, "PATH ADDRESS PORT"},
    {"remove_movie", 1, 16, remove_movie, "PATH"},
    {"transfer_file", 3, 17, transfer_file, "PATH FROM_SERVER TO_SERVER"},
    {"copy_file", 3, 18, copy_file, "PATH FROM_SERVER TO_SERVER"},
    {"change_dir", 1, 19, change_dir, "PATH"},
    {"create_dir", 1, 20, create_dir, "PATH"},
    {"remove_dir", 2, 21, remove_dir, "PATH 0|1"},
    {"rename_dir", 2, 22, rename_dir, "OLD_PATH NEW_NAME"},
    {"cd", 1, 19, change_dir, "PATH"},
    {"dir", 0, 1, list_contents, ""},
    {"mkdir", 1, 20, create_dir, "PATH"},
    {"rmdir", 2, 21, remove_dir, "PATH 0|1"},
    {"mvdir", 2, 22, rename_dir, "OLD_PATH NEW_NAME"},
    {"play_movie_from", 2, 23, play_movie_from, "PATH VFS"},
    {"request_movie_on", 4, 24, request_movie_on, "PATH HH:MM:SS DD/MM/YYYY VFS"},
    {"insert_movie_in", 2, 25, insert_movie_in, "PATH VFS"},
    {"lock_movie_on", 4, 26, lock_movie_on, "PATH HH:MM:SS DD/MM/YYYY VFS"},
    {"unlock_movie_on", 2, 27, unlock_movie_on, "PATH VFS"},
    {"remove_file_from", 2, 28, remove_file_from, "PATH SERVER"},
    {"chown_dir", 2, 29, chown_dir, "PATH OWNER"},
    {"chmod_dir", 2, 30, chmod_dir, "PATH MODE"},
    {"pwd", 0, 31, pwd, ""},
    {"copy_movie", 3, 32, copy_movie, "SOURCE DESTINATION 0|1"},
    {"cp", 3, 32, copy_movie, "SOURCE DESTINATION 0|1"},
    {"move_movie", 3, 33, move_movie, "SOURCE DESTINATION 0|1"},
    {"mv", 3, 33, move_movie, "SOURCE DESTINATION 0|1"},
    {"chown_movie", 2, 34, chown_movie, "PATH OWNER"},
    {"chmod_movie", 2, 35, chmod_movie, "PATH MODE"},
    {"cancel_request", 1, 36, cancel_request, "REQUEST_ID"},
    {"show_request_queue", 0, 37, show_request_queue, ""},
    {"chadm", 2, 38, chadm, "PATH WEIGHT"},
    {"passwd", 1, 39, passwd, "USER"},
    {"quit", 0, kActionQuit, quit, ""},
    {"exit", 0, kActionQuit, quit, ""},
    {"help", 0, kActionHelp, help, ""},
    {nullptr, 0, 0, nullptr, nullptr},
};
