// recording_server.cpp -- a user_interface servant for the client's tests:
// it writes every call with its arguments to a log and answers from a
// script, else with canned records.
//
//   recording_server -n NAME -s SCRIPT -l LOG [-g GONE]
//
// NS_IOR_FILE names the naming file. With -g it also binds, under GONE, a
// reference to an object that was never made, which answers that it does
// not exist.
//
// Script lines "<operation> <answer> [text]", each used by the next call of
// that operation: "ok [variant]" answers with the canned records of that
// variant (or the text as a result), "raise <reason>" the declared
// exception, "system" a system exception, "die" ends the process before it
// answers, "hang" never answers (a server that stopped). \n and \xHH in the text stand for those bytes. Calls without a
// script line answer "ok".
#include "broker.h"
#include "ns_name.h"
#include "ns_root.h"
#include "uinterf.hh"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

// One scripted reply. A default-built Answer, with kind "ok" and empty text, is what every call
// without a script line gets, so the methods below treat empty text as "use the canned records".
struct Answer {
  std::string kind = "ok";  // ok, raise, system, die, hang
  std::string text;
};

// Turns the two escapes the script allows into bytes: "\n" becomes a newline, and "\x" followed by
// two hex digits becomes the single byte with that value, so "\x41" gives 'A'. A backslash before
// any other character, or too near the end of the text to complete an escape, is kept as it is.
std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      // Exactly two characters after "\x" are parsed as base 16, and the index then skips the 'x'
      // and both digits.
      out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A null pointer is logged as an empty pair of quotes, so a null argument and an empty one read
// alike in the log.
std::string quoted(const char* s) { return std::string("\"") + (s ? s : "") + "\""; }

// Only RTYPE_ABSOLUTE prints "ABS"; every other res_type prints "REL". The fields appear year
// first, so at(24, 12, 1998, 10, 0, 0) is logged as {ABS 1998-12-24 10:0:0}, with no zero padding.
std::string time_text(const req_time& t) {
  std::ostringstream os;
  os << "{" << (t.res_type == RTYPE_ABSOLUTE ? "ABS" : "REL") << " " << t.year << "-" << t.month
     << "-" << t.day << " " << t.hour << ":" << t.minute << ":" << t.second << "}";
  return os.str();
}

// Logs every field of the movie and of each bitstream, so a test can check exactly what the client
// filled in for an insert.
std::string attributes_text(const MovieAttributes& a) {
  std::ostringstream os;
  os << "{name=" << quoted(a.name) << " format=" << quoted(a.format) << " info=" << quoted(a.info)
     << " bitstreams=[";
  // Bitstreams are separated by one blank, with none before the first.
  for (CORBA::ULong i = 0; i < a.bitstreams.length(); ++i) {
    const Bitstream& b = a.bitstreams[i];
    os << (i ? " " : "") << "{info=" << quoted(b.info) << " speed=" << b.speed
       << " rate=" << b.rate << " spareText=" << quoted(b.spareText)
       << " spareValue=" << b.spareValue << " playsize=";
    // playsize is a union: the constant branch is cast to int so it prints as a number, and any
    // other discriminator prints the two halves of the variable size, high first.
    if (b.playsize._d() == vfs_DISC_CONSTANT)
      os << "const " << static_cast<int>(b.playsize.constant());
    else
      os << "var " << b.playsize.var().high << " " << b.playsize.var().low;
    os << " sourceIP=" << quoted(b.sourceIP) << " sourcePort=" << b.sourcePort << "}";
  }
  os << "]}";
  return os.str();
}

// The arguments run day, month, year, which is not the order of the struct or of time_text's
// output.
req_time at(short d, short mo, short y, short h, short mi, short s) {
  req_time t;
  t.res_type = RTYPE_ABSOLUTE;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  return t;
}

// Builds the owner, permissions and name record shared by directory listings and movie info.
common_data entry(const char* owner, long perms, const std::string& name) {
  common_data c;
  c.owner = owner;
  c.permissions = perms;
  c.name = name.c_str();
  return c;
}

// A canned file copy with a fixed lock time and a length of 650, whatever the server or file.
filedata copy(const char* server, const char* file, short stat) {
  filedata f;
  f.server_name = server;
  f.file_name = file;
  f.file_stat = stat;
  f.lock_time = at(1, 2, 1998, 9, 5, 0);
  f.length = 650;
  return f;
}

