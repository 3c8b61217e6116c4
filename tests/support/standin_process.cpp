#include "tests/support/standin_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace ferrowick::test_support {

namespace {

const std::string STANDIN_PROGRAM = std::string(FERROWICK_SOURCE_DIR) + "/tests/standin/standin.py";

// A file that cannot be opened reads as empty text.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The port of `role` in the stand-in's ports line ({"role": 47443, "other": null, ...}); 0 for
// null or a role the line does not name.
int port_in_line(const std::string& line, const std::string& role) {
  // The quotes and the colon make the whole name match, not a part of a longer one. For {"role":
  // 47443, the search ends after the colon, and atoi skips the space and stops at the comma.
  const std::string key = "\"" + role + "\":";
  const std::size_t at = line.find(key);
  if (at == std::string::npos) return 0;
  return std::atoi(line.c_str() + at + key.size());
}

}  // namespace

StandinProcess::StandinProcess(const Options& options) : directory_(options.directory) {
  const std::string script_file = directory_ + "/script.json";
  const std::string errors = directory_ + "/stderr.txt";
  // The temporary stream is closed once the condition is evaluated, so the script is complete
  // before python3 opens it.
  if (!(std::ofstream(script_file, std::ios::binary) << options.script)) {
    failure_ = "the script could not be written to " + script_file;
    return;
  }
  std::vector<std::string> arguments = {"python3", STANDIN_PROGRAM, script_file, "--log",
                                        log_path()};
  if (!options.pictures_dir.empty()) {
    arguments.insert(arguments.end(), {"--pictures-dir", options.pictures_dir});
  }
  if (!options.cert_dir.empty())
    arguments.insert(arguments.end(), {"--cert-dir", options.cert_dir});

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    failure_ = "no pipe";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's output is joined to the pipe before both original descriptors are closed there.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end, or read() would not report the end when the child exits
  // early.
  close(pipe_fds[1]);
  // Stored before the spawn result is checked, so that stop() closes it after a failed start too.
  out_fd_ = pipe_fds[0];
  if (spawned != 0) {
    failure_ = "python3 could not be started";
    return;
  }
  pid_ = pid;

  // Ready once the ports line is out: every role listens by then.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + START_TIMEOUT;
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd entry{.fd = out_fd_, .events = POLLIN, .revents = 0};
    // The short poll lets the loop look at the deadline again while the child is silent.
    if (poll(&entry, 1, 100) <= 0) continue;
    char buffer[512];
    const ssize_t n = read(out_fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  if (line.find('\n') == std::string::npos || !line.starts_with("{")) {
    // The child is ended first, so that its error file is complete when it is read into the
    // message.
    stop();
    failure_ = "no ports line from the stand-in; its errors: " + read_file(errors);
    return;
  }
  ports_line_ = line.substr(0, line.find('\n'));
  // A wanted port of 0 leaves the role free to listen anywhere.
  for (const auto& [role, wanted] : options.fixed_ports) {
    if (wanted != 0 && port(role) != wanted) {
      stop();
      failure_ = "the stand-in listens elsewhere than wanted: " + ports_line_;
      return;
    }
  }
  started_ = true;
}

StandinProcess::~StandinProcess() { stop(); }

int StandinProcess::port(const std::string& role) const { return port_in_line(ports_line_, role); }

std::string StandinProcess::http_base(const std::string& role) const {
  return "http://127.0.0.1:" + std::to_string(port(role));
}

std::string StandinProcess::log() const { return read_file(log_path()); }

int StandinProcess::wait_for_exit(std::chrono::milliseconds limit) {
  // Without a child the stored status is the answer; waitpid with 0 would mean any child of the
  // process group.
  if (pid_ <= 0) return exit_status_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Once reaped, the id may be given to another process, so it must not be signalled again.
      pid_ = 0;
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return exit_status_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -2;
}

int StandinProcess::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    if (wait_for_exit(STOP_TIMEOUT) == -2) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
      exit_status_ = -1;
    }
  }
  // The read end stays open until the child is gone, so output during its shutdown does not meet a
  // broken pipe.
  if (out_fd_ >= 0) close(out_fd_);
  out_fd_ = -1;
  return exit_status_;
}

}  // namespace ferrowick::test_support
