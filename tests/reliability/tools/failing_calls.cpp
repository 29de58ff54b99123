// A library preloaded into the program (LD_PRELOAD) that makes one of its
// file system calls fail, as a failing disk, a full one or a starved system
// would: the Nth call, counted over every function below together, returns
// the failure with the chosen errno instead of being made.
//
//   VARKEL_FAIL_CALL=N      the call that fails (1 is the first); unset or 0:
//                           none fails, the calls are only counted
//   VARKEL_FAIL_ERRNO=NAME  EIO (the default), ENOSPC, EMFILE, ENOMEM, EACCES,
//                           or a number
//   VARKEL_FAIL_LOG=FILE    lines appended: "fail N CALL WHAT ERRNO" when
//                           call N is made to fail, "calls N threads M" when
//                           the run ends (N calls counted, M of them on a
//                           thread other than the main one)
//
// Only the program's own process is touched: the constructor takes these
// variables and LD_PRELOAD out of the environment, so the compression tool
// and anything else it starts never load the library, and a child forked
// before an exec counts and fails nothing. Calls on standard output and
// standard error (descriptors 1 and 2) are never counted: the program's
// report of the failure must get through.
//
// The functions are those the program imports from the C library (nm -D
// varkel): glibc 2.36 makes stat, lstat and fstat functions of their own,
// readdir stands for the getdents64 call beneath it, and openat2, which has
// no glibc function, is reached through syscall, whose other numbers pass
// through untouched. Test code: it calls the C library directly.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct ErrnoName {
    int number;
    const char* name;
};
constexpr ErrnoName kErrnoNames[] = {
    {EIO, "EIO"}, {ENOSPC, "ENOSPC"}, {EMFILE, "EMFILE"}, {ENOMEM, "ENOMEM"}, {EACCES, "EACCES"},
};

// Set once by the constructor, before the program's first instruction.
bool active = false;
long fail_at = 0;
int fail_errno = EIO;
char log_path[4096];
pid_t own_pid = 0;

std::atomic<long> calls{0};
std::atomic<long> other_thread_calls{0};
std::atomic<bool> summarised{false};

