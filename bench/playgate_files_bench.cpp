// playgate_files_bench -- the cost of a checked call against a server access
// list of 10,000 lines, side by side with one plain read of that file, and
// the owner lookup of start-up with 10 and with 10,000 owner lines.
//
//   playgate_files_bench DIR
#include "access_file.h"
#include "file_store.h"
#include "owners_file.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

using namespace pgfiles;

namespace {

// Runs f with the indices 0 to calls-1 and returns the mean microseconds per call, so any work f
// does besides the call under test, such as building a name, is counted too.
template <typename F>
double micros_per_call(int calls, F f) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) f(i);
  std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / calls;
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: playgate_files_bench DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int lines = 10000;
  const int calls = 2000;

  // Header, then 10,000 user lines: odd users get "ra", even ones "r".
  std::string acl = "# Server access file.\nVersion 1\n*: r\n";
  for (int i = 0; i < lines; ++i) acl += "user" + std::to_string(i) + ": " + (i % 2 ? "ra" : "r") + "\n";
  const std::string acl_path = dir + "/serverACL";
  write_file(acl_path, acl);
  AccessFile access(acl_path, nullptr, [](const std::string&) { return true; });

  std::string buffer;
  size_t bytes = 0;
  // Summing the bytes keeps each read's result in use; main's exit status depends on it.
  double plain = micros_per_call(calls, [&](int) {
    read_whole_file(acl_path, buffer);
    bytes += buffer.size();
  });
  int held = 0;
  // (i * 7919) % lines spreads the asked names over the whole list, e.g. i = 2 asks for user5838;
  // held counts the checks that came back ok.
  double checked = micros_per_call(calls, [&](int i) {
    held += access.check("user" + std::to_string((i * 7919) % lines), kAccessAdmin).ok();
  });
  std::printf("access list of %d lines (%zu bytes):\n", lines, acl.size());
  std::printf("  plain read of the file   %8.2f us per call\n", plain);
  std::printf("  checked call             %8.2f us per call (%d of %d held)\n", checked, held, calls);
  std::printf("  ratio checked / read     %8.2f (goal: at most 2)\n", checked / plain);

  std::printf("owner lookups at start-up:\n");
  for (int owners : {10, 10000}) {
    std::string content;
    for (int i = 0; i < owners; ++i) content += "player" + std::to_string(i) + ":user" + std::to_string(i) + "\n";
    const std::string path = dir + "/playersOwners" + std::to_string(owners);
    write_file(path, content);
    // The index is loaded once, outside the timing, so only the lookups are measured.
    OwnersIndex index = OwnersFile(path, nullptr).load();
    std::string owner;
    // The names cycle through the owner lines: with 10 owners, i = 13 asks for player3.
    double per = micros_per_call(100000, [&](int i) {
      index.owner_of("player" + std::to_string(i % owners), owner);
    });
    std::printf("  %5d owner lines          %8.3f us per lookup\n", owners, per);
  }
  // Exit status 1 when the plain reads returned no bytes at all, 0 otherwise.
  return bytes == 0;
}
