// POSIX implementation of the host layer's folders (see folder.h). The
// unique names made in a folder are the temporary part's
// (temporary_posix.cpp).
#include "host/folder.h"

#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "host/posix_internal.h"

namespace host {

using posix::DescriptorPath;
using posix::KindOf;
using posix::LastError;
using posix::LinkInfoOf;
using posix::OpenAnyLength;
using posix::RetryOnInterrupt;
using posix::TimesOf;
using posix::kLevelFlags;

// The moved-from folder is left with -1, so its destructor closes nothing and each descriptor has
// exactly one owner.
Folder::Folder(Folder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    // Without this check, self-assignment would close fd_ and then take back the number it had
    // just closed.
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Folder::~Folder() {
    if (fd_ >= 0) close(fd_);
}

// Splits at the last '/' of the host form. For example, "a\b\c.txt" becomes "a/b/c.txt" with slash
// 3, giving name "c.txt" and folder "a/b". "/x" gives "/" and "x", a bare "x" gives "." and "x",
// and "a/" gives folder "a" with an empty name.
Result<Folder> Folder::Holding(const std::string& path, std::string& name) {
    const std::string host_path = ToHostPath(path);
    const std::size_t slash = host_path.rfind('/');
    name = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : host_path.substr(0, slash);
    // Wrapped as a HostPath so the path, already converted, reaches the file system unchanged.
    return Open(HostPath{folder});
}

Result<Folder> Folder::Open(const std::string& path) { return Open(HostPath{ToHostPath(path)}); }

Result<Folder> Folder::Open(const HostPath& path) {
    // O_PATH holds the directory without needing the right to read it, which is enough for every
    // call made relative to it below.
    const int fd = OpenAnyLength(AT_FDCWD, path.text.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LastError("openat");
    return Folder(fd);
}

std::string Folder::PathTo(const std::string& name) const {
    // Uses the numeric pid rather than "self", because a started program resolving "self" would
    // reach its own descriptor table, not this process's.
    return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd_) + "/" + name;
}

// O_TMPFILE opens an unnamed file in the directory given, here "." relative to fd_. It needs write
// access, hence O_RDWR, and omits O_EXCL so that Link can give it a name later.
Result<File> Folder::CreateNameless(std::uint32_t mode) const {
    int fd = RetryOnInterrupt([&] {
        return openat(fd_, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, static_cast<mode_t>(mode));
    });
    if (fd < 0) return LastError("openat");
    return File(fd);
}

Status Folder::Link(const File& file, const std::string& name) const {
    // AT_EMPTY_PATH would need CAP_DAC_READ_SEARCH; the descriptor's entry
    // in /proc, followed, reaches the nameless file for anyone.
    const std::string own = DescriptorPath(file.fd_);
    // AT_FDCWD is ignored since `own` is absolute. The new name is made relative to fd_, so it
    // lands in this folder even if the folder has moved.
    if (linkat(AT_FDCWD, own.c_str(), fd_, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return LastError("linkat");
    }
    return {};
}

Result<File> Folder::OpenForReading(const std::string& name) const {
    // O_NOFOLLOW makes a link at `name` fail with ELOOP. O_NONBLOCK lets a FIFO open without a
    // writer.
    int fd = RetryOnInterrupt(
        [&] { return openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return LastError("openat");
    return File(fd);
}

Result<PathInfo> Folder::Examine(const std::string& name) const {
    struct stat info {};
    if (fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        // A missing name is a success with exists left false, so callers tell absence from
        // failure.
        if (errno == ENOENT) return PathInfo{};
        return LastError("fstatat");
    }
    PathInfo result = posix::PathInfoOf(info);
    if (result.is_link) {
        // The second look follows the link. A broken link or an unreadable target yields Other,
        // and is_link stays true.
        result.kind = fstatat(fd_, name.c_str(), &info, 0) == 0 ? KindOf(info.st_mode)
                                                                : EntryKind::Other;
    }
    return result;
}

Result<FileIdentity> Folder::IdentityOfName(const std::string& name) const {
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW makes a link report its own device and inode, not its target's.
    if (fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return LastError("fstatat");
    return posix::IdentityOf(info);
}

Result<LinkInfo> Folder::ExamineName(const std::string& name) const {
    struct stat info {};
    if (fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return LastError("fstatat");
    return LinkInfoOf(info);
}

Result<std::string> Folder::ReadLinkOf(const std::string& name) const {
    // readlinkat reads the link relative to fd_. The second callable names the call that any
    // failure reports.
    return posix::LinkTargetBy(
        [&](char* buffer, std::size_t size) { return readlinkat(fd_, name.c_str(), buffer, size); },
        [] { return "readlinkat"; });
}

Result<std::vector<std::string>> Folder::AttributeNamesOf(const std::string& name) const {
    // No *at form of llistxattr exists, so the entry is reached by a path through the descriptor.
    // The l-variant keeps a link at `name` from being followed.
    const std::string entry = posix::PathAt(fd_, name.c_str());
    return posix::AttributeNamesBy("llistxattr", [&](char* list, std::size_t size) {
        return llistxattr(entry.c_str(), list, size);
    });
}

Result<std::string> Folder::AttributeValueOf(const std::string& name,
                                             const std::string& attribute) const {
    const std::string entry = posix::PathAt(fd_, name.c_str());
    return posix::AttributeValueBy("lgetxattr", [&](char* buffer, std::size_t size) {
        return lgetxattr(entry.c_str(), attribute.c_str(), buffer, size);
    });
}

Status Folder::Rename(const std::string& from, const std::string& to) const {
    // Both names are relative to the same descriptor. Per rename semantics, an existing `to` is
    // replaced.
    if (renameat(fd_, from.c_str(), fd_, to.c_str()) != 0) return LastError("renameat");
    return {};
}

Status Folder::Remove(const std::string& name) const {
    // Flags 0 removes only non-directories; a directory gives EISDIR.
    if (unlinkat(fd_, name.c_str(), 0) != 0) return LastError("unlinkat");
    return {};
}

Result<Folder> Folder::Duplicate(int lowest_number) const {
    // The copy takes the lowest free number at or above lowest_number and keeps close-on-exec.
    int fd = fcntl(fd_, F_DUPFD_CLOEXEC, lowest_number);
    if (fd < 0) return LastError("fcntl");
    return Folder(fd);
}

Result<Folder> Folder::OpenFolder(const std::string& name) const {
    // Opened with kLevelFlags, the flags of one step of the descriptor-relative walk.
    int fd = RetryOnInterrupt([&] { return openat(fd_, name.c_str(), kLevelFlags); });
    if (fd < 0) return LastError("openat");
    return Folder(fd);
}

namespace {

// openat2 beneath `directory_fd` with no link anywhere on the way; -1 with
// errno set on failure (ENOSYS where the kernel or a sandbox lacks it).
int OpenBeneathInOneCall(int directory_fd, const std::string& relative_path) {
    // Zeroed so that mode and the unused fields are 0, since openat2 rejects a nonzero mode
    // without O_CREAT or O_TMPFILE.
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    // RESOLVE_BENEATH fails with EXDEV on an absolute path or a climb out of directory_fd.
    // RESOLVE_NO_SYMLINKS fails with ELOOP on any link along the way.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    // EAGAIN: a rename elsewhere raced the lookup; the kernel asks for another try.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const long fd = RetryOnInterrupt([&] {
            return syscall(SYS_openat2, directory_fd, relative_path.c_str(), &how, sizeof how);
        });
        // A success returns the descriptor, and any error other than EAGAIN returns -1 with that
        // errno for the caller to classify.
        if (fd >= 0 || errno != EAGAIN) return static_cast<int>(fd);
    }
    return -1;
}

// Whether openat2 gave no answer about the path itself, so that walking it
// one component at a time is still worth doing.
bool OneCallUnavailable(int code) {
    // ENAMETOOLONG is here because the walk passes a single component per call, so the whole
    // path's length stops mattering. Any other code is the kernel's verdict on the path and is
    // returned as is.
    return code == ENOSYS || code == EPERM || code == EAGAIN || code == ENAMETOOLONG;
}

// The components of a relative path, "." and empty ones left out.
std::vector<std::string> ComponentsOf(const std::string& relative_path) {
    std::vector<std::string> components;
    for (std::size_t begin = 0; begin < relative_path.size();) {
        // std::min turns npos into the end of the string. For example, "a//./b" yields begin and
        // end pairs 0–1 "a", 2–2 "", 3–4 ".", and 5–6 "b", giving {"a", "b"}.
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
    // ENOENT, ENOTDIR, ELOOP and the like describe the path itself, so a walk would only repeat
    // them.
    if (!OneCallUnavailable(errno)) return LastError("openat2");
    // The walk starts from a duplicate so this folder's own descriptor is never handed out. Each
    // assignment closes the previous level's descriptor.
    Result<Folder> level = Duplicate();
    // Stops at the first failing component, and `level` then carries its error. With no
    // components, the duplicate itself is returned.
    for (std::size_t i = 0; level && i < components.size(); ++i) {
        level = level.value().OpenFolder(components[i]);
    }
    return level;
}

Status Folder::MakeFolder(const std::string& name) const {
    // 0777 is narrowed by the umask.
    if (mkdirat(fd_, name.c_str(), 0777) != 0) return LastError("mkdirat");
    return {};
}

Result<File> Folder::CreateNewFile(const std::string& name, std::uint32_t mode) const {
    int fd = RetryOnInterrupt([&] {
        // O_EXCL with O_CREAT fails with EEXIST on any existing name. O_NOFOLLOW keeps a link from
        // ever being opened.
        return openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      static_cast<mode_t>(mode));
    });
    if (fd < 0) return LastError("openat");
    return File(fd);
}

Status Folder::CheckWriteAndSearch() const {
    // "." relative to fd_ checks the folder itself, and AT_EACCESS uses the effective ids instead
    // of the real ones.
    if (faccessat(fd_, ".", W_OK | X_OK, AT_EACCESS) != 0) return LastError("faccessat");
    return {};
}

Status Folder::MakeCurrent() const {
    // The current directory becomes the held directory itself, wherever it now lies.
    if (fchdir(fd_) != 0) return LastError("fchdir");
    return {};
}

// A folder is held by an O_PATH descriptor, which fchmod and futimens do not
// take: its entry in /proc/self/fd leads to the very directory held, without
// needing the right to read it.
bool Folder::Removed() const {
    struct stat info {};
    // A removed directory keeps its descriptor but has a link count of 0. A failed fstat reports
    // false.
    return fstat(fd_, &info) == 0 && info.st_nlink == 0;
}

Status Folder::SetMode(std::uint32_t mode) const {
    // chmod follows the /proc entry to the directory held, even if it has been renamed.
    const std::string held = DescriptorPath(fd_);
    if (chmod(held.c_str(), static_cast<mode_t>(mode)) != 0) return LastError("chmod");
    return {};
}

Status Folder::SetTimes(FileTime mtime) const {
    struct timespec times[2];
    // TimesOf fills both entries, so access and modification times are set alike.
    TimesOf(mtime, times);
    const std::string held = DescriptorPath(fd_);
    // Flags 0 lets the /proc entry be followed to the directory.
    if (utimensat(AT_FDCWD, held.c_str(), times, 0) != 0) return LastError("utimensat");
    return {};
}

Status Folder::MakeLink(const std::string& target, const std::string& name) const {
    // The target is stored exactly as given and is never checked for existence.
    if (symlinkat(target.c_str(), fd_, name.c_str()) != 0) return LastError("symlinkat");
    return {};
}

Status Folder::SetAttribute(const std::string& attribute, std::string_view value) const {
    const std::string held = DescriptorPath(fd_);
    // Flags 0 creates the attribute or replaces an existing value.
    if (setxattr(held.c_str(), attribute.c_str(), value.data(), value.size(), 0) != 0) {
        return LastError("setxattr");
    }
    return {};
}

Status Folder::SetAttributeOf(const std::string& name, const std::string& attribute,
                              std::string_view value) const {
    const std::string entry = posix::PathAt(fd_, name.c_str());
    if (lsetxattr(entry.c_str(), attribute.c_str(), value.data(), value.size(), 0) != 0) {
        return LastError("lsetxattr");
    }
    return {};
}

Status Folder::MakeHardLink(const std::string& existing, const Folder& folder,
                            const std::string& name) const {
    // Flags 0 links a link itself. Both names are descriptor-relative, so either folder may have
    // moved.
    if (linkat(fd_, existing.c_str(), folder.fd_, name.c_str(), 0) != 0) return LastError("linkat");
    return {};
}

Status Folder::SetTimesOf(const std::string& name, FileTime mtime) const {
    struct timespec times[2];
    TimesOf(mtime, times);
    // AT_SYMLINK_NOFOLLOW sets a link's own times.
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
        // Sockets and None are refused with EINVAL before any call is made.
        case SpecialKind::Socket:
        case SpecialKind::None: return Error{EINVAL, "mknodat"};
    }
    // A FIFO takes no device number.
    const dev_t device = type == S_IFIFO ? 0 : makedev(major_number, minor_number);
    // Masking with 07777 keeps stray type bits in `mode` from altering the type. For example,
    // 0100644 becomes 0644.
    if (mknodat(fd_, name.c_str(), type | static_cast<mode_t>(mode & 07777), device) != 0) {
        return LastError("mknodat");
    }
    return {};
}

Status Folder::SetOwner(std::uint32_t owner, std::uint32_t group) const {
    // An empty path with AT_EMPTY_PATH acts on fd_ itself. An id of (uid_t)-1, which kUnchangedId
    // is, leaves that id unchanged, as chown defines it.
    if (fchownat(fd_, "", owner, group, AT_EMPTY_PATH) != 0) return LastError("fchownat");
    return {};
}

Result<Node> Folder::OpenNode(const std::string& name) const {
    // O_PATH with O_NOFOLLOW holds a link as itself and never opens a FIFO or device, so nothing
    // waits.
    const int fd = openat(fd_, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return LastError("openat");
    return Node(fd);
}

// Same single-owner rule as Folder's descriptor.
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
    // fstat on an O_PATH | O_NOFOLLOW descriptor of a link reports the link itself.
    if (fstat(fd_, &info) != 0) return LastError("fstat");
    return LinkInfoOf(info);
}

Result<FileIdentity> Node::Identity() const {
    struct stat info {};
    if (fstat(fd_, &info) != 0) return LastError("fstat");
    return posix::IdentityOf(info);
}

Status Node::SetOwner(std::uint32_t owner, std::uint32_t group) const {
    // AT_EMPTY_PATH changes the entry held, a link itself included.
    if (fchownat(fd_, "", owner, group, AT_EMPTY_PATH) != 0) return LastError("fchownat");
    return {};
}

Status Node::SetMode(std::uint32_t mode) const {
    // Goes through the /proc entry because the O_PATH descriptor is not accepted by fchmod.
    const std::string held = DescriptorPath(fd_);
    if (chmod(held.c_str(), static_cast<mode_t>(mode)) != 0) return LastError("chmod");
    return {};
}

Status Node::SetTimes(FileTime mtime) const {
    struct timespec times[2];
    TimesOf(mtime, times);
    const std::string held = DescriptorPath(fd_);
    // Flags 0 follows the /proc entry to the entry held.
    if (utimensat(AT_FDCWD, held.c_str(), times, 0) != 0) return LastError("utimensat");
    return {};
}

// ---- Whether a rename may replace a file -----------------------------------

}  // namespace host
