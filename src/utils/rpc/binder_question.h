// binder_question.h -- rpcbind's GETPORT question as bytes and its answer
// read from the bytes received, apart from the socket that carries them, so
// that what a peer may answer is decided in plain code.
#pragma once

#include <rpc/rpc.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace rpc {

// PMAPPROC_GETPORT of the port mapper (program 100000, version 2), with no
// credentials, asking for program and version over TCP: one record of the
// record marking, ready to send.
std::string getport_call(std::uint32_t xid, std::uint32_t program, std::uint32_t version);

// What the bytes received so far answer.
struct GetportAnswer {
  enum State {
    more,            // the reply to our call is still to come
    registered,      // port holds the program's port, 1-65535
    not_registered,  // the binder knows no such program (port 0)
    failed,          // status says why
  };
  State state = more;
  std::uint16_t port = 0;
  enum clnt_stat status = RPC_SUCCESS;
};

// Reads the replies of one connection. Records for another xid are passed
// over, as a client passes over replies to calls it did not make; the reply
// to ours decides. A port beyond 16 bits is no port (it fails, never taken
// by its low bits), and so is a reply that does not decode.
class GetportReply {
 public:
  explicit GetportReply(std::uint32_t xid) : xid_(xid) {}
  // Takes the next bytes; once the answer is not more, later bytes change
  // nothing.
  GetportAnswer feed(std::string_view bytes);

  // A record is held up to this many bytes; a longer reply to our call is
  // refused, a longer one to another is passed over unread.
  static constexpr std::size_t kRecordLimit = 1024;

 private:
  void end_record();

  std::uint32_t xid_;
  GetportAnswer answer_;
  std::string header_;         // the bytes of a fragment header so far
  std::uint32_t left_ = 0;     // bytes of the present fragment still to come
  bool in_fragment_ = false;
  bool last_fragment_ = false;
  std::string record_;         // the record so far, up to kRecordLimit
  bool over_limit_ = false;
};

// The answer to our call from its record's bytes (past the record marking).
GetportAnswer read_getport_reply(std::string_view record);

}  // namespace rpc
