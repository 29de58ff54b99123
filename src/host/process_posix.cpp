// POSIX implementation of the host layer's processes (see process.h).
#include "host/process.h"

#include <sched.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>

#include "host/console.h"
#include "host/posix_internal.h"
#include "host/signals_internal.h"

extern char** environ;

namespace host {

using posix::AddSignals;
using posix::LastError;
using posix::RetryOnInterrupt;
using posix::kCleanupSignals;
using posix::kWriteSignals;

namespace {

// Standard input and output for a started program; -1 keeps this process's.
struct ChildStreams {
    int input = -1;
    int output = -1;
};

// This process's environment with `added` ("NAME=VALUE") in place of the
// variables of the same names: pointers into both, then a null pointer.
std::vector<char*> EnvironmentWith(const std::vector<std::string>& added) {
    std::vector<char*> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view own(*variable);
        const bool replaced = std::any_of(added.begin(), added.end(), [&](const std::string& one) {
            const std::size_t name_end = one.find('=') + 1;
            return own.substr(0, name_end) == std::string_view(one).substr(0, name_end);
        });
        if (!replaced) variables.push_back(*variable);
    }
    for (const std::string& one : added) variables.push_back(const_cast<char*>(one.c_str()));
    variables.push_back(nullptr);
    return variables;
}

// The argument vector of a program to start: pointers into `argv`, then a
// null pointer.
std::vector<char*> ArgumentPointers(const std::vector<std::string>& argv) {
    std::vector<char*> arguments;
    arguments.reserve(argv.size() + 1);
    for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    return arguments;
}

// What posix_spawnp needs to start a program that lives on after this
// process, made ready before a fork so that the child allocates nothing.
// The program starts with the default disposition of every signal this
// process handles or ignores (a broken pipe ends it as usual) and the
// signal mask `mask`.
class SpawnPlan {
public:
    SpawnPlan(const std::vector<std::string>& argv, const sigset_t& mask)
        : arguments_(ArgumentPointers(argv)) {
        posix_spawnattr_init(&attributes_);
        sigset_t defaults;
        sigemptyset(&defaults);
        AddSignals(defaults, kWriteSignals);
        AddSignals(defaults, kCleanupSignals);
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        posix_spawnattr_setsigmask(&attributes_, &mask);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnPlan() { posix_spawnattr_destroy(&attributes_); }
    SpawnPlan(const SpawnPlan&) = delete;
    SpawnPlan& operator=(const SpawnPlan&) = delete;

    // Starts the program: 0, or the error number posix_spawnp gave.
    int Start() const {
        pid_t pid = 0;
        return posix_spawnp(&pid, arguments_[0], nullptr, &attributes_, arguments_.data(), environ);
    }

private:
    std::vector<char*> arguments_;
    posix_spawnattr_t attributes_;
};

// Puts `fd` on the standard descriptor `standard` of a child about to exec,
// inherited (a descriptor already there keeps its number but loses its
// close-on-exec flag). Async-signal-safe.
bool PlaceStream(int fd, int standard) {
    if (fd < 0) return true;
    if (fd != standard) return dup2(fd, standard) == standard;
    return fcntl(fd, F_SETFD, 0) == 0;
}

// Starts argv[0] as Spawn does, as a program that dies with this process:
// a SIGKILL, which no handler sees, would otherwise leave it running (the
// compression tool writing on). The child asks for SIGKILL when its parent
// ends (PR_SET_PDEATHSIG, which execve keeps) and checks that the parent has
// not already ended. Between fork and exec the child calls only
// async-signal-safe functions; a failed exec sends its errno back through a
// close-on-exec pipe.
Result<pid_t> SpawnDyingWithParent(const std::vector<std::string>& argv, const sigset_t& mask,
                                   ChildStreams streams,
                                   const std::vector<std::string>& environment) {
    if (argv.empty() || argv.front().empty()) return Error{ENOENT, "execvp"};
    std::vector<char*> arguments = ArgumentPointers(argv);
    std::vector<char*> variables = EnvironmentWith(environment);
    int exec_error[2] = {-1, -1};
    if (pipe2(exec_error, O_CLOEXEC) != 0) return LastError("pipe2");
    FlushOutput();  // the child's output must follow what we printed
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        for (int signal_number : kWriteSignals) signal(signal_number, SIG_DFL);
        for (int signal_number : kCleanupSignals) signal(signal_number, SIG_DFL);
        int failure = 0;
        if (!PlaceStream(streams.input, STDIN_FILENO) ||
            !PlaceStream(streams.output, STDOUT_FILENO)) {
            failure = errno;
        } else {
            sigprocmask(SIG_SETMASK, &mask, nullptr);
            execvpe(arguments[0], arguments.data(), variables.data());
            failure = errno;
        }
        (void)!write(exec_error[1], &failure, sizeof failure);
        _exit(127);
    }
    const int fork_errno = errno;
    close(exec_error[1]);
    if (pid < 0) {
        close(exec_error[0]);
        return Error{fork_errno, "fork"};
    }
    int failure = 0;
    const ssize_t got =
        RetryOnInterrupt([&] { return read(exec_error[0], &failure, sizeof failure); });
    close(exec_error[0]);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        int status = 0;
        RetryOnInterrupt([&] { return waitpid(pid, &status, 0); });
        return Error{failure, "execvp"};
    }
    return pid;
}

