// POSIX implementation of the host layer (see host.h for the contract).
#include "host/host.h"

#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <linux/openat2.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <utility>

extern char** environ;

namespace host {
namespace {

Error LastError(const char* call) { return Error{errno, call}; }

std::string Replace(std::string_view text, char from, char to) {
    std::string result(text);
    std::replace(result.begin(), result.end(), from, to);
    return result;
}

// Retries a system call that was interrupted by a signal.
template <typename Call>
auto RetryOnInterrupt(Call call) {
    auto result = call();
    while (result == -1 && errno == EINTR) result = call();
    return result;
}

EntryKind KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return EntryKind::Directory;
    if (S_ISREG(mode)) return EntryKind::RegularFile;
    return EntryKind::Other;
}

// Whether a link that cannot be followed leads nowhere (broken, a loop, a
// file where a directory should be), rather than somewhere not to be seen.
bool LeadsNowhere(int code) { return code == ENOENT || code == ENOTDIR || code == ELOOP; }

// Classifies one entry of an open directory without following a link into a
// directory: only links to regular files count as the file they point to.
DirEntry DescribeEntry(int directory_fd, std::string name) {
    DirEntry entry{std::move(name), EntryKind::Other, 0, std::nullopt};
    struct stat info {};
    if (fstatat(directory_fd, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        entry.error = LastError("fstatat");
        return entry;
    }
    entry.is_link = S_ISLNK(info.st_mode);
    if (entry.is_link) {
        if (fstatat(directory_fd, entry.name.c_str(), &info, 0) != 0) {
            if (!LeadsNowhere(errno)) entry.error = LastError("fstatat");
            return entry;
        }
        if (!S_ISREG(info.st_mode)) return entry;
    }
    entry.kind = KindOf(info.st_mode);
    entry.device = static_cast<std::uint64_t>(info.st_dev);
    if (entry.kind == EntryKind::RegularFile) entry.size = info.st_size;
    return entry;
}

// Closes a descriptor without disturbing errno, which tells why the caller failed.
void CloseKeepingErrno(int fd) {
    const int saved = errno;
    close(fd);
    errno = saved;
}

// Flags of each directory level on the way down a long path: only search
// permission is needed, as for a path resolved in one call, and no level
// may be a link.
constexpr int kLevelFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens `path` as openat(at_fd, path, flags) does, for a path of any length.
// One too long for a single call is reached one directory at a time: the
// longest front that one call takes (resolved as usual), then each further
// directory from the one before, none of them a link, then the last
// component with `flags` (a path ending in '/' has no such component: all
// of it is directories). Never holds more than two descriptors. Returns -1
// with errno set on failure.
int OpenAnyLength(int at_fd, const char* path, int flags) {
    const std::string_view whole(path);
    if (whole.size() < PATH_MAX) return RetryOnInterrupt([&] { return openat(at_fd, path, flags); });
    const std::size_t cut = whole.rfind('/', PATH_MAX - 1);
    if (cut == std::string_view::npos || cut == 0) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const std::string front(whole.substr(0, cut));
    int level_fd = RetryOnInterrupt(
        [&] { return openat(at_fd, front.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    std::vector<std::string> parts;
    for (std::size_t begin = cut + 1; begin < whole.size();) {
        const std::size_t end = std::min(whole.find('/', begin), whole.size());
        if (end > begin) parts.emplace_back(whole.substr(begin, end - begin));
        begin = end + 1;
    }
    // A path that ends in '/' names a directory: its last component is a
    // directory level like the others.
    if (parts.empty()) parts.emplace_back(".");
    if (whole.back() == '/') flags |= O_DIRECTORY | O_NOFOLLOW;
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

// The standard output as it was before SILENT, kept to bring it back.
int saved_output_fd = -1;

}  // namespace

std::string Error::Text() const {
    const std::string message = finding != nullptr ? finding : std::strerror(code);
    return *call == '\0' ? message : std::string(call) + ": " + message;
}

// ---- Paths -----------------------------------------------------------------

std::string ToHostPath(std::string_view program_path) { return Replace(program_path, '\\', '/'); }

std::string FromHostPath(std::string_view host_path) { return Replace(host_path, '/', '\\'); }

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

// ---- Users and groups ------------------------------------------------------

namespace {

// Runs a reentrant database look-up (getpwuid_r and its kin) with a buffer
// that grows until the entry fits; what `take` makes of the entry found,
// or ENOENT when there is none.
template <typename Entry, typename Value, typename LookUp, typename Take>
Result<Value> LookUpEntry(const char* call, LookUp look_up, Take take) {
    std::vector<char> buffer(1024);
    for (;;) {
        Entry entry {};
        Entry* found = nullptr;
        const int failed = look_up(&entry, buffer.data(), buffer.size(), &found);
        if (failed == ERANGE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (failed != 0) return Error{failed, call};
        if (found == nullptr) return Error{ENOENT, call};
        return take(*found);
    }
}

}  // namespace

Result<std::string> UserName(std::uint32_t id) {
    return LookUpEntry<passwd, std::string>(
        "getpwuid_r",
        [&](passwd* entry, char* buffer, std::size_t size, passwd** found) {
            return getpwuid_r(id, entry, buffer, size, found);
        },
        [](const passwd& entry) { return std::string(entry.pw_name); });
}

Result<std::string> GroupName(std::uint32_t id) {
    return LookUpEntry<group, std::string>(
        "getgrgid_r",
        [&](group* entry, char* buffer, std::size_t size, group** found) {
            return getgrgid_r(id, entry, buffer, size, found);
        },
        [](const group& entry) { return std::string(entry.gr_name); });
}

Result<std::uint32_t> UserId(const std::string& name) {
    return LookUpEntry<passwd, std::uint32_t>(
        "getpwnam_r",
        [&](passwd* entry, char* buffer, std::size_t size, passwd** found) {
            return getpwnam_r(name.c_str(), entry, buffer, size, found);
        },
        [](const passwd& entry) { return static_cast<std::uint32_t>(entry.pw_uid); });
}

Result<std::uint32_t> GroupId(const std::string& name) {
    return LookUpEntry<group, std::uint32_t>(
        "getgrnam_r",
        [&](group* entry, char* buffer, std::size_t size, group** found) {
            return getgrnam_r(name.c_str(), entry, buffer, size, found);
        },
        [](const group& entry) { return static_cast<std::uint32_t>(entry.gr_gid); });
}

std::uint32_t EffectiveUserId() { return geteuid(); }

Result<std::string> CurrentDirectory() {
    std::string buffer(4096, '\0');
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return LastError("getcwd");
        buffer.resize(buffer.size() * 2);
    }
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

Result<FileIdentity> IdentityOf(const std::string& path) {
    return IdentityOf(HostPath{ToHostPath(path)});
}

Result<FileIdentity> IdentityOf(const HostPath& path) {
    struct stat info {};
    if (stat(path.text.c_str(), &info) != 0) return LastError("stat");
    return FileIdentity{info.st_dev, info.st_ino};
}

Result<PathInfo> Examine(const std::string& path) {
    const std::string host_path = ToHostPath(path);
    struct stat info {};
    if (lstat(host_path.c_str(), &info) != 0) {
        if (errno == ENOENT) return PathInfo{};
        return LastError("lstat");
    }
    PathInfo result{true, S_ISLNK(info.st_mode), KindOf(info.st_mode)};
    if (result.is_link) {
        result.kind = stat(host_path.c_str(), &info) == 0 ? KindOf(info.st_mode) : EntryKind::Other;
    }
    return result;
}

namespace {

FileTime ModificationTime(const struct stat& info) {
    return FileTime{static_cast<std::int64_t>(info.st_mtim.tv_sec),
                    static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
}

// Both times of a file set to one modification time, for futimens and utimensat.
void TimesOf(FileTime mtime, struct timespec (&times)[2]) {
    times[0].tv_sec = static_cast<time_t>(mtime.seconds);
    times[0].tv_nsec = static_cast<long>(mtime.nanoseconds);
    times[1] = times[0];
}

SpecialKind SpecialKindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return SpecialKind::Fifo;
    if (S_ISCHR(mode)) return SpecialKind::CharacterDevice;
    if (S_ISBLK(mode)) return SpecialKind::BlockDevice;
    if (S_ISSOCK(mode)) return SpecialKind::Socket;
    return SpecialKind::None;
}

LinkInfo LinkInfoOf(const struct stat& info) {
    LinkInfo look{S_ISLNK(info.st_mode), KindOf(info.st_mode),
                  static_cast<std::uint32_t>(info.st_mode & 07777), ModificationTime(info),
                  info.st_uid, info.st_gid};
    look.special = SpecialKindOf(info.st_mode);
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
        look.device_major = major(info.st_rdev);
        look.device_minor = minor(info.st_rdev);
    }
    return look;
}

}  // namespace

// Runs `look(directory_fd, name)` on the last component of `path` without
// following it: from the current directory when the path fits one call,
// else from its directory, reached as OpenAnyLength reaches one, so that a
// name below PATH_MAX's reach is looked at as it is opened. Returns what
// `look` returns, or -1 with errno set when the directory cannot be reached.
template <typename Look>
auto AtLastComponent(const std::string& path, Look look) -> decltype(look(0, "")) {
    if (path.size() < PATH_MAX) return look(AT_FDCWD, path.c_str());
    const std::size_t slash = path.find_last_of('/', path.size() - 2);
    if (slash == std::string::npos) return look(AT_FDCWD, path.c_str());
    const std::string directory = path.substr(0, slash + 1);
    const std::string name = path.substr(slash + 1);
    const int directory_fd =
        OpenAnyLength(AT_FDCWD, directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory_fd < 0) return -1;
    const auto looked = look(directory_fd, name.c_str());
    CloseKeepingErrno(directory_fd);
    return looked;
}

Result<LinkInfo> ExamineName(const HostPath& path) {
    struct stat info {};
    const int looked = AtLastComponent(path.text, [&](int directory_fd, const char* name) {
        return fstatat(directory_fd, name, &info, AT_SYMLINK_NOFOLLOW);
    });
    if (looked != 0) return LastError("lstat");
    return LinkInfoOf(info);
}

Result<std::string> ReadLink(const HostPath& path) {
    std::string target(PATH_MAX, '\0');
    for (;;) {
        const ssize_t length = AtLastComponent(path.text, [&](int directory_fd, const char* name) {
            return readlinkat(directory_fd, name, target.data(), target.size());
        });
        if (length < 0) return LastError("readlink");
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);  // it may have been cut: try with more room
    }
}

// ---- Extended attributes ---------------------------------------------------

namespace {

// Asks `list` (a *listxattr call) for the names, with more room while the
// list grows between the calls.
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

// The name `name` in the folder `directory_fd` (AT_FDCWD: as it is) as a
// path the l*xattr calls take.
std::string PathAt(int directory_fd, const char* name) {
    if (directory_fd == AT_FDCWD) return name;
    return "/proc/self/fd/" + std::to_string(directory_fd) + "/" + name;
}

}  // namespace

Result<std::vector<std::string>> AttributeNames(const HostPath& path) {
    Result<std::vector<std::string>> names = std::vector<std::string>{};
    const int reached = AtLastComponent(path.text, [&](int directory_fd, const char* name) {
        const std::string at = PathAt(directory_fd, name);
        names = AttributeNamesBy("llistxattr", [&](char* list, std::size_t size) {
            return llistxattr(at.c_str(), list, size);
        });
        return 0;
    });
    if (reached != 0) return LastError("openat");
    return names;
}

Result<std::string> AttributeValue(const HostPath& path, const std::string& attribute) {
    Result<std::string> value = std::string();
    const int reached = AtLastComponent(path.text, [&](int directory_fd, const char* name) {
        const std::string at = PathAt(directory_fd, name);
        value = AttributeValueBy("lgetxattr", [&](char* buffer, std::size_t size) {
            return lgetxattr(at.c_str(), attribute.c_str(), buffer, size);
        });
        return 0;
    });
    if (reached != 0) return LastError("openat");
    return value;
}

std::uint32_t EffectiveUser() { return static_cast<std::uint32_t>(geteuid()); }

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

Result<std::string> ResolvedPath(const std::string& path) {
    char* resolved = realpath(ToHostPath(path).c_str(), nullptr);
    if (resolved == nullptr) return LastError("realpath");
    std::string result = FromHostPath(resolved);
    std::free(resolved);
    return result;
}

// ---- Directory listing -----------------------------------------------------

DirectoryReader::DirectoryReader(DirectoryReader&& other) noexcept
    : stream_(std::exchange(other.stream_, nullptr)), fd_(std::exchange(other.fd_, -1)) {}

DirectoryReader& DirectoryReader::operator=(DirectoryReader&& other) noexcept {
    if (this != &other) {
        if (stream_ != nullptr) closedir(static_cast<DIR*>(stream_));
        stream_ = std::exchange(other.stream_, nullptr);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

DirectoryReader::~DirectoryReader() {
    if (stream_ != nullptr) closedir(static_cast<DIR*>(stream_));  // closes fd_ too
}

Result<DirectoryReader> DirectoryReader::Open(const std::string& host_directory) {
    const int directory_fd =
        OpenAnyLength(AT_FDCWD, host_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_fd < 0) return LastError("open");
    DIR* stream = fdopendir(directory_fd);
    if (stream == nullptr) {
        Error error = LastError("fdopendir");
        close(directory_fd);
        return error;
    }
    return DirectoryReader(stream, directory_fd);
}

Result<std::vector<std::string>> DirectoryReader::ReadNames() {
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* record = readdir(static_cast<DIR*>(stream_));
        if (record == nullptr) {
            if (errno == 0) break;
            return LastError("readdir");
        }
        std::string_view name = record->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    return names;
}

DirEntry DirectoryReader::Describe(std::string name) const { return DescribeEntry(fd_, std::move(name)); }

// ---- Files -----------------------------------------------------------------

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      info_at_open_(std::exchange(other.info_at_open_, std::nullopt)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        info_at_open_ = std::exchange(other.info_at_open_, std::nullopt);
    }
    return *this;
}

File::~File() {
    if (fd_ >= 0) close(fd_);
}

Result<File> File::OpenForReading(const std::string& path) {
    return OpenForReadingAt(AT_FDCWD, ToHostPath(path).c_str());
}

Result<File> File::OpenForReading(const HostPath& path) {
    return OpenForReadingAt(AT_FDCWD, path.text.c_str());
}

Result<File> File::OpenForReading(const Folder& directory, const HostPath& path) {
    return OpenForReadingAt(directory.fd_, path.text.c_str());
}

int File::ReleaseDescriptor() {
    info_at_open_.reset();
    return std::exchange(fd_, -1);
}

Result<File> File::OpenForReadingAt(int directory_fd, const char* host_path) {
    // Opening a FIFO that nobody writes to would wait forever; open without
    // waiting, then read as usual (such a FIFO simply reads as empty).
    int fd = OpenAnyLength(directory_fd, host_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return LastError("open");
    File file(fd);
    // Most callers measure what they opened: look at it now, while the
    // descriptor is fresh, and keep the answer.
    auto info = file.Info();
    if (info) file.info_at_open_ = info.value();
    // O_NONBLOCK changes nothing for a regular file; anything else gets
    // blocking reads back. It is the only status flag set above, so clearing
    // every status flag clears just that one.
    if (!info || info.value().kind != EntryKind::RegularFile) {
        if (fcntl(fd, F_SETFL, 0) != 0) return LastError("fcntl");
    }
    return file;
}

Result<File> File::CreateForWriting(const std::string& path) {
    int fd = RetryOnInterrupt([&] {
        return open(ToHostPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    });
    if (fd < 0) return LastError("open");
    return File(fd);
}

Result<std::int64_t> File::Size() const {
    struct stat info {};
    if (fstat(fd_, &info) != 0) return LastError("fstat");
    if (S_ISDIR(info.st_mode)) return Error{0, "fstat", "a directory, not a regular file"};
    // A FIFO, socket or device has no size to pack: its st_size means nothing.
    if (!S_ISREG(info.st_mode)) return Error{0, "fstat", "not a regular file"};
    return static_cast<std::int64_t>(info.st_size);
}

std::string File::PathForChildren() const {
    return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd_);
}

Result<File> File::DuplicateOf(int fd) {
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) return LastError("fcntl");
    return File(copy);
}

Result<File> File::StandardInput() { return DuplicateOf(STDIN_FILENO); }

Result<File> File::StandardOutput() { return DuplicateOf(STDOUT_FILENO); }

Result<std::size_t> File::CopyAhead(File& to, std::size_t count) const {
    const ssize_t copied = RetryOnInterrupt([&] { return tee(fd_, to.fd_, count, 0); });
    if (copied < 0) return LastError("tee");
    return static_cast<std::size_t>(copied);
}

Result<File> File::Reopen() const {
    const std::string own = "/proc/self/fd/" + std::to_string(fd_);
    int fd = RetryOnInterrupt([&] { return open(own.c_str(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0) return LastError("open");
    return File(fd);
}

Status File::Rewind() {
    if (lseek(fd_, 0, SEEK_SET) < 0) return LastError("lseek");
    return {};
}

Result<FileIdentity> File::Identity() const {
    struct stat info {};
    if (fstat(fd_, &info) != 0) return LastError("fstat");
    return FileIdentity{info.st_dev, info.st_ino};
}

Result<FileInfo> File::Info() const {
    if (info_at_open_) return *info_at_open_;
    struct stat info {};
    if (fstat(fd_, &info) != 0) return LastError("fstat");
    FileInfo result;
    result.kind = KindOf(info.st_mode);
    if (result.kind == EntryKind::RegularFile) result.size = static_cast<std::int64_t>(info.st_size);
    result.identity = FileIdentity{info.st_dev, info.st_ino};
    result.mode = static_cast<std::uint32_t>(info.st_mode & 07777);
    result.mtime = ModificationTime(info);
    result.owner = info.st_uid;
    result.group = info.st_gid;
    result.links = info.st_nlink;
    return result;
}

Result<std::size_t> File::Read(char* buffer, std::size_t capacity) {
    ssize_t count = RetryOnInterrupt([&] { return read(fd_, buffer, capacity); });
    if (count < 0) return LastError("read");
    return static_cast<std::size_t>(count);
}

Result<std::size_t> File::ReadFull(char* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        auto chunk = Read(buffer + done, count - done);
        if (!chunk) return chunk.error();
        if (chunk.value() == 0) break;
        done += chunk.value();
    }
    return done;
}

Result<std::size_t> File::Write(const char* data, std::size_t count) {
    ssize_t written = RetryOnInterrupt([&] { return write(fd_, data, count); });
    if (written < 0) return LastError("write");
    return static_cast<std::size_t>(written);
}

Status File::WriteAll(const char* data, std::size_t count) {
    while (count > 0) {
        ssize_t written = RetryOnInterrupt([&] { return write(fd_, data, count); });
        if (written < 0) return LastError("write");
        data += written;
        count -= static_cast<std::size_t>(written);
    }
    return {};
}

Result<std::size_t> File::ReadAt(char* buffer, std::size_t capacity, std::int64_t offset) {
    const ssize_t count =
        RetryOnInterrupt([&] { return pread(fd_, buffer, capacity, static_cast<off_t>(offset)); });
    if (count < 0) return LastError("pread");
    return static_cast<std::size_t>(count);
}

Result<std::size_t> File::WriteAt(const char* data, std::size_t count, std::int64_t offset) {
    const ssize_t written =
        RetryOnInterrupt([&] { return pwrite(fd_, data, count, static_cast<off_t>(offset)); });
    if (written < 0) return LastError("pwrite");
    return static_cast<std::size_t>(written);
}

Result<std::size_t> File::CopyInKernelFrom(File& source, std::size_t count) {
    const ssize_t moved = RetryOnInterrupt(
        [&] { return copy_file_range(source.fd_, nullptr, fd_, nullptr, count, 0); });
    if (moved < 0) return LastError("copy_file_range");
    return static_cast<std::size_t>(moved);
}

Status File::Skip(std::int64_t count) {
    if (lseek(fd_, static_cast<off_t>(count), SEEK_CUR) < 0) return LastError("lseek");
    return {};
}

Result<std::int64_t> File::Position() const {
    const off_t position = lseek(fd_, 0, SEEK_CUR);
    if (position < 0) return LastError("lseek");
    return static_cast<std::int64_t>(position);
}

Result<bool> File::AppendsAtEnd() const {
    const int flags = fcntl(fd_, F_GETFL);
    if (flags < 0) return LastError("fcntl");
    return (flags & O_APPEND) != 0;
}

Status File::Truncate(std::int64_t size) {
    if (RetryOnInterrupt([&] { return ftruncate(fd_, static_cast<off_t>(size)); }) != 0) {
        return LastError("ftruncate");
    }
    return {};
}

Status File::SetMode(std::uint32_t mode) {
    if (fchmod(fd_, static_cast<mode_t>(mode)) != 0) return LastError("fchmod");
    return {};
}

Result<std::vector<std::string>> File::AttributeNames() const {
    return AttributeNamesBy("flistxattr", [&](char* list, std::size_t size) {
        return flistxattr(fd_, list, size);
    });
}

Result<std::string> File::AttributeValue(const std::string& name) const {
    return AttributeValueBy("fgetxattr", [&](char* buffer, std::size_t size) {
        return fgetxattr(fd_, name.c_str(), buffer, size);
    });
}

Status File::SetAttribute(const std::string& name, std::string_view value) {
    if (fsetxattr(fd_, name.c_str(), value.data(), value.size(), 0) != 0) {
        return LastError("fsetxattr");
    }
    return {};
}

Status File::SetOwner(std::uint32_t owner, std::uint32_t group) {
    if (fchown(fd_, owner, group) != 0) return LastError("fchown");
    return {};
}

Status File::SetTimes(FileTime mtime) {
    struct timespec times[2];
    TimesOf(mtime, times);
    if (futimens(fd_, times) != 0) return LastError("futimens");
    return {};
}

Status File::SeekTo(std::int64_t offset) {
    if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return LastError("lseek");
    return {};
}

Result<std::int64_t> File::NextData(std::int64_t offset) {
    const off_t found = lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
    if (found < 0) return LastError("lseek");
    return static_cast<std::int64_t>(found);
}

Result<std::int64_t> File::NextHole(std::int64_t offset) {
    const off_t found = lseek(fd_, static_cast<off_t>(offset), SEEK_HOLE);
    if (found < 0) return LastError("lseek");
    return static_cast<std::int64_t>(found);
}

Result<std::int64_t> File::BlockSize() const {
    struct stat info {};
    if (fstat(fd_, &info) != 0) return LastError("fstat");
    return static_cast<std::int64_t>(info.st_blksize);
}

Status File::Close() {
    info_at_open_.reset();
    int fd = std::exchange(fd_, -1);
    if (fd >= 0 && close(fd) != 0) return LastError("close");
    return {};
}

// ---- Folder ----------------------------------------------------------------

namespace {

// Six characters of a unique suffix, as mkostemp makes them.
std::string UniqueSuffix() {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::uint64_t state = static_cast<std::uint64_t>(getpid()) * 0x9E3779B97F4A7C15ULL ^
                                 static_cast<std::uint64_t>(
                                     std::chrono::steady_clock::now().time_since_epoch().count());
    std::string suffix(6, 'X');
    for (char& c : suffix) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        c = kLetters[(state >> 33) % (sizeof kLetters - 1)];
    }
    return suffix;
}

constexpr int kUniqueAttempts = 100;

}  // namespace

Folder::Folder(Folder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Folder::~Folder() {
    if (fd_ >= 0) close(fd_);
}

Result<Folder> Folder::Holding(const std::string& path, std::string& name) {
    const std::string host_path = ToHostPath(path);
    const std::size_t slash = host_path.rfind('/');
    name = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : host_path.substr(0, slash);
    int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LastError("open");
    return Folder(fd);
}

Result<Folder> Folder::Open(const std::string& path) {
    int fd = open(ToHostPath(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LastError("open");
    return Folder(fd);
}

Result<Folder> Folder::Open(const HostPath& path) {
    const int fd = OpenAnyLength(AT_FDCWD, path.text.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LastError("open");
    return Folder(fd);
}

std::string Folder::PathTo(const std::string& name) const {
    return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd_) + "/" + name;
}

Result<File> Folder::CreateUnique(const std::string& stem, std::string& name) const {
    // 0666 narrowed by the umask (or the folder's default ACL), as any new
    // file: the archive gets the permissions a plain create would give it.
    for (int attempt = 0; attempt < kUniqueAttempts; ++attempt) {
        std::string candidate = stem + UniqueSuffix();
        int fd = RetryOnInterrupt([&] {
            return openat(fd_, candidate.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        });
        if (fd >= 0) {
            name = std::move(candidate);
            return File(fd);
        }
        if (errno != EEXIST) return LastError("open");
    }
    return Error{EEXIST, "open"};
}

Result<File> Folder::CreateNameless(std::uint32_t mode) const {
    int fd = RetryOnInterrupt([&] {
        return openat(fd_, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, static_cast<mode_t>(mode));
    });
    if (fd < 0) return LastError("open");
    return File(fd);
}

Status Folder::Link(const File& file, const std::string& name) const {
    // AT_EMPTY_PATH would need CAP_DAC_READ_SEARCH; the descriptor's entry
    // in /proc, followed, reaches the nameless file for anyone.
    const std::string own = "/proc/self/fd/" + std::to_string(file.fd_);
    if (linkat(AT_FDCWD, own.c_str(), fd_, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return LastError("linkat");
    }
    return {};
}

Result<File> Folder::OpenForReading(const std::string& name) const {
    int fd = RetryOnInterrupt(
        [&] { return openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return LastError("open");
    return File(fd);
}

Result<PathInfo> Folder::Examine(const std::string& name) const {
    struct stat info {};
    if (fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return PathInfo{};
        return LastError("fstatat");
    }
    PathInfo result{true, S_ISLNK(info.st_mode), KindOf(info.st_mode)};
    if (result.is_link) {
        result.kind = fstatat(fd_, name.c_str(), &info, 0) == 0 ? KindOf(info.st_mode)
                                                                : EntryKind::Other;
    }
    return result;
}

Result<FileIdentity> Folder::IdentityOf(const std::string& name) const {
    struct stat info {};
    if (fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return LastError("fstatat");
    return FileIdentity{info.st_dev, info.st_ino};
}

Result<LinkInfo> Folder::ExamineName(const std::string& name) const {
    struct stat info {};
    if (fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return LastError("fstatat");
    return LinkInfoOf(info);
}

Status Folder::Rename(const std::string& from, const std::string& to) const {
    if (renameat(fd_, from.c_str(), fd_, to.c_str()) != 0) return LastError("rename");
    return {};
}

Status Folder::Remove(const std::string& name) const {
    if (unlinkat(fd_, name.c_str(), 0) != 0) return LastError("unlink");
    return {};
}

Result<Folder> Folder::Duplicate(int lowest_number) const {
    int fd = fcntl(fd_, F_DUPFD_CLOEXEC, lowest_number);
    if (fd < 0) return LastError("fcntl");
    return Folder(fd);
}

Result<Folder> Folder::OpenFolder(const std::string& name) const {
    int fd = RetryOnInterrupt([&] { return openat(fd_, name.c_str(), kLevelFlags); });
    if (fd < 0) return LastError("openat");
    return Folder(fd);
}

namespace {

// openat2 beneath `directory_fd` with no link anywhere on the way; -1 with
// errno set on failure (ENOSYS where the kernel or a sandbox lacks it).
int OpenBeneathInOneCall(int directory_fd, const std::string& relative_path) {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    // EAGAIN: a rename elsewhere raced the lookup; the kernel asks for another try.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const long fd = RetryOnInterrupt([&] {
            return syscall(SYS_openat2, directory_fd, relative_path.c_str(), &how, sizeof how);
        });
        if (fd >= 0 || errno != EAGAIN) return static_cast<int>(fd);
    }
    return -1;
}

// Whether openat2 gave no answer about the path itself, so that walking it
// one component at a time is still worth doing.
bool OneCallUnavailable(int code) {
    return code == ENOSYS || code == EPERM || code == EAGAIN || code == ENAMETOOLONG;
}

}  // namespace

namespace {

// The components of a relative path, "." and empty ones left out.
std::vector<std::string> ComponentsOf(const std::string& relative_path) {
    std::vector<std::string> components;
    for (std::size_t begin = 0; begin < relative_path.size();) {
        const std::size_t end = std::min(relative_path.find('/', begin), relative_path.size());
        std::string component = relative_path.substr(begin, end - begin);
        if (!component.empty() && component != ".") components.push_back(std::move(component));
        begin = end + 1;
    }
    return components;
}

}  // namespace

Result<Folder> Folder::OpenBeneath(const std::string& relative_path) const {
    const std::vector<std::string> components = ComponentsOf(relative_path);
    // Nothing climbs, not even back into this folder: both ways of opening
    // give the same answer.
    if ((!relative_path.empty() && relative_path.front() == '/') ||
        std::find(components.begin(), components.end(), "..") != components.end()) {
        return Error{EXDEV, "openat2"};  // what openat2 itself answers
    }
    const int fd = OpenBeneathInOneCall(fd_, relative_path);
    if (fd >= 0) return Folder(fd);
    if (!OneCallUnavailable(errno)) return LastError("openat2");
    Result<Folder> level = Duplicate();
    for (std::size_t i = 0; level && i < components.size(); ++i) {
        level = level.value().OpenFolder(components[i]);
    }
    return level;
}

Status Folder::MakeFolder(const std::string& name) const {
    if (mkdirat(fd_, name.c_str(), 0777) != 0) return LastError("mkdirat");
    return {};
}

Result<File> Folder::CreateNewFile(const std::string& name, std::uint32_t mode) const {
    int fd = RetryOnInterrupt([&] {
        return openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      static_cast<mode_t>(mode));
    });
    if (fd < 0) return LastError("openat");
    return File(fd);
}

Status Folder::CheckWriteAndSearch() const {
    if (faccessat(fd_, ".", W_OK | X_OK, AT_EACCESS) != 0) return LastError("faccessat");
    return {};
}

Status Folder::MakeCurrent() const {
    if (fchdir(fd_) != 0) return LastError("fchdir");
    return {};
}

// A folder is held by an O_PATH descriptor, which fchmod and futimens do not
// take: its entry in /proc/self/fd leads to the very directory held, without
// needing the right to read it.
bool Folder::Removed() const {
    struct stat info {};
    return fstat(fd_, &info) == 0 && info.st_nlink == 0;
}

Status Folder::SetMode(std::uint32_t mode) const {
    const std::string held = "/proc/self/fd/" + std::to_string(fd_);
    if (chmod(held.c_str(), static_cast<mode_t>(mode)) != 0) return LastError("chmod");
    return {};
}

Status Folder::SetTimes(FileTime mtime) const {
    struct timespec times[2];
    TimesOf(mtime, times);
    const std::string held = "/proc/self/fd/" + std::to_string(fd_);
    if (utimensat(AT_FDCWD, held.c_str(), times, 0) != 0) return LastError("utimensat");
    return {};
}

Status Folder::MakeLink(const std::string& target, const std::string& name) const {
    if (symlinkat(target.c_str(), fd_, name.c_str()) != 0) return LastError("symlinkat");
    return {};
}

Status Folder::SetAttribute(const std::string& attribute, std::string_view value) const {
    const std::string held = "/proc/self/fd/" + std::to_string(fd_);
    if (setxattr(held.c_str(), attribute.c_str(), value.data(), value.size(), 0) != 0) {
        return LastError("setxattr");
    }
    return {};
}

Status Folder::SetAttributeOf(const std::string& name, const std::string& attribute,
                              std::string_view value) const {
    const std::string entry = PathAt(fd_, name.c_str());
    if (lsetxattr(entry.c_str(), attribute.c_str(), value.data(), value.size(), 0) != 0) {
        return LastError("lsetxattr");
    }
    return {};
}

Status Folder::MakeHardLink(const std::string& existing, const Folder& folder,
                            const std::string& name) const {
    if (linkat(fd_, existing.c_str(), folder.fd_, name.c_str(), 0) != 0) return LastError("linkat");
    return {};
}

Status Folder::SetTimesOf(const std::string& name, FileTime mtime) const {
    struct timespec times[2];
    TimesOf(mtime, times);
    if (utimensat(fd_, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        return LastError("utimensat");
    }
    return {};
}

Status Folder::MakeSpecial(const std::string& name, SpecialKind kind, std::uint32_t mode,
                           std::uint32_t major_number, std::uint32_t minor_number) const {
    mode_t type = 0;
    switch (kind) {
        case SpecialKind::Fifo: type = S_IFIFO; break;
        case SpecialKind::CharacterDevice: type = S_IFCHR; break;
        case SpecialKind::BlockDevice: type = S_IFBLK; break;
        case SpecialKind::Socket:
        case SpecialKind::None: return Error{EINVAL, "mknodat"};
    }
    const dev_t device = type == S_IFIFO ? 0 : makedev(major_number, minor_number);
    if (mknodat(fd_, name.c_str(), type | static_cast<mode_t>(mode & 07777), device) != 0) {
        return LastError("mknodat");
    }
    return {};
}

Status Folder::SetOwner(std::uint32_t owner, std::uint32_t group) const {
    if (fchownat(fd_, "", owner, group, AT_EMPTY_PATH) != 0) return LastError("fchownat");
    return {};
}

Result<Node> Folder::OpenNode(const std::string& name) const {
    const int fd = openat(fd_, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return LastError("openat");
    return Node(fd);
}

Node::Node(Node&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Node& Node::operator=(Node&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Node::~Node() {
    if (fd_ >= 0) close(fd_);
}

Result<LinkInfo> Node::Look() const {
    struct stat info {};
    if (fstat(fd_, &info) != 0) return LastError("fstat");
    return LinkInfoOf(info);
}

Result<FileIdentity> Node::Identity() const {
    struct stat info {};
    if (fstat(fd_, &info) != 0) return LastError("fstat");
    return FileIdentity{info.st_dev, info.st_ino};
}

Status Node::SetOwner(std::uint32_t owner, std::uint32_t group) const {
    if (fchownat(fd_, "", owner, group, AT_EMPTY_PATH) != 0) return LastError("fchownat");
    return {};
}

Status Node::SetMode(std::uint32_t mode) const {
    const std::string held = "/proc/self/fd/" + std::to_string(fd_);
    if (chmod(held.c_str(), static_cast<mode_t>(mode)) != 0) return LastError("chmod");
    return {};
}

Status Node::SetTimes(FileTime mtime) const {
    struct timespec times[2];
    TimesOf(mtime, times);
    const std::string held = "/proc/self/fd/" + std::to_string(fd_);
    if (utimensat(AT_FDCWD, held.c_str(), times, 0) != 0) return LastError("utimensat");
    return {};
}

// ---- Descriptors -----------------------------------------------------------

Status CloseDescriptors(int low, int high) {
    if (close_range(static_cast<unsigned>(low), static_cast<unsigned>(high), 0) != 0) {
        return LastError("close_range");
    }
    return {};
}

Status CloseDescriptor(int fd) {
    if (close(fd) != 0) return LastError("close");
    return {};
}

Result<std::uint64_t> DescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return LastError("getrlimit");
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::size_t PageSize() {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

// ---- The process -----------------------------------------------------------

namespace {

// The program RunAndWait is waiting for, 0 when none: the interrupt handler
// ends it before the run ends.
volatile sig_atomic_t running_child = 0;

// Host paths of the files an interrupted run removes. A slot holds a string
// of its own (strdup), so the handler reads nothing that the program is
// changing: a path is published whole and taken back whole.
constexpr std::size_t kTemporarySlots = 32;
std::atomic<char*> temporary_files[kTemporarySlots];

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Signals that a failed write raises; ignored, the write fails with an errno.
constexpr int kWriteSignals[] = {SIGPIPE, SIGXFSZ};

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

void CleanUpAndReraise(int signal_number) {
    EndRunningChild();
    for (std::atomic<char*>& slot : temporary_files) {
        if (char* path = slot.load(); path != nullptr) unlink(path);
    }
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

void EndAbruptly(std::string_view last_line, int status) {
    const CleanupSignalsHeld held;  // the process ends with them held
    std::fflush(stdout);
    for (std::size_t done = 0; done < last_line.size();) {
        const ssize_t written = write(STDOUT_FILENO, last_line.data() + done, last_line.size() - done);
        if (written <= 0 && errno != EINTR) break;
        if (written > 0) done += static_cast<std::size_t>(written);
    }
    EndRunningChild();
    for (std::atomic<char*>& slot : temporary_files) {
        if (char* path = slot.load(); path != nullptr) unlink(path);
    }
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

Result<File> Folder::CreateUniqueTemporary(const std::string& stem, std::string& name,
                                           TemporaryFileGuard& guard) const {
    const CleanupSignalsHeld held;
    Result<File> created = CreateUnique(stem, name);
    if (!created) return created;
    guard = TemporaryFileGuard(*this, name);
    if (guard.Protects()) return created;
    (void)Remove(name);  // an interrupt would leave it behind
    return Error{EMFILE, "temporary file guard"};
}

Status Folder::LinkUniqueTemporary(const File& file, const std::string& stem, std::string& name,
                                   TemporaryFileGuard& guard) const {
    const CleanupSignalsHeld held;
    for (int attempt = 0; attempt < kUniqueAttempts; ++attempt) {
        std::string candidate = stem + UniqueSuffix();
        Status linked = Link(file, candidate);
        if (linked) {
            guard = TemporaryFileGuard(*this, candidate);
            if (guard.Protects()) {
                name = std::move(candidate);
                return {};
            }
            (void)Remove(candidate);  // an interrupt would leave it behind
            return Error{EMFILE, "temporary file guard"};
        }
        if (linked.error().code != EEXIST) return linked;
    }
    return Error{EEXIST, "linkat"};
}

TemporaryFileGuard::TemporaryFileGuard(const Folder& folder, const std::string& name) {
    Register(folder.PathTo(name));
}

TemporaryFileGuard::TemporaryFileGuard(const std::string& path) { Register(ToHostPath(path)); }

void TemporaryFileGuard::Register(const std::string& host_path) {
    char* copy = strdup(host_path.c_str());
    if (copy == nullptr) return;
    for (std::size_t slot = 0; slot < kTemporarySlots; ++slot) {
        char* expected = nullptr;
        if (temporary_files[slot].compare_exchange_strong(expected, copy)) {
            slot_ = static_cast<int>(slot);
            return;
        }
    }
    std::free(copy);  // every slot taken: this file is not removed on a signal
}

TemporaryFileGuard::TemporaryFileGuard(TemporaryFileGuard&& other) noexcept
    : slot_(std::exchange(other.slot_, -1)) {}

TemporaryFileGuard& TemporaryFileGuard::operator=(TemporaryFileGuard&& other) noexcept {
    if (this != &other) {
        Release();
        slot_ = std::exchange(other.slot_, -1);
    }
    return *this;
}

TemporaryFileGuard::~TemporaryFileGuard() { Release(); }

void TemporaryFileGuard::Release() {
    if (slot_ < 0) return;
    std::free(temporary_files[std::exchange(slot_, -1)].exchange(nullptr));
}

// ---- Console ---------------------------------------------------------------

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

// ---- Processes -------------------------------------------------------------

namespace {

// Standard input and output for a started program; -1 keeps this process's.
struct ChildStreams {
    int input = -1;
    int output = -1;
};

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
                                   ChildStreams streams) {
    if (argv.empty() || argv.front().empty()) return Error{ENOENT, "execvp"};
    std::vector<char*> arguments = ArgumentPointers(argv);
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
            execvp(arguments[0], arguments.data());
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
Result<pid_t> StartNamed(const std::vector<std::string>& argv, ChildStreams streams) {
    const CleanupSignalsHeld held;
    auto pid = SpawnDyingWithParent(argv, held.before(), streams);
    if (pid) running_child = pid.value();
    return pid;
}

Result<ProcessEnd> WaitForNamed(pid_t pid) {
    siginfo_t ended{};
    const int waited = RetryOnInterrupt(
        [&] { return waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT); });
    if (waited < 0) {
        running_child = 0;
        return LastError("waitid");
    }
    int status = 0;
    pid_t reaped = 0;
    {
        const CleanupSignalsHeld held;
        reaped = waitpid(pid, &status, 0);
        running_child = 0;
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

Result<Pipe> MakePipe(std::size_t capacity) {
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0) return LastError("pipe2");
    if (capacity > 0) (void)fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(capacity));
    return Pipe{File(ends[0]), File(ends[1])};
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
                               const File& output) {
    auto pid = StartNamed(argv, {input.fd_, output.fd_});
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

// ---- Threads ---------------------------------------------------------------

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
