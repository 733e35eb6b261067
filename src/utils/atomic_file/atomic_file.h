// atomic_file.h -- rewriting a whole file so that a crash at any moment
// leaves either the old or the new contents, never a mix or nothing.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace atomic_file {

// How the previous contents are kept under another name before the new file
// takes the path. With link the path never stops naming a complete file.
enum class Keep { nothing, by_link, by_rename };

// The temporary and previous names are paths beside the file's path, or,
// for a rewrite in an open directory, names of entries in that directory.
struct Options {
  mode_t mode = 0600;          // of the new file (the umask still applies)
  std::string temporary;       // fixed temporary name; empty: a fresh unique one
  Keep keep = Keep::nothing;
  std::string previous;        // where the old contents go when keep is set
};

// The step at which a rewrite stopped.
enum class Step { done, create, write, sync, keep_previous, replace, sync_directory };

struct Result {
  Step step = Step::done;
  int error = 0;  // errno of the failed step
  bool ok() const { return step == Step::done; }
};

// Writes bytes to a temporary file created exclusively in the directory of
// path (a fixed temporary that already exists is never touched: the
// rewrite fails at create with EEXIST), checks every write, fsyncs it,
// keeps the previous file as asked (a missing one is no failure; a link is
// made under previous's own unique temporary and renamed over it, so that
// previous is never absent), renames the temporary over path and fsyncs
// the directory. On any failure before the rename the temporaries are
// removed and path is left as it was.
Result rewrite(const std::string& path, std::string_view bytes, const Options& options);
// The same for the entry name of the open directory dir, every file reached
// relative to it (the directory synced is dir itself): whatever becomes of
// the path dir was opened by, the files are that directory's. dir must
// stay open while the rewrite runs.
Result rewrite_in(int dir, const std::string& name, std::string_view bytes,
                  const Options& options);

// The same rewrite in steps, for a caller that must hold the temporary file
// before it knows what to write (its exclusive creation is its check that
// no other writer is at work), or that writes it piece by piece.
class Rewrite {
 public:
  // Creates the temporary file exclusively; created() tells how that went.
  Rewrite(std::string path, Options options);
  // The same for the entry name of the open directory dir (see rewrite_in).
  Rewrite(int dir, std::string name, Options options);
  // A temporary that was created and not finished is removed.
  ~Rewrite();
  Rewrite(const Rewrite&) = delete;
  Rewrite& operator=(const Rewrite&) = delete;

  // Step create with its errno when the temporary could not be created.
  const Result& created() const { return created_; }
  // Appends bytes to the temporary, every write checked; the first failure
  // is kept (later bytes are dropped) and finish reports it.
  void append(std::string_view bytes);
  // Puts what was appended in place as rewrite() does; once, and only after
  // a successful creation.
  Result finish();
  // append(bytes), then finish().
  Result finish(std::string_view bytes);

 private:
  void create();

  int dir_;  // the directory the names are in; AT_FDCWD: they are paths
  std::string path_, temporary_;
  Options options_;
  int fd_ = -1;
  Result created_;
  Result written_;  // the first failed append
};

// fsyncs the directory that holds path, so that a name made or renamed there
// survives a crash: 0, or the errno of the failure.
int sync_directory_of(const std::string& path);
// fsyncs the open directory dir: 0, or the errno of the failure.
int sync_directory(int dir);

// True when name (a name in a directory, no path) is one of the unique
// temporaries that rewrite makes for the file of that base name there (or
// for its previous copy, when base is that copy's name): base, ".tmp.", 16
// lower-case hex digits. A crash between their creation and their rename
// leaves them behind.
bool is_unique_temporary(std::string_view name, std::string_view base);

// Text for a result, such as "write: No space left on device".
std::string describe(const Result& result);

}  // namespace atomic_file
