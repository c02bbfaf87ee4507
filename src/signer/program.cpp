#include "signer/program.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

extern char** environ;

namespace sorv::signer {
namespace {

constexpr std::size_t kMaxOutput = 64 * 1024;

class Fd {
 public:
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void adopt(int fd) {
    reset();
    fd_ = fd;
  }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

// Starts argv[0] from PATH with /dev/null on standard input and error and,
// when `capture`, a pipe on standard output (its read end in `read_end`).
// Marks `outcome` started when the program runs.
bool spawn(const std::vector<std::string>& argv, bool capture, pid_t& pid, Fd& read_end, ProgramOutcome& outcome) {
  if (argv.empty()) return false;
  Fd write_end;
  if (capture) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end.adopt(fds[0]);
    write_end.adopt(fds[1]);
  }

  FileActions fa;
  posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0);
  if (capture) {
    posix_spawn_file_actions_adddup2(&fa.actions, write_end.get(), 1);
  } else {
    posix_spawn_file_actions_addopen(&fa.actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&fa.actions, 2, "/dev/null", O_WRONLY, 0);
  // The dialog gets nothing of ours beyond the three standard streams: a
  // relay socket or pipe end left open without close-on-exec would otherwise
  // stay alive in the child for as long as the dialog is shown.
  posix_spawn_file_actions_addclosefrom_np(&fa.actions, 3);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  outcome.started = ::posix_spawnp(&pid, args[0], &fa.actions, nullptr, args.data(), environ) == 0;
  return outcome.started;
}

// Appends what one read gives; false at the end of the stream (or an error).
bool read_some(int fd, std::string& out) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    if (n <= 0) return false;
    std::size_t room = kMaxOutput - std::min(kMaxOutput, out.size());
    out.append(buf, std::min(room, static_cast<std::size_t>(n)));
    return true;
  }
}

void read_status(int status, ProgramOutcome& outcome) {
  if (WIFEXITED(status)) {
    outcome.exited = true;
    outcome.exit_code = WEXITSTATUS(status);
  }
}

// One program a nested loop waits for.
struct NestedWait {
  GMainLoop* loop = nullptr;
  pid_t pid = -1;
  int fd = -1;  // the output pipe, -1 when not captured or at its end
  guint fd_source = 0;
  bool child_done = false;
  ProgramOutcome* outcome = nullptr;
};

// The waits now running, innermost last. Main thread only.
std::vector<NestedWait*>& running_waits() {
  static std::vector<NestedWait*> waits;
  return waits;
}

// Once the program has ended, takes what it wrote (a process it left behind
// may hold the pipe open: its end is not waited for) and leaves the loop.
void quit_when_done(NestedWait& w) {
  if (!w.child_done) return;
  if (w.fd >= 0) {
    for (;;) {
      const std::size_t before = w.outcome->output.size();
      if (!read_some(w.fd, w.outcome->output) || w.outcome->output.size() == before) break;
    }
  }
  g_main_loop_quit(w.loop);
}

}  // namespace

ProgramOutcome run_program(const std::vector<std::string>& argv, bool capture_output) {
  ProgramOutcome outcome;
  pid_t pid = -1;
  Fd read_end;
  if (!spawn(argv, capture_output, pid, read_end, outcome)) return outcome;

  if (capture_output) {
    while (read_some(read_end.get(), outcome.output)) {
    }
  }

  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited == pid) read_status(status, outcome);
  return outcome;
}

ProgramOutcome run_program_nested(const std::vector<std::string>& argv, bool capture_output) {
  ProgramOutcome outcome;
  pid_t pid = -1;
  Fd read_end;
  if (!spawn(argv, capture_output, pid, read_end, outcome)) return outcome;

  NestedWait w;
  w.loop = g_main_loop_new(nullptr, FALSE);
  w.pid = pid;
  w.outcome = &outcome;
  if (capture_output) {
    w.fd = read_end.get();
    ::fcntl(w.fd, F_SETFL, ::fcntl(w.fd, F_GETFL) | O_NONBLOCK);
    w.fd_source = g_unix_fd_add(
        w.fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](gint fd, GIOCondition, gpointer data) -> gboolean {
          auto& wait = *static_cast<NestedWait*>(data);
          if (read_some(fd, wait.outcome->output)) return G_SOURCE_CONTINUE;
          wait.fd = -1;
          wait.fd_source = 0;
          return G_SOURCE_REMOVE;
        },
        &w);
  }
  // GLib reaps the child and reports its wait status.
  g_child_watch_add(
      pid,
      [](GPid, gint status, gpointer data) {
        auto& wait = *static_cast<NestedWait*>(data);
        read_status(status, *wait.outcome);
        wait.child_done = true;
        quit_when_done(wait);
      },
      &w);

  running_waits().push_back(&w);
  g_main_loop_run(w.loop);
  auto& waits = running_waits();
  waits.erase(std::remove(waits.begin(), waits.end(), &w), waits.end());
  if (w.fd_source != 0) g_source_remove(w.fd_source);
  g_main_loop_unref(w.loop);
  return outcome;
}

std::size_t end_waiting_programs() {
  std::size_t n = 0;
  for (NestedWait* w : running_waits()) {
    if (w->child_done || w->outcome->ended) continue;
    w->outcome->ended = true;
    ::kill(w->pid, SIGTERM);
    ++n;
  }
  return n;
}

}  // namespace sorv::signer