// A canned reservation for the movie "alien". Its request and play times are fixed, so only the
// id, VFS, choice status and requestor differ between entries.
reservation request(long id, const char* vfs, short choice, const char* who) {
  reservation r;
  r.request_id = id;
  r.VFS_chosen = vfs;
  r.choice_status = choice;
  r.request_time = at(24, 12, 1998, 10, 0, 0);
  r.play_time = at(24, 12, 1998, 18, 30, 0);
  r.requestor = who;
  r.moviename = "alien";
  return r;
}

class Recorder : public POA_user_interface {
 public:
  // The log is opened for appending, so calls from several runs or servers that share a log file
  // accumulate rather than overwrite one another.
  Recorder(const std::string& script, const std::string& log) : log_(log, std::ios::app) {
    std::ifstream in(script);
    std::string line;
    while (std::getline(in, line)) {
      // Blank lines and lines starting with '#' are comments in the script.
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      std::string op;
      Answer a;
      // The first word names the operation and the second the answer kind. The rest of the line,
      // with its leading blanks dropped and escapes decoded, becomes the text.
      words >> op >> a.kind;
      std::getline(words >> std::ws, a.text);
      a.text = unescape(a.text);
      // Lines for the same operation queue up in file order, so the third line for get_movie_info
      // answers its third call.
      script_[op].push_back(a);
    }
  }

  // Logs the call, then answers: returns the ok text, or raises.
  template <typename Declared>
  std::string answer(const std::string& op, const std::string& args) {
    // The call is written and flushed before any answer is chosen. Because of this the log holds
    // the call even when "die" ends the process with _Exit, which skips destructors and stream
    // flushing.
    log_ << op << "(" << args << ")\n" << std::flush;
    Answer a;
    auto it = script_.find(op);
    // Each call uses up one script line. Once the queue for an operation is empty, later calls
    // fall back to the default "ok".
    if (it != script_.end() && !it->second.empty()) {
      a = it->second.front();
      it->second.pop_front();
    }
    // pause returns when a signal is handled, so the loop puts the thread back to sleep and the
    // call never completes.
    if (a.kind == "die") std::_Exit(0);
    while (a.kind == "hang") pause();
    // COMPLETED_NO reports that the operation did not run on the server.
    if (a.kind == "system") throw CORBA::NO_RESOURCES(0, CORBA::COMPLETED_NO);
    if (a.kind == "raise") raise<Declared>(a.text);
    // For "ok" the text is the variant or result the caller interprets. A kind the code does not
    // recognise also lands here.
    return a.text;
  }

  template <typename Declared>
  [[noreturn]] void raise(const std::string& reason) {
    throw Declared(reason.c_str());
  }

  // How every session context appears in the log.
  static std::string c(const session_context& ctx) { return "ctx=" + std::to_string(ctx.session_id); }

