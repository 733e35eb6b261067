// remote_work.h -- all the remote work the server owes or runs on its
// storage servers, and the journal's hooks that note each piece as it
// begins and ends: the deletions of stored files whose records have ended,
// the names that transfers write into, and the work an earlier run left for
// a later start. A deletion waits for a gateway and so never runs under the
// server lock: it is queued under the lock and carried out by the edge that
// holds it, once that edge has let go of the lock, the save that no longer
// lists the record is on disk, and before it replies. It is done only when
// its server said so; otherwise it stays owed, is tried again a bounded
// number of times from a thread of the queue's own, and is left to the next
// start after the last. What a failed copy opened on its target and has
// not closed (its session, its client object) is owed with the deletion of
// what it wrote, carried out before it and tried again with it. What a
// copy opened on its source and could not close is owed the same way,
// alone: the file stays. This is also the one place that knows which stored
// names are taken beyond the servers' lists: names whose deletion is owed,
// waits or runs, and names a transfer may still write into.
#pragma once

#include "storage_server.h"
#include "work_journal.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class ServerLock;
class RemoteWork;

// Whether work other than a finished copy's holds that name on that
// registration of s: a deletion that waits or runs, a transfer still under
// way. A record's end asks this before it deletes the stored file; a copy
// that ended without its gateway's report keeps the name from being chosen
// again (holds), not from the deletion of what it wrote.
bool held_by_other_work(const RemoteWork& q, const StorageServer& s, const std::string& file);

// One thing a copy opened on a server and has not closed: a content
// manager's session (its handle's 30 bytes), or a client object of the
// server's gateway (its reference in string form). On a failed copy's
// target it is ended before the file the copy wrote is removed; on a
// copy's source, on its own.
struct Close {
  enum What { session, client } what = session;
  std::string token;      // the handle's bytes, or the reference
  std::uint64_t work = 0;  // its id in the journal; 0 until it is owed
  // A session's data port as the content manager gave it; 0 when not
  // known (a journal line of the earlier form). With the file's name and
  // the direction (a copy's source reads, a target writes), what the
  // content manager's status of the handle must still show for the
  // session to be the copy's.
  std::uint32_t port = 0;
};

// What a deletion carries out on its server before the file is removed.
struct OwedCloses {
  std::vector<Close> closes;
  // The sessions writing the file are ended (a failed upload's, whose
  // handle only its gateway knew; one a stopped run's copy left open).
  // Sessions that read it are others', and are never ended.
  bool open_sessions = false;
  // A create answered late may make the file until then: before it, a
  // plain "no such title" ends no removal, which is tried again.
  std::optional<std::chrono::steady_clock::time_point> unseen_until;
  bool empty() const { return closes.empty() && !open_sessions; }
};

// One remote deletion: what the gateway call needs, copied under the lock.
struct Deletion {
  ServerKind kind = ServerKind::archive;
  std::uint64_t server_id = 0;       // its server's registration serial
  std::string server;                // the server's name, for the trace
  std::string reference;             // its gateway's naming-service name, for the journal
  std::shared_ptr<Gateway> gateway;  // a duplicate: the server may go meanwhile
  std::string file;                  // the stored name
  // Owed by a run that stopped (and so, a session it left writing the
  // file is ended first).
  bool earlier_run = false;
  // Only its closes are owed: the file stays (a copy's source). Nothing
  // holds its name, and it is done once they are.
  bool keeps_file = false;
  // Ended first. A remover takes out of it what it has ended.
  OwedCloses before;
};

// The deletion of file on s, as s stands now.
Deletion deletion_on(const StorageServer& s, const std::string& file);

// What a deletion's server said: done (it deleted the file, or said plainly
// that it holds no such file), or anything else (a refusal, no answer, a
// gateway that is gone): failed, and the file is still owed its deletion.
// not_started: its journal lines could not be put on disk, so its server
// was not asked; it stays owed and is tried again after the first pause,
// with no retry counted.
enum class DeletionOutcome { done, failed, not_started };

// How a deletion that failed is tried again while the server runs: at most
// retries times, the first after pause, each further one after twice the
// pause before it, an hour at most. After the last it stays owed for the
// next start.
struct RetryLimits {
  int retries = 0;
  std::chrono::milliseconds pause{30000};
  // The pause before retry k (1: the first), or none once k is past the
  // last.
  std::optional<std::chrono::milliseconds> pause_before(int k) const;
};

class RemoteWork {
 public:
  RemoteWork() = default;
  // Stops the retries and waits for the thread that runs them.
  ~RemoteWork();
  RemoteWork(const RemoteWork&) = delete;
  RemoteWork& operator=(const RemoteWork&) = delete;

