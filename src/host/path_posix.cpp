// POSIX implementation of the host layer's paths (see path.h).
#include "host/path.h"

#include <sys/xattr.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/posix_internal.h"

namespace host {

namespace posix {

// A path too long for a single call is reached one directory at a time:
// the longest front that one call takes (resolved as usual), then each
// further directory from the one before, none of them a link, then the last
// component with `flags` (a path ending in '/' has no such component: all
// of it is directories). Never holds more than two descriptors.
int OpenAnyLength(int at_fd, const char* path, int flags) {
    // A path shorter than PATH_MAX goes to the kernel in one openat; only longer ones are split
    // below.
    const std::string_view whole(path);
    if (whole.size() < PATH_MAX) return RetryOnInterrupt([&] { return openat(at_fd, path, flags); });
    // The last '/' at index PATH_MAX - 1 or lower ends the longest front that still fits one call.
    // For example, with PATH_MAX 4096 and a slash at index 4090 in a 5000-byte path, the front is
    // bytes 0 to 4089.
    const std::size_t cut = whole.rfind('/', PATH_MAX - 1);
    // No slash in reach, or only a leading one, leaves an empty front or nothing to split at, so
    // the path cannot be reached this way.
    if (cut == std::string_view::npos || cut == 0) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const std::string front(whole.substr(0, cut));
    // The front is resolved as usual, following links. If it fails, level_fd stays -1, the loop is
    // skipped, and openat's errno is returned at the check below.
    int level_fd = RetryOnInterrupt(
        [&] { return openat(at_fd, front.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    std::vector<std::string> parts;
    // Splits the rest at each '/'. Empty pieces from doubled slashes are dropped, and begin
    // passing whole.size() ends the loop.
    for (std::size_t begin = cut + 1; begin < whole.size();) {
        const std::size_t end = std::min(whole.find('/', begin), whole.size());
        if (end > begin) parts.emplace_back(whole.substr(begin, end - begin));
        begin = end + 1;
    }
    // A path that ends in '/' names a directory: its last component is a
    // directory level like the others.
    if (parts.empty()) parts.emplace_back(".");
    // A trailing slash makes the last component a directory level too, so it gets the same
    // no-link, directory-only demand.
    if (whole.back() == '/') flags |= O_DIRECTORY | O_NOFOLLOW;
    // The next level is opened before the previous one is closed, so at most two descriptors are
    // open at once. Stops at the first failure, keeping that openat's errno.
    for (std::size_t i = 0; level_fd >= 0 && i + 1 < parts.size(); ++i) {
        const int next_fd =
            RetryOnInterrupt([&] { return openat(level_fd, parts[i].c_str(), kLevelFlags); });
        CloseKeepingErrno(level_fd);
        level_fd = next_fd;
    }
    if (level_fd < 0) return -1;
    const int fd = RetryOnInterrupt([&] { return openat(level_fd, parts.back().c_str(), flags); });
    CloseKeepingErrno(level_fd);
    return fd;
}

}  // namespace posix

using posix::AtLastComponent;
using posix::LastError;

namespace {

// Copies the text and swaps every `from` for `to`. Any other byte is unchanged.
std::string Replace(std::string_view text, char from, char to) {
    std::string result(text);
    std::replace(result.begin(), result.end(), from, to);
    return result;
}

}  // namespace

std::string ToHostPath(std::string_view program_path) { return Replace(program_path, '\\', '/'); }

std::string FromHostPath(std::string_view host_path) { return Replace(host_path, '/', '\\'); }

// readlink does not NUL-terminate. A length equal to the buffer may mean the name was cut, so that
// case falls back to argv0, or "" when argv0 is null.
std::string OwnExecutablePath(const char* argv0) {
    std::string buffer(4096, '\0');
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length > 0 && static_cast<std::size_t>(length) < buffer.size()) {
        buffer.resize(static_cast<std::size_t>(length));
        return FromHostPath(buffer);
    }
    return FromHostPath(argv0 != nullptr ? argv0 : "");
}

Status ChangeDirectory(const std::string& path) {
    if (chdir(ToHostPath(path).c_str()) != 0) return LastError("chdir");
    return {};
}

Result<std::string> CurrentDirectory() {
    std::string buffer(4096, '\0');
    // getcwd fails with ERANGE while the buffer is too small, and the buffer is doubled each time:
    // 4096, 8192, and so on.
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return LastError("getcwd");
        buffer.resize(buffer.size() * 2);
    }
    // getcwd wrote a NUL-terminated name into a larger buffer, so the buffer is cut at that NUL.
    buffer.resize(std::strlen(buffer.c_str()));
    return FromHostPath(buffer);
}

Status CreateDirectory(const std::string& path) {
    return CreateDirectory(HostPath{ToHostPath(path)});
}

Status CreateDirectory(const HostPath& path) {
    if (mkdir(path.text.c_str(), 0777) != 0) return LastError("mkdir");
    return {};
}

Status RemoveFile(const std::string& path) {
    if (unlink(ToHostPath(path).c_str()) != 0) return LastError("unlink");
    return {};
}

Result<std::string> ResolvedPath(const std::string& path) {
    // realpath with a null buffer allocates the result with malloc, so it is freed once it has
    // been copied.
    char* resolved = realpath(ToHostPath(path).c_str(), nullptr);
    if (resolved == nullptr) return LastError("realpath");
    std::string result = FromHostPath(resolved);
    std::free(resolved);
    return result;
}

Result<FileIdentity> IdentityOf(const std::string& path) {
    return IdentityOf(HostPath{ToHostPath(path)});
}

Result<FileIdentity> IdentityOf(const HostPath& path) {
    struct stat info {};
    // stat follows links, so the identity is that of the final target.
    if (stat(path.text.c_str(), &info) != 0) return LastError("stat");
    return posix::IdentityOf(info);
}

Result<PathInfo> Examine(const std::string& path) {
    const std::string host_path = ToHostPath(path);
    struct stat info {};
    // lstat looks at a link itself. A missing path gives an empty PathInfo, not an error.
    if (lstat(host_path.c_str(), &info) != 0) {
        if (errno == ENOENT) return PathInfo{};
        return LastError("lstat");
    }
    PathInfo result = posix::PathInfoOf(info);
    // For a link, kind describes its target. A dangling link, or any failed stat, makes it Other.
    if (result.is_link) {
        result.kind =
            stat(host_path.c_str(), &info) == 0 ? posix::KindOf(info.st_mode) : EntryKind::Other;
    }
    return result;
}

Result<LinkInfo> ExamineName(const HostPath& path) {
    struct stat info {};
    bool reached = true;
    const int looked = AtLastComponent(path.text, reached, [&](int directory_fd, const char* name) {
        return fstatat(directory_fd, name, &info, AT_SYMLINK_NOFOLLOW);
    });
    // reached tells whether the failing call was the directory's openat or the fstatat itself.
    if (looked != 0) return LastError(reached ? "fstatat" : "openat");
    return posix::LinkInfoOf(info);
}

Result<std::string> ReadLink(const HostPath& path) {
    bool reached = true;
    // The failure name is chosen only after the read has failed, so it reflects reached as the
    // last attempt left it.
    return posix::LinkTargetBy(
        [&](char* buffer, std::size_t size) {
            return AtLastComponent(path.text, reached, [&](int directory_fd, const char* name) {
                return readlinkat(directory_fd, name, buffer, size);
            });
        },
        [&] { return reached ? "readlinkat" : "openat"; });
}

Result<std::vector<std::string>> AttributeNames(const HostPath& path) {
    Result<std::vector<std::string>> names = std::vector<std::string>{};
    bool reached = true;
    // The look always returns 0, and the outcome travels in names, so the return value of
    // AtLastComponent is not needed.
    AtLastComponent(path.text, reached, [&](int directory_fd, const char* name) {
        // llistxattr has no descriptor-relative form. The name is reached through
        // /proc/self/fd/N/name instead, and the l-variant keeps a final link from being followed.
        const std::string at = posix::PathAt(directory_fd, name);
        names = posix::AttributeNamesBy("llistxattr", [&](char* list, std::size_t size) {
            return llistxattr(at.c_str(), list, size);
        });
        return 0;
    });
    // When the directory could not be opened, names still holds its empty start value, so the
    // openat error is returned instead.
    if (!reached) return LastError("openat");
    return names;
}

Result<std::string> AttributeValue(const HostPath& path, const std::string& attribute) {
    Result<std::string> value = std::string();
    bool reached = true;
    AtLastComponent(path.text, reached, [&](int directory_fd, const char* name) {
        const std::string at = posix::PathAt(directory_fd, name);
        // Same path as AttributeNames, with lgetxattr growing the buffer for one value.
        value = posix::AttributeValueBy("lgetxattr", [&](char* buffer, std::size_t size) {
            return lgetxattr(at.c_str(), attribute.c_str(), buffer, size);
        });
        return 0;
    });
    if (!reached) return LastError("openat");
    return value;
}

}  // namespace host