  session_context register_user(const char* user, const char* password) override {
    const std::string v = answer<user_invalid>("register_user", quoted(user) + " " + quoted(password));
    session_context s;
    // With no scripted text the session id is 7; otherwise the text is read as a number, so
    // "register_user ok 42" yields 42 and text that is not a number yields 0.
    s.session_id = v.empty() ? 7 : std::atoi(v.c_str());
    return s;
  }
  CORBA::Short change_passwd(const session_context& ctx, const char* user, const char* o,
                             const char* n) override {
    answer<user_invalid>("change_passwd", c(ctx) + " " + quoted(user) + " " + quoted(o) + " " + quoted(n));
    return 0;
  }
  dir_contents* list_contents(const session_context& ctx) override {
    const std::string v = answer<no_contents>("list_contents", c(ctx));
    dir_contents* d = new dir_contents;
    // "empty" gives no movies and no subdirectories. Any other text gives two movies and one
    // subdirectory.
    if (v == "empty") return d;
    d->movies.length(2);
    // Variant "control" puts an escape byte and the text after it into the movie name, so the
    // client's printing of raw bytes from the server can be exercised.
    d->movies[0] = entry("admin", 3, v == "control" ? "al\x1b[2Jien" : "alien");
    d->movies[1] = entry("guest", 0, "brazil");
    d->subdirs.length(1);
    d->subdirs[0] = entry("admin", 1, "classics");
    return d;
  }
  CORBA::Short create_dir(const session_context& ctx, const char* p) override {
    answer<dir_operation_failed>("create_dir", c(ctx) + " " + quoted(p));
    return 0;
  }
  CORBA::Short remove_dir(const session_context& ctx, const char* p, CORBA::Boolean b) override {
    answer<dir_operation_failed>("remove_dir", c(ctx) + " " + quoted(p) + (b ? " true" : " false"));
    return 0;
  }
  char* change_dir(const session_context& ctx, const char* p) override {
    const std::string v = answer<dir_operation_failed>("change_dir", c(ctx) + " " + quoted(p));
    // Scripted text is returned as the new path. Otherwise the argument is echoed, with "/" put in
    // front when it is relative, so "movies" becomes "/movies"; it is never joined to an earlier
    // directory.
    return CORBA::string_dup(!v.empty() ? v.c_str() : (p[0] == '/' ? std::string(p) : "/" + std::string(p)).c_str());
  }
  CORBA::Short rename_dir(const session_context& ctx, const char* a, const char* b) override {
    answer<dir_operation_failed>("rename_dir", c(ctx) + " " + quoted(a) + " " + quoted(b));
    return 0;
  }
  CORBA::Short change_dir_owner(const session_context& ctx, const char* p, const char* o) override {
    answer<dir_operation_failed>("change_dir_owner", c(ctx) + " " + quoted(p) + " " + quoted(o));
    return 0;
  }
  CORBA::Short change_dir_mode(const session_context& ctx, const char* p, CORBA::Long m) override {
    answer<dir_operation_failed>("change_dir_mode", c(ctx) + " " + quoted(p) + " " + std::to_string(m));
    return 0;
  }
  char* get_current_path(const session_context& ctx) override {
    const std::string v = answer<dir_operation_failed>("get_current_path", c(ctx));
    // Without scripted text the current path is the root.
    return CORBA::string_dup(v.empty() ? "/" : v.c_str());
  }
  CORBA::Short register_AS(const session_context& ctx, const char* r, const char* n) override {
    answer<cant_register>("register_AS", c(ctx) + " " + quoted(r) + " " + quoted(n));
    return 0;
  }
  CORBA::Short register_VFS(const session_context& ctx, const char* r, const char* n,
                            CORBA::Long m) override {
    answer<cant_register>("register_VFS", c(ctx) + " " + quoted(r) + " " + quoted(n) + " " + std::to_string(m));
    return 0;
  }
  CORBA::Short unregister_AS(const session_context& ctx, const char* n) override {
    answer<cant_unregister>("unregister_AS", c(ctx) + " " + quoted(n));
    return 0;
  }
  CORBA::Short unregister_VFS(const session_context& ctx, const char* n) override {
    answer<cant_unregister>("unregister_VFS", c(ctx) + " " + quoted(n));
    return 0;
  }
  // Shared by both server listings: it logs under op and returns the canned names in order, or an
  // empty list for variant "empty".
  system_manager::server_names* names(const std::string& op, const session_context& ctx,
                                      std::initializer_list<const char*> canned) {
    const std::string v = answer<request_invalid>(op, c(ctx));
    auto* s = new system_manager::server_names;
    if (v == "empty") return s;
    s->length(static_cast<CORBA::ULong>(canned.size()));
    CORBA::ULong i = 0;
    for (const char* n : canned) (*s)[i++] = n;
    return s;
  }
  system_manager::server_names* show_all_AS(const session_context& ctx) override {
    return names("show_all_AS", ctx, {"arch1", "arch2"});
  }
  system_manager::server_names* show_all_VFS(const session_context& ctx) override {
    return names("show_all_VFS", ctx, {"vfs1"});
  }
  ASdata* get_AS_info(const session_context& ctx, const char* n) override {
    const std::string v = answer<request_invalid>("get_AS_info", c(ctx) + " " + quoted(n));
    ASdata* d = new ASdata;
    d->name = n;
    d->reference = "gateways.arch1";
    // Variant "odd" reports a raw sys_stat of 3 and no files; any other answer is an idle archive
    // holding two files.
    d->sys_stat = v == "odd" ? 3 : SYSTEM_IDLE;
    if (v != "odd") {
      d->files.length(2);
      d->files[0] = copy("arch1", "alien", FILE_READY);
      d->files[1] = copy("arch1", "brazil", FILE_BUSY);
    }
    return d;
  }
  VFSdata* get_VFS_info(const session_context& ctx, const char* n) override {
    // The answer text is ignored here, so get_VFS_info has only the ok, raise, system, die and
    // hang behaviours, never a variant.
    answer<request_invalid>("get_VFS_info", c(ctx) + " " + quoted(n));
    VFSdata* d = new VFSdata;
    d->name = n;
    d->reference = "gateways.vfs1-proxy";
    d->total_capacity = 2000;
    d->current_capacity = 1350;
    d->sys_stat = SYSTEM_BUSY;
    d->files.length(1);
    d->files[0] = copy("vfs1", "alien_0", FILE_LOCKED);
    return d;
  }
  CORBA::Short transfer_file(const session_context& ctx, const char* p, const char* a,
                             const char* b) override {
    answer<file_operation_failed>("transfer_file", c(ctx) + " " + quoted(p) + " " + quoted(a) + " " + quoted(b));
    return 0;
  }
  CORBA::Short copy_file(const session_context& ctx, const char* p, const char* a,
                         const char* b) override {
    answer<file_operation_failed>("copy_file", c(ctx) + " " + quoted(p) + " " + quoted(a) + " " + quoted(b));
    return 0;
  }
  CORBA::Short remove_file_from(const session_context& ctx, const char* p, const char* s) override {
    answer<file_operation_failed>("remove_file_from", c(ctx) + " " + quoted(p) + " " + quoted(s));
    return 0;
  }
  movie_data* get_movie_info(const session_context& ctx, const char* p) override {
    const std::string v = answer<no_info_available>("get_movie_info", c(ctx) + " " + quoted(p));
    movie_data* m = new movie_data;
    // Variant "bare" gives permissions 0, length -1, MOVIE_IDLE and no copies or requests. Other
    // answers give the full record, and "fraction" swaps in a length with a fractional part.
    m->cd = entry("admin", v == "bare" ? 0 : 1, p);
    m->best_choice = "Not available";
    if (v == "bare") {
      m->length = -1;
      m->movie_stat = MOVIE_IDLE;
      return m;
    }
    m->length = v == "fraction" ? 1234.5678f : 650;
    // The status is a bit set, and both flags are raised here at once.
    m->movie_stat = MOVIE_LOCKED | MOVIE_ARCHIVE;
    m->present_AS.length(1);
    m->present_AS[0] = copy("arch1", "alien", FILE_READY);
    m->present_VFS.length(1);
    // The VFS copy is marked both busy and locked.
    m->present_VFS[0] = copy("vfs1", "alien_0", FILE_BUSY | FILE_LOCKED);
    m->res_list.length(2);
    m->res_list[0] = request(3, "vfs1", 0, "admin");
    m->res_list[1] = request(4, "not chosen", 1, "guest");
    return m;
  }
  CORBA::Short play_movie(const session_context& ctx, const char* p) override {
    answer<cant_play_movie>("play_movie", c(ctx) + " " + quoted(p));
    return 0;
  }
  CORBA::Short play_movie_from(const session_context& ctx, const char* p, const char* s) override {
    answer<cant_play_movie>("play_movie_from", c(ctx) + " " + quoted(p) + " " + quoted(s));
    return 0;
  }
  CORBA::Short remove_movie(const session_context& ctx, const char* p) override {
    answer<request_invalid>("remove_movie", c(ctx) + " " + quoted(p));
    return 0;
  }
  CORBA::Short insert_movie(const session_context& ctx, const MovieAttributes& a) override {
    answer<request_invalid>("insert_movie", c(ctx) + " " + attributes_text(a));
    return 0;
  }
  CORBA::Short insert_movie_in(const session_context& ctx, const MovieAttributes& a,
                               const char* v) override {
    answer<request_invalid>("insert_movie_in", c(ctx) + " " + attributes_text(a) + " " + quoted(v));
    return 0;
  }
  CORBA::Short lock_movie(const session_context& ctx, const char* p, const req_time& t) override {
    answer<cant_lock>("lock_movie", c(ctx) + " " + quoted(p) + " " + time_text(t));
    return 0;
  }
  CORBA::Short lock_movie_on(const session_context& ctx, const char* p, const req_time& t,
                             const char* v) override {
    answer<cant_lock>("lock_movie_on", c(ctx) + " " + quoted(p) + " " + time_text(t) + " " + quoted(v));
    return 0;
  }
  CORBA::Short unlock_movie(const session_context& ctx, const char* p) override {
    answer<cant_unlock>("unlock_movie", c(ctx) + " " + quoted(p));
    return 0;
  }
  CORBA::Short unlock_movie_on(const session_context& ctx, const char* p, const char* v) override {
    answer<cant_unlock>("unlock_movie_on", c(ctx) + " " + quoted(p) + " " + quoted(v));
    return 0;
  }
  CORBA::Short copy_movie(const session_context& ctx, const char* a, const char* b,
                          CORBA::Boolean f) override {
    answer<request_invalid>("copy_movie", c(ctx) + " " + quoted(a) + " " + quoted(b) + (f ? " true" : " false"));
    return 0;
  }
  CORBA::Short transfer_movie(const session_context& ctx, const char* a, const char* b,
                              CORBA::Boolean f) override {
    answer<request_invalid>("transfer_movie", c(ctx) + " " + quoted(a) + " " + quoted(b) + (f ? " true" : " false"));
    return 0;
  }
  CORBA::Short change_movie_owner(const session_context& ctx, const char* p, const char* o) override {
    answer<request_invalid>("change_movie_owner", c(ctx) + " " + quoted(p) + " " + quoted(o));
    return 0;
  }
  CORBA::Short change_movie_mode(const session_context& ctx, const char* p, CORBA::Long m) override {
    answer<request_invalid>("change_movie_mode", c(ctx) + " " + quoted(p) + " " + std::to_string(m));
    return 0;
  }
  CORBA::Short change_admin_weight(const session_context& ctx, const char* p, CORBA::Float w) override {
    std::ostringstream os;
    // The float is logged with the stream's default formatting, so 0.5 is written as "0.5".
    os << w;
    answer<request_invalid>("change_admin_weight", c(ctx) + " " + quoted(p) + " " + os.str());
    return 0;
  }
  CORBA::Long request_movie(const session_context& ctx, const char* p, const req_time& t) override {
    answer<request_invalid>("request_movie", c(ctx) + " " + quoted(p) + " " + time_text(t));
    // request_movie and request_movie_on share one counter, so the ids issued run 1, 2, 3 across
    // both operations.
    return ++requests_;
  }
  CORBA::Long request_movie_on(const session_context& ctx, const char* p, const req_time& t,
                               const char* v) override {
    answer<request_invalid>("request_movie_on", c(ctx) + " " + quoted(p) + " " + time_text(t) + " " + quoted(v));
    return ++requests_;
  }
  CORBA::Short cancel_request(const session_context& ctx, CORBA::Long id) override {
    answer<request_invalid>("cancel_request", c(ctx) + " " + std::to_string(id));
    return 0;
  }
  request_manager::reservation_list* show_request_queue(const session_context& ctx) override {
    const std::string v = answer<request_invalid>("show_request_queue", c(ctx));
    auto* q = new request_manager::reservation_list;
    // Variant "empty" gives an empty queue; otherwise there are two requests, with ids 1 and 2.
    if (v == "empty") return q;
    q->length(2);
    (*q)[0] = request(1, "vfs1", 1, "admin");
    (*q)[1] = request(2, "not chosen", 0, "guest");
    return q;
  }

