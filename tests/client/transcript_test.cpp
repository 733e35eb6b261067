// koru_client driven through its standard input against a recording server,
// each case compared with its transcript in transcripts/.
#include "client_bed.h"
#include "transcript.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

namespace {

// Only files ending in ".txt" count as cases. Sorting fixes the order of the test instances, which
// the directory listing alone does not.
std::vector<std::string> case_files() {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(bed::source_dir() +
                                                           "/tests/client/transcripts"))
    if (e.path().extension() == ".txt") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// first_mismatch counts lines from 0, so one is added to name the line as a reader counts it. The
// message only appears when the check fails.
void expect_text(const std::string& what, const std::string& expected, const std::string& actual) {
  const int line = first_mismatch(expected, actual);
  EXPECT_EQ(line, -1) << what << " differs at line " << line + 1 << "\n--- expected\n"
                      << expected << "\n--- actual\n" << actual << "\n---";
}

class Transcript : public ::testing::TestWithParam<std::string> {};

TEST_P(Transcript, MatchesWhatTheClientDoes) {
  const auto c = read_case(bed::read_file(GetParam()));
  // stdin and stdout are required. Every other section (script, reference file, env, status,
  // stderr, calls) may be left out and then takes a default below.
  ASSERT_TRUE(c.count("stdin") && c.count("stdout")) << GetParam();
  client_bed::Recording server = client_bed::start_recording(c.count("script") ? c.at("script") : "");

  // The client runs two levels down, so that the archive gateway's
  // reference file has a place of its own.
  const std::string top = bed::make_temp_dir("transcript");
  // From this working directory, ../../AS_proxy is the directory made next to "run". That relative
  // path is the one the NulByte test expects in the client's output.
  const std::string cwd = top + "/run/here";
  std::filesystem::create_directories(cwd);
  if (c.count("reference file")) {
    std::filesystem::create_directories(top + "/AS_proxy");
    bed::write_file(top + "/AS_proxy/vaultgate_IOR", c.at("reference file"));
  }
  client_bed::RunOptions options;
  options.input = expand_repeats(c.at("stdin"));
  options.cwd = cwd;
  if (c.count("env")) {
    std::istringstream lines(c.at("env"));
    // One environment entry per line; empty lines are skipped.
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) options.env.push_back(line);
  }
  const client_bed::Run run = client_bed::run_client({"-n", server.name}, options);

  // A case without a status section expects exit status 1.
  EXPECT_EQ(run.status, c.count("status") ? std::stoi(c.at("status")) : 1);
  expect_text("standard output", expand_repeats(c.at("stdout")), run.out);
  // read_case drops a section's last line end, so it is put back for standard error and for calls.
  // Standard output gets none back because it ends in a prompt with no line end. A missing section
  // expects empty output. Repeats are expanded in stdout and calls but not in stderr.
  expect_text("standard error", c.count("stderr") ? c.at("stderr") + "\n" : "", run.err);
  expect_text("calls", c.count("calls") ? expand_repeats(c.at("calls")) + "\n" : "", server.calls());
}

std::string case_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string n = std::filesystem::path(info.param).stem().string();
  // Test names may hold only letters, digits and underscores, so every other character of the
  // file's stem becomes "_".
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Cases, Transcript, ::testing::ValuesIn(case_files()), case_name);

// A NUL byte cannot stand in a text file of cases: what a word holding one
// does, written out here.
TEST(NulByte, RefusesItsWordsCommandAndSendsNothing) {
  using namespace std::string_literals;
  client_bed::Recording server = client_bed::start_recording("");
  const std::string top = bed::make_temp_dir("nul_byte");
  const std::string cwd = top + "/run/here";
  std::filesystem::create_directories(cwd);
  std::filesystem::create_directories(top + "/AS_proxy");
  // The s suffix makes std::string literals that keep their embedded NUL bytes; a plain literal
  // would end at the first one.
  bed::write_file(top + "/AS_proxy/vaultgate_IOR", "gateways.vault\0gate\n"s);
  client_bed::RunOptions options;
  // Of the four commands, two hold a NUL inside a word and the third reads a reference file whose
  // first word holds one. Only the last, "mkdir ok", is expected to reach the server.
  options.input = "mkdir a\0b\npw\0d\nregister_AS typed arch1\nmkdir ok\n"s;
  options.cwd = cwd;
  const client_bed::Run run = client_bed::run_client({"-n", server.name}, options);
  EXPECT_EQ(run.status, 1);
  expect_text("standard output",
              "Trying _non_existent()\n\n"
              "/>mkdir: an argument word holds a NUL byte; nothing sent\n\n"
              "/>Word holding a NUL byte! Type <<help>> for list of available commands\n\n"
              "/>register_AS: the first word of ../../AS_proxy/vaultgate_IOR holds a NUL byte; "
              "nothing sent\n\n"
              "/>Directory created\n\n/>",
              run.out);
  expect_text("calls", "create_dir(ctx=0 \"ok\")\n", server.calls());
}

}  // namespace
