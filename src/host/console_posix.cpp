// POSIX implementation of the host layer's console (see console.h).
#include "host/console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <utility>

#include "host/posix_internal.h"

namespace host {

using posix::LastError;

namespace {

// The standard output as it was before SILENT, kept to bring it back.
int saved_output_fd = -1;

}  // namespace

namespace {
bool output_was_closed = false;
}  // namespace

bool OutputWasClosed() { return output_was_closed; }

void EnsureStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) output_was_closed = true;
        // The lowest free number is this one: the ones below are open.
        const int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

std::optional<std::string> LocalMinuteText(std::int64_t seconds) {
    const auto when = static_cast<time_t>(seconds);
    if (static_cast<std::int64_t>(when) != seconds) return std::nullopt;
    struct tm local {};
    if (localtime_r(&when, &local) == nullptr) return std::nullopt;
    char text[64];
    const std::size_t length = strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    if (length == 0) return std::nullopt;
    return std::string(text, length);
}

namespace {
bool output_ends_line = true;
// The errno of the first write to standard output that failed, 0 while none
// has: the stream itself only remembers that one did.
int output_errno = 0;

// Runs a write or flush of standard output and keeps the errno of its
// failure. The caller's errno is left as it was: printing between a failed
// call and the look at its errno must not change the reason.
template <typename Write>
void WatchOutput(Write write) {
    const int callers_errno = errno;
    errno = 0;
    if (!write() && output_errno == 0) output_errno = errno != 0 ? errno : EIO;
    errno = callers_errno;
}
}  // namespace

void Print(std::string_view text) {
    if (text.empty()) return;
    WatchOutput([&] { return std::fwrite(text.data(), 1, text.size(), stdout) == text.size(); });
    output_ends_line = text.back() == '\n';
}

void PrintError(std::string_view text) {
    FlushOutput();  // what was printed before comes first on a shared terminal
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

bool OutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool ErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool OutputSharesErrorTerminal() {
    struct stat output {};
    struct stat error {};
    return OutputIsTerminal() && ErrorIsTerminal() && fstat(STDOUT_FILENO, &output) == 0 &&
           fstat(STDERR_FILENO, &error) == 0 && output.st_rdev == error.st_rdev;
}

void Pause(double seconds) {
    timespec pause{};
    pause.tv_sec = static_cast<time_t>(seconds);
    pause.tv_nsec = static_cast<long>((seconds - static_cast<double>(pause.tv_sec)) * 1e9);
    nanosleep(&pause, nullptr);
}

double MonotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool OutputBroken() { return std::ferror(stdout) != 0; }

bool OutputEndsLine() { return output_ends_line; }

void FlushOutput() {
    WatchOutput([] { return std::fflush(stdout) == 0; });
}

Status OutputWritten() {
    FlushOutput();
    if (std::ferror(stdout) == 0) return {};
    return Error{output_errno != 0 ? output_errno : EIO, "write"};
}

Status DetachOutput() {
    if (saved_output_fd >= 0) return {};  // already detached
    FlushOutput();
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0) return LastError("open");
    saved_output_fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_output_fd < 0) {
        Error error = LastError("fcntl");
        close(null_fd);
        return error;
    }
    int redirected = dup2(null_fd, STDOUT_FILENO);
    Error error = LastError("dup2");
    close(null_fd);
    if (redirected < 0) {
        close(std::exchange(saved_output_fd, -1));
        return error;
    }
    return {};
}

Status SendOutputToErrors() {
    FlushOutput();
    if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return LastError("dup2");
    return {};
}

Status AttachOutput() {
    if (saved_output_fd < 0) return {};  // not detached
    FlushOutput();
    int restored = dup2(saved_output_fd, STDOUT_FILENO);
    Error error = LastError("dup2");
    close(std::exchange(saved_output_fd, -1));
    if (restored < 0) return error;
    return {};
}

bool InputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

void WaitForEnter() {
    std::string line;
    std::getline(std::cin, line);
}

}  // namespace host
