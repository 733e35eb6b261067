// scripted_peer.h -- an FTP peer that follows a script, for the reply corner
// cases that no real daemon produces on demand.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One step of the script, run in order on the accepted control connection.
struct PeerStep {
  enum Kind {
    send,       // send text as it stands, in one write
    send_bytes, // send text one byte per write
    expect,     // read one command line; what came is recorded
    pasv,       // open a data listener on 127.0.0.1 and send a 227 reply
                // announcing it under the host in text ("10,9,8,7")
    data,       // accept the data connection, send text on it, close it
    flood,      // send text over and over until the client closes
    data_flood, // accept the data connection, send text on it over and over
                // until the client closes it
    close,      // close the control connection
    next,       // close the control connection and accept the next one
  };
  Kind kind;
  std::string text;
};

class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::vector<PeerStep> script);
  ~ScriptedPeer();
  int port() const { return port_; }
  // The command lines received, without CR LF; valid once done() is true.
  std::vector<std::string> received();
  // Waits until the script has run out.
  bool done();

 private:
  void run(std::vector<PeerStep> script);
  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<std::string> received_;
  bool done_ = false;
  std::thread thread_;
};
