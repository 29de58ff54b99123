// Shared tools of the reliability suite: the real program run as a child
// process (with a file-size or open-files limit, as an unprivileged user,
// with a deadline, its peak memory measured),
// job scripts, a model of what the directory walker packs, a file-for-file
// comparison of two trees, and sentinels that prove nothing was touched
// outside an output directory.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../support/archive_layout.h"
#include "../support/copy_for_user.h"
#include "../support/refused_calls.h"
#include "../support/scratch_dir.h"
#include "../support/temporary_archives.h"

namespace reliability {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::ScratchDir;
using testing_support::WriteBytes;

// The program under test and the build directory it lies in (with the
// compression tool beside it).
inline std::string BuildDir() { return VARKEL_BINARY_DIR; }
inline std::string Program() { return BuildDir() + "/varkel"; }
inline constexpr const char* kToolName = "bzip2-102-x86-win32.exe";

// Figures for docs/reliability.md: one line per test family, collected by
// scripts/reliability-report.sh from the test output.
inline void Figure(const std::string& family, const std::string& text) {
    std::printf("[figure] %s: %s\n", family.c_str(), text.c_str());
    std::fflush(stdout);
}

// ---- Running the program -------------------------------------------------------

// Where the program's standard output goes when it is not kept in
// Ended::output: nowhere (closed), a full device, or a pipe nobody reads.
enum class Output { Closed, DevFull, ReaderGone };

// The circumstances the program runs in.
struct Limits {
    std::optional<rlim_t> file_size{};  // RLIMIT_FSIZE; SIGXFSZ left at its default
    bool measure_memory = false;      // fill Ended::max_rss_kib with the program's peak
    std::optional<rlim_t> open_files{};  // RLIMIT_NOFILE
    std::optional<rlim_t> address_space{};  // RLIMIT_AS, bytes (ulimit -v)
    std::optional<uid_t> user{};         // run as this user (and group of the same number)
    std::optional<mode_t> umask{};       // the file mode creation mask
    std::optional<Output> output{};      // standard output not kept, but as this says
    // As on a file system without nameless files: every temporary file is named.
    bool no_nameless_files = false;
};

// The unprivileged user that permission tests run the program as.
inline constexpr uid_t kNobody = 65534;

// Whether this build runs under the address and undefined-behaviour
// sanitizers, which change what memory and time a run takes.
inline constexpr bool kSanitized = VARKEL_SANITIZED;

// The program, with the compression tool beside it, copied where kNobody can
// run them: the build directory may lie where that user cannot enter. A test
// that runs the program as kNobody runs this copy, and skips with the reason
// when it is not ready:
//     const auto copy = ProgramForNobody();
//     if (!copy.ready()) GTEST_SKIP() << copy.why_not();
inline testing_support::CopyForUser ProgramForNobody() {
    return testing_support::CopyForUser(kNobody, Program(), {BuildDir() + "/" + kToolName});
}

struct Ended {
    bool exited = false;
    int exit_code = -1;
    int signal = 0;
    bool timed_out = false;
    long max_rss_kib = 0;  // peak resident memory, when measured
    std::string output;    // its standard output
    std::string errors;    // its standard error
    // "exit 2", "signal 9", "timed out": for messages.
    std::string Describe() const {
        if (timed_out) return "timed out";
        return exited ? "exit " + std::to_string(exit_code) : "signal " + std::to_string(signal);
    }
};

// A started program. Its output goes to unlinked temporary files, so it never
// waits on a full pipe while the test watches it from outside.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::string& directory,
          const Limits& limits = {}) {
        output_fd_ = testing_support::UnnamedTemporaryFile("varkel-reliability-output");
        errors_fd_ = testing_support::UnnamedTemporaryFile("varkel-reliability-output");
        int unread_pipe[2] = {-1, -1};
        if (limits.output == Output::ReaderGone) {
            if (pipe2(unread_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
            close(unread_pipe[0]);  // nobody will ever read: every write meets a closed pipe
        }
        std::fflush(stdout);
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            if (chdir(directory.c_str()) != 0) _exit(126);
            const int input = open("/dev/null", O_RDONLY);
            dup2(input, STDIN_FILENO);
            dup2(errors_fd_, STDERR_FILENO);
            if (!limits.output) dup2(output_fd_, STDOUT_FILENO);
            if (limits.output == Output::Closed) close(STDOUT_FILENO);
            if (limits.output == Output::DevFull) dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
            if (limits.output == Output::ReaderGone) dup2(unread_pipe[1], STDOUT_FILENO);
            if (limits.file_size) {
                // SIGXFSZ stays at its default, as `ulimit -f` leaves it: the
                // program itself must keep a write past the limit from
                // ending it, so that the write fails with EFBIG.
                const rlimit limit{*limits.file_size, *limits.file_size};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            if (limits.open_files) {
                const rlimit limit{*limits.open_files, *limits.open_files};
                setrlimit(RLIMIT_NOFILE, &limit);
            }
            if (limits.address_space) {
                const rlimit limit{*limits.address_space, *limits.address_space};
                setrlimit(RLIMIT_AS, &limit);
            }
            if (limits.umask) ::umask(*limits.umask);
            if (limits.no_nameless_files && !testing_support::RefuseNamelessFiles()) _exit(124);
            if (limits.user && !testing_support::BecomeUser(*limits.user)) _exit(125);
            // Only the three standard streams go to the program: descriptors
            // that the test runner was started with would count against
            // limits.open_files.
            close_range(3, ~0U, 0);
            std::vector<char*> args;
            for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        if (unread_pipe[1] >= 0) close(unread_pipe[1]);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(output_fd_);
        close(errors_fd_);
    }

    pid_t pid() const { return pid_; }
    void Kill(int signal_number) { kill(pid_, signal_number); }

    // Waits for the end, killing the child when it runs past the deadline.
    Ended Wait(std::chrono::seconds deadline = std::chrono::seconds(300)) {
        Ended ended;
        const auto give_up = std::chrono::steady_clock::now() + deadline;
        int status = 0;
        rusage usage{};
        std::chrono::microseconds nap(20);
        for (;;) {
            const pid_t done = wait4(pid_, &status, WNOHANG, &usage);
            if (done == pid_) break;
            if (std::chrono::steady_clock::now() > give_up) {
                ended.timed_out = true;
                kill(pid_, SIGKILL);
                wait4(pid_, &status, 0, &usage);
                break;
            }
            // Short naps first: most runs end within a few milliseconds.
            std::this_thread::sleep_for(nap);
            nap = std::min(nap * 2, std::chrono::microseconds(2000));
        }
        pid_ = -1;
        ended.exited = WIFEXITED(status);
        if (ended.exited) ended.exit_code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
        ended.output = testing_support::ReadWholeFile(output_fd_);
        ended.errors = testing_support::ReadWholeFile(errors_fd_);
        return ended;
    }

private:
    pid_t pid_ = -1;
    int output_fd_ = -1;
    int errors_fd_ = -1;
};

// Runs `program` (the real one by default) with these arguments in `directory`.
// With limits.measure_memory it runs under the peak-memory probe, a small
// process of its own: a child forked straight from this (large) test process
// would count the pages it carried until it started the program.
inline Ended RunProgram(const std::vector<std::string>& arguments, const std::string& directory,
                        const Limits& limits = {}, const std::string& program = Program()) {
    std::vector<std::string> argv;
    std::string result_file;
    if (limits.measure_memory) {
        int fd = -1;
        result_file = testing_support::MakeTemporaryFile("varkel-reliability-rss", fd);
        close(fd);
        argv = {VARKEL_PEAK_MEMORY, result_file};
    }
    argv.push_back(program);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Child child(argv, directory, limits);
    Ended ended = child.Wait();
    if (limits.measure_memory) {
        ended.max_rss_kib = std::stol("0" + ReadBytes(result_file));
        unlink(result_file.c_str());
    }
    return ended;
}

// A shell line with the program, quoted, in place of each `@V@`.
inline std::string WithProgram(std::string line) {
    for (std::size_t at; (at = line.find("@V@")) != std::string::npos;) {
        line.replace(at, 3, "'" + Program() + "'");
    }
    return line;
}

// Runs a shell line (with pipefail) in `directory`, `@V@` standing for the
// program: pipes between two runs of it, say.
inline Ended RunShell(const std::string& directory, const std::string& line) {
    return RunProgram({"-c", "set -o pipefail; " + WithProgram(line)}, directory, {}, "/bin/bash");
}

// Writes a job script of these lines into `directory` and runs it there.
inline Ended RunJob(const std::string& directory, const std::vector<std::string>& lines,
                    const Limits& limits = {}, const std::string& program = Program()) {
    std::string script;
    for (const std::string& line : lines) script += line + "\n";
    WriteBytes(directory + "/job.vkjob", script);
    return RunProgram({"job.vkjob"}, directory, limits, program);
}

// A copy of the program alone in `directory`, so that its start directory
// holds whatever compression tool a test puts there, or none.
inline std::string CopyProgramTo(const std::string& directory) {
    const std::string copy = directory + "/varkel";
    fs::copy_file(Program(), copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_all);
    return copy;
}

// ---- Trees ---------------------------------------------------------------------------

// Names in `directory` that start with `prefix`.
inline std::vector<std::string> NamesStartingWith(const std::string& directory,
                                                  const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
}

// Sends `signal_number` to the child once a file it holds open in
// `directory`, nameless or named with `prefix` (a temporary archive in the
// making), has reached `size` bytes; false when that did not happen within
// a minute.
inline bool SignalWhenFileReaches(Child& child, const std::string& directory,
                                  const std::string& prefix, std::uintmax_t size,
                                  int signal_number) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
        for (const std::string& open : testing_support::OpenFilesIn(child.pid(), directory, prefix)) {
            std::error_code error;
            if (fs::file_size(open, error) >= size && !error) {
                child.Kill(signal_number);
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}


// What the directory walker packs from `root`, by path relative to it: real
// directories are entered, regular files and links to regular files are
// packed (a link as its target's content); FIFOs, sockets, devices, links to
// directories and broken links are skipped.
inline std::map<std::string, fs::path> PackableFiles(const fs::path& root) {
    std::map<std::string, fs::path> files;
    std::vector<fs::path> pending{root};
    while (!pending.empty()) {
        const fs::path directory = pending.back();
        pending.pop_back();
        for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
            std::error_code error;
            const fs::file_status own = entry.symlink_status(error);
            if (fs::is_directory(own)) {
                pending.push_back(entry.path());
            } else if (fs::is_regular_file(own) ||
                       (fs::is_symlink(own) && fs::is_regular_file(fs::status(entry.path(), error)))) {
                files[entry.path().lexically_relative(root).string()] = entry.path();
            }
        }
    }
    return files;
}

// Every regular file under `root` (links are not followed), by relative path.
inline std::map<std::string, fs::path> RegularFilesUnder(const fs::path& root) {
    std::map<std::string, fs::path> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (fs::is_regular_file(entry.symlink_status())) {
            files[entry.path().lexically_relative(root).string()] = entry.path();
        }
    }
    return files;
}

// Whether two files hold the same bytes, read in blocks.
inline bool SameContent(const fs::path& a, const fs::path& b) {
    std::ifstream left(a, std::ios::binary);
    std::ifstream right(b, std::ios::binary);
    if (!left || !right) return false;
    std::vector<char> left_block(1 << 16);
    std::vector<char> right_block(1 << 16);
    for (;;) {
        left.read(left_block.data(), static_cast<std::streamsize>(left_block.size()));
        right.read(right_block.data(), static_cast<std::streamsize>(right_block.size()));
        if (left.gcount() != right.gcount()) return false;
        if (std::memcmp(left_block.data(), right_block.data(),
                        static_cast<std::size_t>(left.gcount())) != 0) {
            return false;
        }
        if (left.gcount() == 0) return true;
    }
}

struct TreeComparison {
    std::size_t files_compared = 0;
    std::uint64_t bytes_compared = 0;
    std::vector<std::string> missing;     // packable but not restored
    std::vector<std::string> extra;       // restored but not packable
    std::vector<std::string> different;   // restored with other bytes
    bool identical() const { return missing.empty() && extra.empty() && different.empty(); }
    std::string Summary() const {
        std::string text = std::to_string(missing.size()) + " missing, " +
                           std::to_string(extra.size()) + " extra, " +
                           std::to_string(different.size()) + " different";
        for (const auto* list : {&missing, &extra, &different}) {
            for (std::size_t i = 0; i < list->size() && i < 5; ++i) text += "\n  " + (*list)[i];
        }
        return text;
    }
};

// Compares what the walker packs from `source` with what was restored.
inline TreeComparison CompareTrees(const fs::path& source, const fs::path& restored) {
    TreeComparison comparison;
    const auto expected = PackableFiles(source);
    const auto actual = RegularFilesUnder(restored);
    for (const auto& [name, path] : expected) {
        const auto found = actual.find(name);
        if (found == actual.end()) {
            comparison.missing.push_back(name);
            continue;
        }
        ++comparison.files_compared;
        std::error_code error;
        comparison.bytes_compared += fs::file_size(found->second, error);
        if (!SameContent(path, found->second)) comparison.different.push_back(name);
    }
    for (const auto& [name, path] : actual) {
        if (expected.count(name) == 0) comparison.extra.push_back(name);
    }
    return comparison;
}

// ---- Sentinels -----------------------------------------------------------------------

// A directory's entries with what each is (type, size, content of small
// files, link target), so any change inside it shows as a difference.
inline std::map<std::string, std::string> Snapshot(const fs::path& directory) {
    std::map<std::string, std::string> state;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        struct stat info {};
        lstat(entry.path().c_str(), &info);
        std::string what = std::to_string(info.st_mode) + ":" + std::to_string(info.st_size) + ":" +
                           std::to_string(info.st_nlink);
        if (S_ISREG(info.st_mode) && info.st_size < 4096) what += ":" + ReadBytes(entry.path());
        if (S_ISLNK(info.st_mode)) what += ":" + fs::read_symlink(entry.path()).string();
        state[entry.path().filename().string()] = what;
    }
    return state;
}

