// What the POSIX sources of the host layer share, and no one else includes:
// the error of the last call, retries, paths of any length, and the
// conversion of what stat tells into the layer's looks.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "host/look.h"
#include "host/result.h"

namespace host::posix {

// The failure of the call `call` just made, by its errno.
inline Error LastError(const char* call) { return Error{errno, call}; }

// Retries a system call that was interrupted by a signal.
template <typename Call>
auto RetryOnInterrupt(Call call) {
    auto result = call();
    while (result == -1 && errno == EINTR) result = call();
    return result;
}

// Closes a descriptor without disturbing errno, which tells why the caller failed.
inline void CloseKeepingErrno(int fd) {
    const int saved = errno;
    close(fd);
    errno = saved;
}

// "/proc/self/fd/N": the entry that reaches what the descriptor `fd` holds.
inline std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The name `name` in the folder `directory_fd` (AT_FDCWD: as it is) as a
// path that calls without a descriptor-relative form take.
inline std::string PathAt(int directory_fd, const char* name) {
    if (directory_fd == AT_FDCWD) return name;
    return DescriptorPath(directory_fd) + "/" + name;
}

// Flags of each directory level on the way down a long path: only search
// permission is needed, as for a path resolved in one call, and no level
// may be a link.
inline constexpr int kLevelFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens `path` as openat(at_fd, path, flags) does, for a path of any length
// (path_posix.cpp). Returns -1 with errno set on failure; every call it
// makes is an openat.
int OpenAnyLength(int at_fd, const char* path, int flags);

// Runs `look(directory_fd, name)` on the last component of `path` without
// following it: from the current directory when the path fits one call,
// else from its directory, reached as OpenAnyLength reaches one, so that a
// name below PATH_MAX's reach is looked at as it is opened. Returns what
// `look` returns, or -1 with errno set and `reached` false when the
// directory cannot be reached (the failed call was then an openat).
template <typename Look>
auto AtLastComponent(const std::string& path, bool& reached, Look look) -> decltype(look(0, "")) {
    reached = true;
    if (path.size() < PATH_MAX) return look(AT_FDCWD, path.c_str());
    const std::size_t slash = path.find_last_of('/', path.size() - 2);
    if (slash == std::string::npos) return look(AT_FDCWD, path.c_str());
    const std::string directory = path.substr(0, slash + 1);
    const std::string name = path.substr(slash + 1);
    const int directory_fd =
        OpenAnyLength(AT_FDCWD, directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory_fd < 0) {
        reached = false;
        return -1;
    }
    const auto looked = look(directory_fd, name.c_str());
    CloseKeepingErrno(directory_fd);
    return looked;
}

// What a stat look tells, in the layer's terms (look_posix.cpp).
EntryKind KindOf(mode_t mode);
FileTime ModificationTime(const struct stat& info);
FileTime ChangeTime(const struct stat& info);
FileIdentity IdentityOf(const struct stat& info);
LinkInfo LinkInfoOf(const struct stat& info);
FileInfo FileInfoOf(const struct stat& info);
PathInfo PathInfoOf(const struct stat& info);
// Both times of a file set to one modification time, for futimens and utimensat.
void TimesOf(FileTime mtime, struct timespec (&times)[2]);

// Asks `list` (a *listxattr call named `call`) for the names, with more
// room while the list grows between the calls; none where the file system
// keeps none.
template <typename List>
Result<std::vector<std::string>> AttributeNamesBy(const char* call, List list) {
    for (;;) {
        const ssize_t needed = list(nullptr, 0);
        if (needed < 0) {
            if (errno == ENOTSUP) return std::vector<std::string>{};
            return LastError(call);
        }
        std::string names(static_cast<std::size_t>(needed), '\0');
        const ssize_t got = needed == 0 ? 0 : list(names.data(), names.size());
        if (got < 0 && errno == ERANGE) continue;
        if (got < 0) return LastError(call);
        std::vector<std::string> result;
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            const std::size_t end = names.find('\0', at);
            if (end == std::string::npos) break;
            if (end > at) result.push_back(names.substr(at, end - at));
            at = end + 1;
        }
        return result;
    }
}

// Asks `read` (a readlinkat on the caller's name, into a buffer and its
// size) for a link's target, with more room while the target may have been
// cut; a failure is named by `failed_call()`.
template <typename Read, typename FailedCall>
Result<std::string> LinkTargetBy(Read read, FailedCall failed_call) {
    std::string target(PATH_MAX, '\0');
    for (;;) {
        const ssize_t length = read(target.data(), target.size());
        if (length < 0) return LastError(failed_call());
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// The same for one value (a *getxattr call).
template <typename Get>
Result<std::string> AttributeValueBy(const char* call, Get get) {
    for (;;) {
        const ssize_t needed = get(nullptr, 0);
        if (needed < 0) return LastError(call);
        std::string value(static_cast<std::size_t>(needed), '\0');
        const ssize_t got = needed == 0 ? 0 : get(value.data(), value.size());
        if (got < 0 && errno == ERANGE) continue;
        if (got < 0) return LastError(call);
        value.resize(static_cast<std::size_t>(got));
        return value;
    }
}

}  // namespace host::posix