  // The gateway call, set once at start by the broker edge (tests set a
  // fake). It must not throw, takes no lock, and gives back what the
  // server said: done only once the file is deleted and nothing is left in
  // d.before, out of which it takes each close it has carried out.
  using Remover = std::function<DeletionOutcome(Deletion& d)>;
  void set_remover(Remover r) { remover_ = std::move(r); }
  const Remover& remover() const { return remover_; }
  // The save of the state, asked under the lock in the hold that queues a
  // deletion (the broker edge sets it at start): the record the deletion
  // follows is gone from that save, which reaches the disk before the
  // deletion runs. Without one, deletions run as their hold ends.
  void set_saver(std::function<void()> s);
  // Where each piece of remote work is noted as it begins and as it ends
  // (the journal beside the save file): begun under the lock, ended with or
  // without it; neither may wait for the disk.
  using Begun = std::function<void(const Work&)>;
  using Ended = std::function<void(std::uint64_t)>;
  void set_journal(Begun begun, Ended ended);
  // The journal's ids go on from the last one an earlier run used.
  void continue_ids_after(std::uint64_t last) { next_work_ = last + 1; }
  // Once at start, after set_remover: starts the queue's own thread, which
  // carries out the deletions an earlier run owed (push_owed) and tries the
  // deletions that fail again as limits say (none when limits.retries is
  // 0); it takes lock only to drop a deletion that is done. Without it a
  // failed deletion is left to the next start at once.
  void start_retries(ServerLock& lock, RetryLimits limits);
  // At a stop: no retry begins any more (one under way ends as it will).
  void stop_retries();
  // The same, and waits for the retries' thread to end: for an owner whose
  // remover uses what goes before the queue.
  void end_retries();

  // Under lock, inside a hold: queues d; the hold's edge saves, carries it
  // out after letting go of the lock once a save without its record is on
  // disk, then takes the lock briefly to drop it. work: its id in the
  // journal already (a deletion an earlier run owed), or 0 for a new one;
  // so for each of d.before's closes.
  void push(ServerLock& lock, Deletion d, std::uint64_t work = 0);
  // At start, under lock, inside a hold: a deletion an earlier run owed
  // (work: its id in the journal). Its name is taken from now on; the
  // queue's own thread carries it out once a save (the hold's) is on disk,
  // beside the edges, which never wait for it.
  void push_owed(Deletion d, std::uint64_t work);
  // Under lock: d waits until the `readers` running copies that read the
  // record of that serial have ended (reader_ended), then is pushed.
  void park(std::uint64_t serial, int readers, Deletion d);
  // Under lock, inside a hold: a copy that read the record of that serial
  // has ended and found the record gone.
  void reader_ended(ServerLock& lock, std::uint64_t serial);

  // Under lock: a copy has opened c (a session, a client object) on that
  // file of s, which stays: noted in the journal now, before the transfer,
  // so that a stop leaves it to the next start. Sets c.work.
  void begin_close(const StorageServer& s, const std::string& file, Close& c);
  // With or without the lock: the copy closed it itself.
  void end_close(std::uint64_t work);

  // Under lock: a transfer into that stored name on s (this registration of
  // it) is about to begin; the name stays taken until end_write. Returns its
  // id.
  std::uint64_t begin_write(const StorageServer& s, const std::string& file);
  // Under lock: the copy of that id has ended. reported: its gateway told
  // the end of the transfer, so nothing writes the name any more; else the
  // transfer may still be running and the name stays taken for the life of
  // the process (and open in the journal, for the next start to clear).
  void end_write(std::uint64_t write, bool reported);
  // Under lock: the copy of that id wrote nothing into the name (its start
  // was refused, or it never made one), and the end of its line is noted
  // in the journal already: on disk when on_disk, and then the name is
  // free from now on. Otherwise the name stays taken for the life of the
  // process, as that end reaches the disk only with a later sync.
  void end_unwritten(std::uint64_t write, bool on_disk);

  // At start, under lock: work an earlier run left on a server that cannot
  // be asked now; it stays in the journal for a later start, unless its
  // server is unregistered first.
  void keep(const Work& w);
  // Under lock: s leaves the registry, and with it every stored file on it
  // is forgotten. So is the work owed on that registration of it: the
  // deletions queued, owed or waiting for readers, the targets of copies
  // that ended without their gateway's report, the work an earlier run left
  // for a later start. Each piece is ended in the journal with a line; a
  // deletion under way is not tried again. Transfers still running keep
  // their names taken; what a copy still running leaves to remove when it
  // ends is owed anew, on that registration.
  void forget_server(const StorageServer& s);
  // Under lock: the gateway of that registration answers again after it
  // did not (it was found within the run): the deletions owed there are
  // tried again now, with their retries counted afresh.
  void due_now(std::uint64_t server_id);