// A socket file at `path`, as a program that listens there leaves it.
inline void MakeSocket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(fd);  // the socket file stays
}

// Runs a command with the shell; its exit status. `ShellQuoted` makes a
// path one word of it (a path without a single quote).
inline int RunShell(const std::string& command) { return std::system(command.c_str()); }
inline std::string ShellQuoted(const std::string& path) { return "'" + path + "'"; }

// What a person compares of two restored trees: kind, mode, owners, link
// count, time and link target of every entry, the size of every file, the
// extended attributes, the ACLs and the bytes (special files are compared
// by the listing alone). Empty when they agree, else the start of the
// differences.
inline std::string TreeDifferences(const std::string& one, const std::string& other) {
    testing_support::ScratchDir listing;
    const auto describe = [&](const std::string& tree, const std::string& out) {
        EXPECT_EQ(RunShell("cd " + ShellQuoted(tree) +
                           " && { find . -printf '%M %u %g %n %Ts %l %p\\n';"
                           " find . -type f -printf '%s %p\\n';"
                           " getfattr -R -h -d -m - . 2>/dev/null;"
                           " getfacl -R -P -p . 2>/dev/null; } | LC_ALL=C sort > " +
                           ShellQuoted(out)),
                  0);
    };
    describe(one, listing.Path("one"));
    describe(other, listing.Path("other"));
    const std::string differences = listing.Path("differences");
    RunShell("{ diff " + ShellQuoted(listing.Path("one")) + " " + ShellQuoted(listing.Path("other")) +
             "; diff -r --no-dereference " + ShellQuoted(one) + " " + ShellQuoted(other) +
             " 2>&1 | grep -v -E ' is a (fifo|character special file|block special file|socket)"
             " while file .* is a \\1$'; } > " + ShellQuoted(differences));
    return ReadBytes(differences).substr(0, 4000);
}

// ---- Archives read back by the tests' own parser ------------------------------------------

using archive_layout::Judge;
using archive_layout::ParseArchiveFile;
using archive_layout::Verdict;

}  // namespace reliability
