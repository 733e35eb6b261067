// world.h -- the thin layer of the randomized test of the copy path: the
// bed's programs (koru_server, two archives behind vaultgate, two video
// hosts of one content manager behind filegate), each step carried out on
// them with the calls a user and an operator make, and what they hold read
// back for the checks of invariants.h.
#pragma once

#include "filegate.h"
#include "ftp_archive.h"
#include "invariants.h"
#include "steps.h"
#include "transfers.h"
#include "unknown_sessions.h"
#include "system_test.h"
#include "vaultgate.h"

#include "cm_standin.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace rnd {

class World : public ms::SystemTest {
 protected:
  // koru_server's call time-out, short so that a late answer costs little.
  static constexpr int kCallTimeout = 4;
  // What a call may take beyond its gateway calls on a loaded machine.
  static constexpr double kSlack = 30;
  // koru_server's overall limit on a copy's wait.
  static constexpr int kCopyLimit = 60;

  World();
  void SetUp() override;
  void TearDown() override;

  // Carries out one step and writes it, with what came of it.
  void run(const Step& step, const std::string& label);
  // The end: every fault taken back, the copies ended, the owed work done
  // (koru_server stopped and started once more, so that its start finishes
  // what the run left), then what the servers hold read back.
  Seen finish();
  // Where the programs' outputs are written at the end.
  std::string write_outputs();

  Record record;

 private:
  bed::FtpArchive arch1;
  bed::Vsftpd arch2{"127.0.0.2"};
  bed::Vaultgate vault1, vault2;
  std::string rules_dir = bed::make_temp_dir("cm-rules");
  bed::ContentManager cm;
  bed::Filegate video1, video2;

  // What the run knows as it goes.
  std::set<std::string> registered_;            // as koru_server says after each registration
  Transfers transfers_;         // answered ok in the running koru_server, not seen to end
  std::size_t archive_jobs_ = 0;  // started in the running koru_server
  // An insert's outside sender: it connects once the gateway's relay
  // listens, sends the movie and closes; it gives up unconnected when told.
  struct Sender {
    std::string movie;
    std::atomic<bool> give_up{false}, done{false};
    std::thread thread;
  };
  std::vector<std::unique_ptr<Sender>> senders_;
  int rules_written_ = 0;
  std::string earlier_out_, earlier_err_;
  std::map<std::string, std::string> earlier_gateway_out_;
  std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();  // the outputs of the koru_servers before this one
  // The call log's lines in which a call pending at a kill of koru_server
  // or of a video gateway may have been answered, and the journals of the
  // koru_servers killed.
  std::vector<std::pair<std::size_t, std::size_t>> kill_windows_;
  std::string journals_;

  void start_server();
  std::string call(const std::string& operation, const std::string& what,
                   const std::function<void()>& f, int copies = 0);
  std::optional<std::vector<Copy>> copies_of(const std::string& movie);
  void look_at_movies();
  std::set<std::string> registered_now();
  std::map<std::string, bool> listing(const std::string& which);
  std::map<std::string, std::string> files_on(const std::string& which);
  void put_file(const std::string& which, const std::string& file, const std::string& bytes);
  std::vector<std::string> open_work();
  bool settled();
  void settle(const std::string& why);
  void join_senders();
  void wait_for_transfers_to_end();
  void write_rule(const std::string& line);
  bed::Process& gateway_process(const std::string& which);
  bool gateway_running(const std::string& which);
  void gateway_up(const std::string& which);
  bool archive_running(const std::string& which);
  void archive_up(const std::string& which);
  void exempt(const std::string& movie, const std::string& why);
  // After a kill whose window began at that line of the call log: the
  // window ends once the content manager has answered what it was asked.
  void close_kill_window(std::size_t first);
  // The sessions koru_server cannot know (unknown_sessions.h), ended as the
  // README tells an operator to.
  void end_unknown_sessions();
  Seen see();

  void insert(const Step& s, std::string& said);
  void copy(const Step& s, std::string& said);
  void remove_copy(const Step& s, std::string& said);
  void registration(const Step& s, std::string& said);
  void unregistration(const Step& s, std::string& said);
};

}  // namespace rnd