  // Whether that name is taken beyond the server's list: a deletion of it
  // is owed, waits or runs, or a transfer may still write into it, on any
  // registration of a server of that name (a name chosen never meets work
  // of an earlier registration that may front the same archive).
  bool holds(ServerKind kind, const std::string& server, const std::string& file) const;
  // The deletions queued or parked.
  std::size_t size() const { return entries_.size() + parked_.size(); }

  // Under lock: the deletions on that registration of s queued so far and
  // not yet carried out (parked ones excepted: they wait for readers).
  std::vector<std::uint64_t> pending(const StorageServer& s) const;
  // Without the lock: returns once each of these has been carried out, or
  // waits for a save that succeeds, or has failed (and stays owed).
  void wait_done(const std::vector<std::uint64_t>& tickets) const;

  // Under lock, as a save's state is formatted: the mark its write stands
  // for (every change queued before it).
  std::uint64_t saving() const { return next_ticket_; }
  // Without the lock, once that save's write has ended: ok, and what it
  // covers may go on (the deletions it lets through are carried out here);
  // failed, and the deletions it carried keep waiting, said in one line.
  void save_ended(ServerLock& lock, std::uint64_t mark, bool ok);
  // Whether a deletion waits for a save that succeeds.
  bool waiting_for_a_save() const;
  // At an orderly stop, with the lock held for good: waits at most limit
  // for the deletions under way; true when none is left but those that
  // wait for readers or for a save, or stay owed.
  bool settle(std::chrono::milliseconds limit) const;

 private:
  struct Entry {
    std::uint64_t ticket;
    std::uint64_t work;
    Deletion d;
  };
  struct Parked {
    std::uint64_t serial;
    int readers;
    std::uint64_t work;
    Deletion d;
  };
  struct Write {
    std::uint64_t work;
    ServerKind kind;
    std::uint64_t server_id;
    std::string server, file;
    bool unreported = false;  // its copy ended without the gateway's report
    bool forgotten = false;   // its server left: ended in the journal already
    bool journal_ended = false;  // it wrote nothing, and its copy ended its line
  };
  std::uint64_t new_work(WorkKind what, ServerKind kind, const std::string& server,
                         const std::string& reference, const std::string& file,
                         const std::string& detail = "", std::uint32_t port = 0);
  // Notes each of d.before's closes not in the journal yet.
  void note_closes(Deletion& d);
  // Queues d as work under a new ticket (owed: an earlier run's, due at once
  // or after the next save); returns the ticket.
  std::uint64_t enqueue(Deletion d, std::uint64_t work, bool owed);
  void carry_out(ServerLock& lock, std::uint64_t ticket);
  void drop(std::uint64_t ticket);
  void retry_loop();
  friend bool held_by_other_work(const RemoteWork& q, const StorageServer& s,
                                 const std::string& file);

  Remover remover_;
  std::function<void()> saver_;
  Begun begun_;
  Ended ended_;
  std::vector<Entry> entries_;  // guarded by the server lock
  std::vector<Parked> parked_;  // guarded by the server lock
  std::vector<Write> writes_;   // guarded by the server lock
  std::vector<Work> kept_;      // guarded by the server lock
  std::uint64_t next_ticket_ = 1;
  std::uint64_t next_work_ = 1;
  // What the edges share without the server lock: the deletions not yet
  // carried out, and the ends of writes the journal may hear of once a save
  // has them.
  struct Live {
    struct Pending {
      std::uint64_t work = 0;
      Deletion d;
      bool stranded = false;   // its save failed: a later one that succeeds runs it
      bool claimed = false;    // being carried out
      bool owed = false;       // not under way: tried at retry_at by the queue's thread, or
                               // left to the next start
      bool after_save = false; // owed by an earlier run: due once a save is on disk
      bool forgotten = false;  // its server left while it was carried out
      int failures = 0;
      std::optional<std::chrono::steady_clock::time_point> retry_at;
    };
    mutable std::mutex m;
    mutable std::condition_variable cv;
    std::map<std::uint64_t, Pending> pending;  // by ticket
    std::vector<std::pair<std::uint64_t, std::uint64_t>> write_ends;  // (mark, work)
    std::uint64_t saved_through = 0;  // every ticket below it is on disk
    bool immediate = true;            // no saver: nothing waits for a save
    bool retrying = false;            // a retry thread runs
    bool stopping = false;            // no retry begins any more
  };
  std::shared_ptr<Live> live_ = std::make_shared<Live>();
  // The retries' thread and what it needs, set before it starts.
  ServerLock* retry_lock_ = nullptr;
  RetryLimits limits_;
  std::thread retrier_;
};