 private:
  std::ofstream log_;
  // Pending script answers for each operation, consumed front first by answer.
  std::map<std::string, std::deque<Answer>> script_;
  // The last request id handed out. It starts at 0, so the first id is 1.
  CORBA::Long requests_ = 0;
};

// no_contents has no reason to carry.
template <>
[[noreturn]] void Recorder::raise<no_contents>(const std::string&) {
  // Only the type is thrown, and any scripted reason text is dropped.
  throw no_contents();
}

}  // namespace

int main(int argc, char** argv) {
  broker::init(argc, argv);
  std::string name, script, log, gone;
  // Options are read in pairs. An unknown option is skipped together with its value, a lone
  // trailing argument is ignored, and a repeated option keeps its last value.
  for (int k = 1; k + 1 < argc; k += 2) {
    const std::string opt = argv[k];
    if (opt == "-n") name = argv[k + 1];
    if (opt == "-s") script = argv[k + 1];
    if (opt == "-l") log = argv[k + 1];
    if (opt == "-g") gone = argv[k + 1];
  }
  const char* ns_file = std::getenv("NS_IOR_FILE");
  std::string reference;
  // Both failures exit with 2 before anything is bound.
  if (!ns_file || read_first_word(ns_file, reference) != WordRead::ok) {
    std::fprintf(stderr, "recording_server: no naming file\n");
    return 2;
  }
  RootResult root = resolve_root(broker::orb(), reference);
  if (root.step != RootStep::ok) {
    std::fprintf(stderr, "recording_server: no naming service\n");
    return 2;
  }
  // The servant is created on the heap and lives until the process ends.
  auto* servant = new Recorder(script, log);
  // One request at a time, so that the log keeps the order of the calls.
  CORBA::Object_var object = broker::activate_random(broker::serial_poa(), servant);
  bindPath(root.context.in(), createNSName(name.c_str()).in(), object.in(), 1);
  if (!gone.empty()) {
    // The reference is made with the interface's repository id but no servant behind it.
    CORBA::Object_var nothing = broker::root_poa()->create_reference("IDL:user_interface:1.0");
    bindPath(root.context.in(), createNSName(gone.c_str()).in(), nothing.in(), 1);
  }
  std::printf("bound %s\n", name.c_str());
  // stdout to a pipe is fully buffered, so without the flush the "bound" line would not reach a
  // reader until the process exits.
  std::fflush(stdout);
  // Blocks serving calls. The process then ends only through a "die" answer or from outside.
  broker::orb()->run();
  return 0;
}
