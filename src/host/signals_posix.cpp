// POSIX implementation of the host layer's signals (see signals.h): the
// interrupt cleanup and what it reads.
#include "host/signals.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "host/signals_internal.h"

namespace host {

using posix::AddSignals;
using posix::kCleanupSignals;
using posix::kWriteSignals;

namespace {

// The program being waited for, 0 when none.
volatile sig_atomic_t running_child = 0;

// Host paths of the files an interrupted run removes. A slot holds a string
// of its own (strdup), so the handler reads nothing that the program is
// changing: a path is published whole and taken back whole. When every
// slot is taken a guard says it protects nothing, and the makers of
// temporary files refuse (EMFILE) rather than leave one unprotected.
constexpr std::size_t kTemporarySlots = 32;
std::atomic<char*> temporary_files[kTemporarySlots];

// Asks the running program to end and waits for it, two seconds at most
// before it is killed outright, so it has stopped writing before the
// temporary files go.
void EndRunningChild() {
    const pid_t child = running_child;
    if (child <= 0) return;
    kill(child, SIGTERM);
    const timespec pause{0, 10 * 1000 * 1000};
    for (int round = 0; round < 200; ++round) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) != 0) return;
        nanosleep(&pause, nullptr);
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
}

// Removes every registered temporary file. Async-signal-safe.
void RemoveTemporaryFiles() {
    for (std::atomic<char*>& slot : temporary_files) {
        if (char* path = slot.load(); path != nullptr) unlink(path);
    }
}

void CleanUpAndReraise(int signal_number) {
    EndRunningChild();
    RemoveTemporaryFiles();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    sigset_t only_this;
    sigemptyset(&only_this);
    sigaddset(&only_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &only_this, nullptr);
    raise(signal_number);
}

}  // namespace

namespace posix {

void SetRunningChild(pid_t pid) { running_child = pid; }

int RegisterTemporary(char* path) {
    for (std::size_t slot = 0; slot < kTemporarySlots; ++slot) {
        char* expected = nullptr;
        if (temporary_files[slot].compare_exchange_strong(expected, path)) {
            return static_cast<int>(slot);
        }
    }
    std::free(path);  // every slot taken: the guard says it protects nothing
    return -1;
}

void ReleaseTemporary(int slot) {
    std::free(temporary_files[static_cast<std::size_t>(slot)].exchange(nullptr));
}

}  // namespace posix

void EndAbruptly(std::string_view last_line, int status) {
    const posix::CleanupSignalsHeld held;  // the process ends with them held
    std::fflush(stdout);
    for (std::size_t done = 0; done < last_line.size();) {
        const ssize_t written = write(STDOUT_FILENO, last_line.data() + done, last_line.size() - done);
        if (written <= 0 && errno != EINTR) break;
        if (written > 0) done += static_cast<std::size_t>(written);
    }
    EndRunningChild();
    RemoveTemporaryFiles();
    _exit(status);
}

void IgnoreWriteSignals() {
    for (int signal_number : kWriteSignals) signal(signal_number, SIG_IGN);
}

void InstallInterruptCleanup() {
    struct sigaction action {};
    action.sa_handler = CleanUpAndReraise;
    sigemptyset(&action.sa_mask);
    AddSignals(action.sa_mask, kCleanupSignals);
    for (int signal_number : kCleanupSignals) {
        struct sigaction previous {};
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        sigaction(signal_number, &action, nullptr);
    }
}

Status WithCleanupSignalsBlocked(const std::function<void()>& start) {
    sigset_t cleanup;
    sigset_t before;
    sigemptyset(&cleanup);
    AddSignals(cleanup, kCleanupSignals);
    if (const int failed = pthread_sigmask(SIG_BLOCK, &cleanup, &before); failed != 0) {
        return Error{failed, "pthread_sigmask"};
    }
    struct MaskBack {
        const sigset_t& before;
        ~MaskBack() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }
    } mask_back{before};
    start();
    return {};
}

}  // namespace host