// The interrupt handler must never miss the program nor signal a reaped one:
// the cleanup signals are held back while the program is started and named,
// and again while it is reaped and forgotten; the wait itself is open to them.
Result<pid_t> StartNamed(const std::vector<std::string>& argv, ChildStreams streams,
                         const std::vector<std::string>& environment = {}) {
    const posix::CleanupSignalsHeld held;
    auto pid = SpawnDyingWithParent(argv, held.before(), streams, environment);
    if (pid) posix::SetRunningChild(pid.value());
    return pid;
}

Result<ProcessEnd> WaitForNamed(pid_t pid) {
    siginfo_t ended{};
    const int waited = RetryOnInterrupt(
        [&] { return waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT); });
    if (waited < 0) {
        posix::SetRunningChild(0);
        return LastError("waitid");
    }
    int status = 0;
    pid_t reaped = 0;
    {
        const posix::CleanupSignalsHeld held;
        reaped = waitpid(pid, &status, 0);
        posix::SetRunningChild(0);
    }
    if (reaped < 0) return LastError("waitpid");
    ProcessEnd end;
    if (WIFEXITED(status)) {
        end.exited = true;
        end.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
        end.broken_pipe = end.signal == SIGPIPE;
    }
    return end;
}

}  // namespace

Result<ProcessEnd> RunAndWait(const std::vector<std::string>& argv) {
    auto pid = StartNamed(argv, {});
    if (!pid) return pid.error();
    return WaitForNamed(pid.value());
}

Process::Process(Process&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        if (pid_ > 0) (void)Wait();
        pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
}

Process::~Process() {
    if (pid_ > 0) (void)Wait();
}

Result<Process> Process::Start(const std::vector<std::string>& argv, const File& input,
                               const File& output, const std::vector<std::string>& environment) {
    auto pid = StartNamed(argv, {input.fd_, output.fd_}, environment);
    if (!pid) return pid.error();
    return Process(pid.value());
}

Result<std::optional<ProcessEnd>> Process::WaitFor(int milliseconds) {
    if (pid_ <= 0) return Error{ECHILD, "waitid"};
    const timespec pause{0, 10 * 1000 * 1000};
    for (int waited = 0;; waited += 10) {
        siginfo_t ended{};
        const int polled = RetryOnInterrupt([&] {
            return waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOHANG | WNOWAIT);
        });
        if (polled < 0) return LastError("waitid");
        if (ended.si_pid != 0) {
            auto end = Wait();
            if (!end) return end.error();
            return std::optional<ProcessEnd>(end.value());
        }
        if (waited >= milliseconds) return std::optional<ProcessEnd>();
        nanosleep(&pause, nullptr);
    }
}

Result<ProcessEnd> Process::Wait() {
    if (pid_ <= 0) return Error{ECHILD, "waitpid"};
    const pid_t pid = std::exchange(pid_, -1);
    return WaitForNamed(pid);
}

// The program is started by a short-lived child that ends at once, and that
// child is waited for here: the program itself belongs to init from then on,
// which reaps it, so no finished program lingers as a zombie of this one.
// The child blocks every signal, so that an interrupt reaching it cannot run
// this process's cleanup a second time; the program gets the mask back.
Status RunDetached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv.front().empty()) return Error{ENOENT, "posix_spawnp"};
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    const SpawnPlan plan(argv, before);
    FlushOutput();  // the program's output must follow what we printed
    const pid_t starter = fork();
    if (starter == 0) _exit(plan.Start());
    const int fork_errno = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (starter < 0) return Error{fork_errno, "fork"};
    int status = 0;
    if (RetryOnInterrupt([&] { return waitpid(starter, &status, 0); }) < 0) {
        return LastError("waitpid");
    }
    if (!WIFEXITED(status)) return Error{0, "waitpid", "the starting process was killed"};
    if (WEXITSTATUS(status) != 0) return Error{WEXITSTATUS(status), "posix_spawnp"};
    return {};
}

unsigned UsableProcessors() {
    cpu_set_t usable;
    CPU_ZERO(&usable);
    if (sched_getaffinity(0, sizeof(usable), &usable) != 0) return 1;
    const int count = CPU_COUNT(&usable);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

}  // namespace host
