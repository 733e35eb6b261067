// scheduler_gateway.h -- what the scheduler asks of the gateways: a video
// server's bandwidth figures, and whether a server holds stored files of
// the sizes their records name, asked once a pass where a listing tells.
// Remote calls: never with the server lock held.
#pragma once

#include "copy_steps.h"
#include "placement.h"
#include "scheduler_store.h"
#include "storage_server.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

// One status exchange with the gateway gives both figures, traced as the
// capacity update is; ok false when there is no gateway or any step failed
// (with its trace line).
sched::Bandwidth ask_bandwidth(const std::shared_ptr<Gateway>& gateway);

// A stored file as its record names it.
struct StoredName {
  std::string file;
  std::int32_t megabytes = 0;
};

// What a size a server stated says of a file whose record names
// megabytes. Records take their megabytes from a byte count rounded down,
// so a file of b bytes is the record's when b / 2^20 (rounded down) is
// that count; a size too large to state (an archive's file of 2 GiB or
// more) is the record's only when the record names 2048 MB or more.
Holding holding_of(copy_steps::StoredSize size, std::int32_t megabytes);

// The names an archive's listing gives (get_list_of_files), as its
// records name files: a line's last path element, without a line end.
std::unordered_set<std::string> listed_names(const std::vector<std::string>& lines);

// What one scheduler pass asks the servers about the stored files that may
// stand in for copies that give way: each server through one client object
// for the whole pass. An archive lists its names once in the pass; a file it
// does not list is absent, one it lists is asked its file status for its
// size (get_file_status), compared with holding_of. Where the listing fails
// and the gateway still answers, each file is asked its status. A video
// server is asked its title's status (cmTitleStat). Only a plain "no such
// file" (-10) or "no such title" is absent. A failure is written and answers
// nothing; once the gateway itself fails (no client, or a broker failure
// such as the call time-out) that server is asked nothing more in the pass.
// end() gives the client objects back and forgets what was listed; it must
// be called before the object goes (a destructor calls no gateway). The
// scheduler's thread alone uses it, with the server lock let go.
class PassQuestions {
 public:
  std::vector<Holding> ask(ServerKind kind, const std::shared_ptr<Gateway>& gateway,
                           const std::vector<StoredName>& files);
  void end();

 private:
  template <typename Client>
  struct Asked {
    std::shared_ptr<Gateway> gateway;
    Client client;
    bool opened = false, failed = false, listed = false;
    std::optional<std::unordered_set<std::string>> names;  // the listing, when it came
  };
  using ArchiveAsked = Asked<copy_steps::ArchiveClient>;
  using VideoAsked = Asked<copy_steps::VideoClient>;
  // The server's record for the pass, its client opened on first use
  // (failed when it could not be).
  template <typename Client>
  Asked<Client>& of(std::map<const Gateway*, std::unique_ptr<Asked<Client>>>& all,
                    const std::shared_ptr<Gateway>& gateway, const char* create_label);
  std::vector<Holding> ask_archive(ArchiveAsked& a, const std::vector<StoredName>& files);
  std::vector<Holding> ask_video(VideoAsked& v, const std::vector<StoredName>& files);

  std::map<const Gateway*, std::unique_ptr<ArchiveAsked>> archives_;
  std::map<const Gateway*, std::unique_ptr<VideoAsked>> videos_;
};

// Whether the server behind gateway (of that kind) holds each of files, as
// one pass of PassQuestions asks it, its client given back at the end.
std::vector<Holding> ask_holdings(ServerKind kind, const std::shared_ptr<Gateway>& gateway,
                                  const std::vector<StoredName>& files);