template <typename Function>
Function* Real(const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

const char* NameOf(int number) {
    for (const ErrnoName& known : kErrnoNames) {
        if (known.number == number) return known.name;
    }
    return "errno";
}

// Appends one line to the log, through the C library's own functions so
// that the library's writing is neither counted nor failed.
void Log(const char* line) {
    if (log_path[0] == '\0') return;
    static auto* real_open = Real<int(const char*, int, ...)>("open");
    static auto* real_write = Real<ssize_t(int, const void*, size_t)>("write");
    static auto* real_close = Real<int(int)>("close");
    const int fd = real_open(log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    (void)!real_write(fd, line, std::strlen(line));
    real_close(fd);
}

// Counts one call; true when it is the one to fail, with errno set.
// `fd` is the descriptor the call works on, -1 for none; `what` names the
// path or descriptor for the log.
bool Fails(const char* call, int fd, const char* what = nullptr) {
    if (!active || fd == STDOUT_FILENO || fd == STDERR_FILENO) return false;
    const long number = ++calls;
    if (gettid() != own_pid) ++other_thread_calls;
    if (number != fail_at) return false;
    char described[64];
    if (what == nullptr) std::snprintf(described, sizeof described, "fd=%d", fd);
    char line[4400];
    std::snprintf(line, sizeof line, "fail %ld %s %s %s\n", number, call,
                  what != nullptr ? what : described, NameOf(fail_errno));
    Log(line);
    errno = fail_errno;
    return true;
}

void Summarise() {
    if (!active || summarised.exchange(true)) return;
    char line[96];
    std::snprintf(line, sizeof line, "calls %ld threads %ld\n", calls.load(),
                  other_thread_calls.load());
    Log(line);
}

__attribute__((constructor)) void TakeSettings() {
    const char* at = std::getenv("VARKEL_FAIL_CALL");
    const char* chosen = std::getenv("VARKEL_FAIL_ERRNO");
    const char* log = std::getenv("VARKEL_FAIL_LOG");
    if (log != nullptr) std::snprintf(log_path, sizeof log_path, "%s", log);
    if (at != nullptr) fail_at = std::strtol(at, nullptr, 10);
    if (chosen != nullptr) {
        fail_errno = std::atoi(chosen);
        for (const ErrnoName& known : kErrnoNames) {
            if (std::strcmp(chosen, known.name) == 0) fail_errno = known.number;
        }
        if (fail_errno <= 0) fail_errno = EIO;
    }
    for (const char* name : {"VARKEL_FAIL_CALL", "VARKEL_FAIL_ERRNO", "VARKEL_FAIL_LOG", "LD_PRELOAD"}) {
        unsetenv(name);
    }
    own_pid = getpid();
    // A forked child (before its exec) is not the program: it counts nothing.
    pthread_atfork(nullptr, nullptr, [] { active = false; });
    active = at != nullptr || log != nullptr;
}

__attribute__((destructor)) void SummariseAtExit() { Summarise(); }

mode_t ModeArgument(int flags, va_list arguments) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

}  // namespace

// Each function: count, fail when it is the chosen call, else call the C
// library's own.
#define REAL(name) static auto* real = Real<decltype(::name)>(#name)

extern "C" {

[[noreturn]] void _exit(int status) {
    Summarise();
    REAL(_exit);
    real(status);
    __builtin_unreachable();
}

ssize_t read(int fd, void* buffer, size_t size) {
    REAL(read);
    return Fails("read", fd) ? -1 : real(fd, buffer, size);
}
ssize_t write(int fd, const void* buffer, size_t size) {
    REAL(write);
    return Fails("write", fd) ? -1 : real(fd, buffer, size);
}
ssize_t pread(int fd, void* buffer, size_t size, off_t at) {
    REAL(pread);
    return Fails("pread", fd) ? -1 : real(fd, buffer, size, at);
}
ssize_t pwrite(int fd, const void* buffer, size_t size, off_t at) {
    REAL(pwrite);
    return Fails("pwrite", fd) ? -1 : real(fd, buffer, size, at);
}
ssize_t copy_file_range(int in, off64_t* in_at, int out, off64_t* out_at, size_t size,
                        unsigned int flags) {
    REAL(copy_file_range);
    return Fails("copy_file_range", out) ? -1 : real(in, in_at, out, out_at, size, flags);
}
int open(const char* path, int flags, ...) {
    REAL(open);
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    return Fails("open", -1, path) ? -1 : real(path, flags, mode);
}
int openat(int at, const char* path, int flags, ...) {
    REAL(openat);
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    return Fails("openat", -1, path) ? -1 : real(at, path, flags, mode);
}
// openat2 has no function in glibc 2.36: the program reaches it through
// syscall. Every other number passes through uncounted.
long syscall(long number, ...) noexcept {
    REAL(syscall);
    va_list arguments;
    va_start(arguments, number);
    long argument[6];
    for (long& each : argument) each = va_arg(arguments, long);
    va_end(arguments);
    if (number == SYS_openat2 && Fails("openat2", -1, reinterpret_cast<const char*>(argument[1]))) {
        return -1;
    }
    return real(number, argument[0], argument[1], argument[2], argument[3], argument[4],
                argument[5]);
}
int mkdir(const char* path, mode_t mode) noexcept {
    REAL(mkdir);
    return Fails("mkdir", -1, path) ? -1 : real(path, mode);
}
int mkdirat(int at, const char* path, mode_t mode) noexcept {
    REAL(mkdirat);
    return Fails("mkdirat", -1, path) ? -1 : real(at, path, mode);
}
int mknodat(int at, const char* path, mode_t mode, dev_t device) noexcept {
    REAL(mknodat);
    return Fails("mknodat", -1, path) ? -1 : real(at, path, mode, device);
}
int symlinkat(const char* target, int at, const char* path) noexcept {
    REAL(symlinkat);
    return Fails("symlinkat", -1, path) ? -1 : real(target, at, path);
}
int linkat(int from_at, const char* from, int to_at, const char* to, int flags) noexcept {
    REAL(linkat);
    return Fails("linkat", -1, to) ? -1 : real(from_at, from, to_at, to, flags);
}
int renameat(int from_at, const char* from, int to_at, const char* to) noexcept {
    REAL(renameat);
    return Fails("renameat", -1, to) ? -1 : real(from_at, from, to_at, to);
}
int renameat2(int from_at, const char* from, int to_at, const char* to, unsigned flags) noexcept {
    REAL(renameat2);
    return Fails("renameat2", -1, to) ? -1 : real(from_at, from, to_at, to, flags);
}
int unlink(const char* path) noexcept {
    REAL(unlink);
    return Fails("unlink", -1, path) ? -1 : real(path);
}
int unlinkat(int at, const char* path, int flags) noexcept {
    REAL(unlinkat);
    return Fails("unlinkat", -1, path) ? -1 : real(at, path, flags);
}
int stat(const char* path, struct stat* look) noexcept {
    REAL(stat);
    return Fails("stat", -1, path) ? -1 : real(path, look);
}
int lstat(const char* path, struct stat* look) noexcept {
    REAL(lstat);
    return Fails("lstat", -1, path) ? -1 : real(path, look);
}
int fstat(int fd, struct stat* look) noexcept {
    REAL(fstat);
    return Fails("fstat", fd) ? -1 : real(fd, look);
}
int fstatat(int at, const char* path, struct stat* look, int flags) noexcept {
    REAL(fstatat);
    return Fails("fstatat", -1, path) ? -1 : real(at, path, look, flags);
}
int fstatat64(int at, const char* path, struct stat64* look, int flags) noexcept {
    REAL(fstatat64);
    return Fails("fstatat64", -1, path) ? -1 : real(at, path, look, flags);
}
int statx(int at, const char* path, int flags, unsigned mask, struct statx* look) noexcept {
    REAL(statx);
    return Fails("statx", -1, path) ? -1 : real(at, path, flags, mask, look);
}
// A directory's names come from getdents64 beneath readdir: a failed read
// of the directory is readdir's null with errno set.
struct dirent* readdir(DIR* directory) {
    REAL(readdir);
    return Fails("readdir", -1, "(directory)") ? nullptr : real(directory);
}
int ftruncate(int fd, off_t size) noexcept {
    REAL(ftruncate);
    return Fails("ftruncate", fd) ? -1 : real(fd, size);
}
int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) noexcept {
    REAL(fsetxattr);
    return Fails("fsetxattr", fd, name) ? -1 : real(fd, name, value, size, flags);
}
int lsetxattr(const char* path, const char* name, const void* value, size_t size,
              int flags) noexcept {
    REAL(lsetxattr);
    return Fails("lsetxattr", -1, path) ? -1 : real(path, name, value, size, flags);
}
int fchmod(int fd, mode_t mode) noexcept {
    REAL(fchmod);
    return Fails("fchmod", fd) ? -1 : real(fd, mode);
}
int fchown(int fd, uid_t owner, gid_t group) noexcept {
    REAL(fchown);
    return Fails("fchown", fd) ? -1 : real(fd, owner, group);
}
int fchownat(int at, const char* path, uid_t owner, gid_t group, int flags) noexcept {
    REAL(fchownat);
    return Fails("fchownat", -1, path) ? -1 : real(at, path, owner, group, flags);
}
int utimensat(int at, const char* path, const struct timespec times[2], int flags) noexcept {
    REAL(utimensat);
    return Fails("utimensat", -1, path) ? -1 : real(at, path, times, flags);
}
int futimens(int fd, const struct timespec times[2]) noexcept {
    REAL(futimens);
    return Fails("futimens", fd) ? -1 : real(fd, times);
}
int close(int fd) {
    REAL(close);
    if (Fails("close", fd)) {
        // As Linux does when close fails: the descriptor is gone all the same.
        const int failure = errno;
        real(fd);
        errno = failure;
        return -1;
    }
    return real(fd);
}

// On x86_64 the 64-bit forms are the same functions under a second name.
int open64(const char*, int, ...) __attribute__((alias("open")));
int openat64(int, const char*, int, ...) __attribute__((alias("openat")));
ssize_t pread64(int, void*, size_t, off_t) __attribute__((alias("pread")));
ssize_t pwrite64(int, const void*, size_t, off_t) __attribute__((alias("pwrite")));

}  // extern "C"
