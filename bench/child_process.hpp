#pragma once

// Runs this benchmark again as a child process of its own, so that what one case costs is
// measured apart from the others and from the parent's set-up, or another program beside it.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace veltrane::bench {

// A child running `file` (looked for on PATH when it names no folder) with `args`, args[0] its
// name: its pid and the read end of its standard output; nothing when it could not start.
struct Spawned {
  pid_t pid;
  int output;
};
inline std::optional<Spawned> spawn_with_output(const char* file, std::vector<std::string> args) {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, file, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return std::nullopt;
  }
  return Spawned{pid, out[0]};
}

// The standard output of `file` run with `args` once it ended with status 0; nothing when it
// could not start or failed.
inline std::optional<std::string> run_program(const char* file, std::vector<std::string> args) {
  const auto child = spawn_with_output(file, std::move(args));
  if (!child) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(child->output, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  ::close(child->output);
  int status = 0;
  ::waitpid(child->pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

// The same for this benchmark run again as a child.
inline std::optional<std::string> run_self(std::vector<std::string> args) {
  return run_program("/proc/self/exe", std::move(args));
}

}  // namespace veltrane::bench
