// Running a helper program (the confirmation dialogs) with an argument
// vector, never through a shell. Standard input and error are connected to
// /dev/null; standard output is captured or discarded. No other descriptor of
// this process reaches the program.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace sorv::signer {

struct ProgramOutcome {
  bool started = false;  // false: not found or could not be started
  bool exited = false;   // true: ended by exit(); false: a signal or lost
  int exit_code = -1;    // meaningful when exited
  std::string output;    // standard output when captured (at most 64 KiB)
  bool ended = false;    // true: ended by end_waiting_programs() (the window is closing)
};

// Looks the program (argv[0]) up on PATH, runs it and waits for it.
ProgramOutcome run_program(const std::vector<std::string>& argv, bool capture_output);

// Runs the program as run_program does, but waits for it in a nested main
// loop of the default GLib context, as a modal dialog does: the window keeps
// painting and taking events while the program runs, and page calls that
// arrive meanwhile wait behind the running command. Main thread only.
ProgramOutcome run_program_nested(const std::vector<std::string>& argv, bool capture_output);

// Ends (SIGTERM) every program a nested wait is waiting for; each such wait
// answers with `ended` set. Answers how many there were. Main thread only.
std::size_t end_waiting_programs();

// The seam through which the dialog code starts programs.
using ProgramRunner =
    std::function<ProgramOutcome(const std::vector<std::string>& argv, bool capture_output)>;

}  // namespace sorv::signer
