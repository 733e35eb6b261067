// registered_gateways.h -- what each registered server's gateway stood for
// when it was registered: the hosts its reference named and, for a video
// server, its content manager's address. Kept in the home beside the save
// file ("filegate_save.conf.gateways"), whose records hold only the
// gateway's name, so that a start checks what it finds under that name
// against the gateway registered, not against whatever answers there first.
// The text's form and reading are plain functions; the write is an edge.
#pragma once

#include "server_state.h"

#include <string>
#include <string_view>
#include <vector>

struct RegisteredGateway {
  ServerKind kind = ServerKind::archive;
  std::string name;       // the server's
  std::string reference;  // the gateway's naming-service name
  std::vector<std::string> hosts;  // canonical, as reference_hosts gives them
  std::string video_address;       // empty when not known
  bool operator==(const RegisteredGateway& o) const {
    return kind == o.kind && name == o.name && reference == o.reference && hosts == o.hosts &&
           video_address == o.video_address;
  }
};

// A heading line, then a line for each: "archive" or "video", the name, the
// reference, the hosts joined by commas, the address, separated by tabs.
std::string format_registered(const std::vector<RegisteredGateway>& all);
// The entries of such a text; a line that is not one (another heading, too
// few or too many fields, a value with no host) is passed over.
std::vector<RegisteredGateway> parse_registered(std::string_view text);
// The entry of that server, its gateway of that name, or null.
const RegisteredGateway* find_registered(const std::vector<RegisteredGateway>& all,
                                         ServerKind kind, const std::string& name,
                                         const std::string& reference);

// The file's name in the home.
std::string registered_file(const ServerPaths& paths);
// At start: the file's entries, none when it is missing or unreadable
// (with a line for the latter).
std::vector<RegisteredGateway> read_registered(const ServerState& st);
// With the lock held, inside a hold: the file is rewritten once the hold
// ends, from the registries as they stand then (a later hold's state is
// never overwritten by an earlier one's).
void save_registered_at_release(ServerState& st);
