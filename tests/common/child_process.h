// Programs a test starts (a private sound server, pactl): found on PATH and
// run with the test's environment, their input and output in files, dying
// with the test process so that a test killed on its timeout leaves nothing
// behind.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace m640::testing {

// The program's path on PATH, empty when it is not installed.
inline std::string FindProgram(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + program;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

enum class OutputFile { kTruncate, kAppend };

// Starts `args` with standard input from `input` and standard output and
// error into `output`. -1 when it could not be started.
inline pid_t SpawnChild(const std::vector<std::string>& args, const std::filesystem::path& input,
                        const std::filesystem::path& output,
                        OutputFile mode = OutputFile::kTruncate) {
    // Everything the child needs is prepared before the fork: between fork
    // and exec only async-signal-safe calls.
    const std::string program = FindProgram(args[0]);
    if (program.empty()) {
        return -1;
    }
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const int flags =
        O_WRONLY | O_CREAT | O_CLOEXEC | (mode == OutputFile::kAppend ? O_APPEND : O_TRUNC);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) {
        return pid;
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) {
        ::_exit(127);
    }
    const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(output.c_str(), flags, 0644);
    if (in < 0 || out < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
        ::dup2(out, STDERR_FILENO) < 0) {
        ::_exit(127);
    }
    ::execve(program.c_str(), argv.data(), environ);
    ::_exit(127);
}

}  // namespace m640::testing
