// Running a helper program (the confirmation dialogs) with an argument
// vector, never through a shell. Standard input and error are connected to
// /dev/null; standard output is captured or discarded. No other descriptor of
// this process reaches the program.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sorv::signer {

struct ProgramOutcome {
  bool started = false;  // false: not found or could not be started
  bool exited = false;   // true: ended by exit(); false: a signal or lost
  int exit_code = -1;    // meaningful when exited
  std::string output;    // standard output when captured (at most 64 KiB)
};

// Looks the program (argv[0]) up on PATH, runs it and waits for it.
ProgramOutcome run_program(const std::vector<std::string>& argv, bool capture_output);

// The seam through which the dialog code starts programs.
using ProgramRunner =
    std::function<ProgramOutcome(const std::vector<std::string>& argv, bool capture_output)>;

}  // namespace sorv::signer
