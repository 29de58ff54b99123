// What the interrupt cleanup reads, shared by the POSIX sources of the
// signals, temporary and process parts and by no one else: the program
// being waited for, the registered temporary files, and the cleanup signals
// held back while either is half made.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>

namespace host::posix {

inline constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Signals that a failed write raises; ignored, the write fails with an errno.
inline constexpr int kWriteSignals[] = {SIGPIPE, SIGXFSZ};

template <std::size_t N>
void AddSignals(sigset_t& set, const int (&signal_numbers)[N]) {
    for (int signal_number : signal_numbers) sigaddset(&set, signal_number);
}

// Holds the cleanup signals back for as long as it lives, so that the
// interrupt handler never finds a state half made (a program started but
// not named, a file made but not registered); before() is the mask that
// was in force.
class CleanupSignalsHeld {
public:
    CleanupSignalsHeld() {
        sigset_t cleanup;
        sigemptyset(&cleanup);
        AddSignals(cleanup, kCleanupSignals);
        pthread_sigmask(SIG_BLOCK, &cleanup, &before_);
    }
    ~CleanupSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
    CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

    const sigset_t& before() const { return before_; }

private:
    sigset_t before_;
};

// The program being waited for, 0 when none: the interrupt handler ends it
// before the run ends. Set and cleared with the cleanup signals held.
void SetRunningChild(pid_t pid);

// Publishes `path` (made by strdup, owned from here on) as a file the
// interrupt cleanup removes: its slot, or -1 when every slot is taken (the
// path is then freed).
int RegisterTemporary(char* path);
// Takes the path of `slot` back and frees it.
void ReleaseTemporary(int slot);

}  // namespace host::posix
