#pragma once
// Running helper programs (openssl, certutil, scripts) from a test, to their end and bounded.

#include <chrono>
#include <string>
#include <vector>

namespace ferrowick::test_support {

enum class Output { Shown, Discarded };

// Runs `argv` (argv[0] looked up on PATH) and gives its exit status; -1 when it could not start,
// ended by a signal, or was still running after `limit` (it is then killed).
int run_program(const std::vector<std::string>& argv, Output output = Output::Shown,
                std::chrono::milliseconds limit = std::chrono::seconds(60));

// An executable of that name is in a folder of PATH.
bool on_path(const std::string& program);

// A new empty directory under the system's temporary folder, named from `prefix`; empty when
// none could be made.
std::string make_temporary_directory(const std::string& prefix);

// A new temporary directory (see make_temporary_directory), removed with all it holds at the end
// of the scope.
class TemporaryDirectory {
 public:
  explicit TemporaryDirectory(const std::string& prefix = "ferrowick-test");
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  // Empty when it could not be made.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace ferrowick::test_support
