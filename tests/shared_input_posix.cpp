/*
 * Builds one shell script that runs the command several times on a single standard input, then
 * collects what each run left in the folder. Each run has its own numbered files for stdout,
 * stderr and exit status, which the results are read from in order.
 */
#include <fstream>

#include "tests/shared_input.h"

namespace fs = std::filesystem;

std::vector<run_result> runs_sharing_input(const program_run& run, const std::string& input,
                                           shared_input through, int times,
                                           const fs::path& folder) {
  const fs::path file = folder / "shared-input";
  std::ofstream(file, std::ios::binary) << input;
  // The shell's own stdin is the file; the runs share it, or a pipe cat fills from it.
  std::string runs = "{";
  for (int k = 0; k < times; ++k) {
    const std::string run_files = "\"$folder/run" + std::to_string(k);
    // For k = 0 this adds: "$@" >"$folder/run0.out" 2>"$folder/run0.err"; echo $?
    // >"$folder/run0.status";
    runs += " \"$@\" >" + run_files + ".out\" 2>" + run_files + ".err\"; echo $? >" + run_files +
            ".status\";";
  }
  runs += " }";
  program_run shell = run;
  // "sh" becomes $0 and the folder $1; after the shift, "$@" is the command word for word, needing
  // no quoting here.
  shell.command = {"/bin/sh", "-c",
                   "folder=$1; shift; " + (through == shared_input::pipe ? "cat | " + runs : runs),
                   "sh", folder.string()};
  shell.command.insert(shell.command.end(), run.command.begin(), run.command.end());
  shell.in = file;
  shell.out = folder / "shell.out";
  shell.err = folder / "shell.err";
  const program_status status = run_program(shell);
  std::vector<run_result> results;
  for (int k = 0; k < times; ++k) {
    const fs::path run_files = folder / ("run" + std::to_string(k));
    // The -1 stays if the status file cannot be opened.
    run_result r{-1, slurp(run_files.string() + ".out"), slurp(run_files.string() + ".err")};
    std::ifstream(run_files.string() + ".status") >> r.status;
    results.push_back(r);
  }
  EXPECT_EQ(0, status.exit_code) << slurp(folder / "shell.err");
  return results;
}
