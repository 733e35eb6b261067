// movie.h -- a catalogue entry for one movie, filed in a directory: its
// name, owner and rights, the description of its streams, its stored copies
// on video and archive servers, its status word and the administrator's
// weight; and the pure rules on descriptions and statuses. Its requests are
// the request queue's, which answers for them by movie.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Movie status bits.
namespace movie_status {
constexpr int idle = 0, busy = 2, locked = 4, creating = 8, abstract = 16, archive = 32;
}
constexpr int kMovieAbstract = movie_status::abstract;  // no stored copy yet

// A size as the content manager gives it: a constant while none is known,
// else a byte count in two 32-bit words (high x 2^32 + low, low unsigned).
struct PlaySize {
  bool is_count = false;
  int constant = 3;  // the content manager's "default play size"
  std::int32_t high = 0;
  std::int32_t low = 0;

  static PlaySize count(std::int64_t bytes);
  // The byte count; the constant's value for a constant.
  std::int64_t bytes() const;
  bool operator==(const PlaySize& o) const;
};

// One stream of a movie; only the first is ever copied. The upload's sender
// is source_ip:source_port.
struct StreamDescription {
  std::string info;
  std::int16_t speed = 0;
  std::uint32_t rate = 0;
  std::string spare_text;
  std::uint32_t spare_value = 0;
  PlaySize playsize;
  std::string source_ip;
  std::uint16_t source_port = 0;
  bool operator==(const StreamDescription& o) const;
};

// What a client sends when it inserts a movie: name is the movie's path.
struct MovieDescription {
  std::string name;
  std::string format;
  std::string info;
  std::vector<StreamDescription> bitstreams;  // may be empty
  bool operator==(const MovieDescription& o) const;
};

// What is wrong with a description for the save file (a line end in any
// text, a leading blank or tab that the reader would take for indentation,
// a first stream's info that would end its list), as a phrase; nothing
// when it can be saved and read back unchanged.
std::optional<std::string> description_problem(const MovieDescription& d);

// Whole megabytes (bytes / 1048576, rounded down) of the first stream's
// counted size; 0 for a constant size or no stream. The length of a new
// stored copy.
std::int64_t first_stream_megabytes(const MovieDescription& d);
// The same as a client sees a movie's length: -1 for a constant size or no
// stream.
float reported_length(const MovieDescription& d);

// A movie's status from the whole status bits of its copies on video
// servers and on archive servers.
int movie_status_of(const std::vector<int>& video_copies, const std::vector<int>& archive_copies);

class file_on_VFS;   // a stored copy on a video server
class file_on_AS;    // a stored copy on an archive server

class movie {
 public:
  movie() = default;
  explicit movie(std::string name) : name_(std::move(name)) {}

  const std::string& get_movie_name() const { return name_; }
  void set_movie_name(std::string name) { name_ = std::move(name); }
  int get_owner_id() const { return owner_id_; }
  int get_access_rights() const { return access_rights_; }
  float get_admin_weight() const { return admin_weight_; }
  int get_status() const { return status_; }
  const MovieDescription& get_attributes() const { return attributes_; }
  void set_attributes(MovieDescription d) { attributes_ = std::move(d); }

  // 13 unless caller is user 0.
  int set_owner_id(int owner, int caller);
  // 13 unless caller is user 0 or the owner.
  int set_access_rights(int rights, int caller);
  // Stores the weight; returns the previous one.
  float set_admin_weight(float weight);

  // Recomputes the status from the stored copies, stores and returns it.
  int calculate_movie_status();


 private:
  friend class MovieRecord;
  std::string name_;
  int owner_id_ = 0;
  int access_rights_ = 0;
  float admin_weight_ = 0;
  int status_ = kMovieAbstract;
  MovieDescription attributes_;
};
