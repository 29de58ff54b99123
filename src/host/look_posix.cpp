// POSIX implementation of the host layer's looks: what stat tells, in the
// layer's terms (see look.h).
#include <sys/sysmacros.h>

#include "host/posix_internal.h"

namespace host::posix {

// Sorts a stat mode into the layer's three kinds: only directories and regular files get their own
// kind, so a FIFO, device, socket or a link seen unfollowed is Other.
EntryKind KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return EntryKind::Directory;
    if (S_ISREG(mode)) return EntryKind::RegularFile;
    return EntryKind::Other;
}

FileTime ModificationTime(const struct stat& info) {
    return FileTime{static_cast<std::int64_t>(info.st_mtim.tv_sec),
                    static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
}

FileTime ChangeTime(const struct stat& info) {
    return FileTime{static_cast<std::int64_t>(info.st_ctim.tv_sec),
                    static_cast<std::uint32_t>(info.st_ctim.tv_nsec)};
}

FileIdentity IdentityOf(const struct stat& info) { return FileIdentity{info.st_dev, info.st_ino}; }

// Sets both slots to the one modification time, in the access-then-modification order that
// utimensat and futimens read.
void TimesOf(FileTime mtime, struct timespec (&times)[2]) {
    times[0].tv_sec = static_cast<time_t>(mtime.seconds);
    times[0].tv_nsec = static_cast<long>(mtime.nanoseconds);
    // The access time is made equal to the modification time.
    times[1] = times[0];
}

namespace {

SpecialKind SpecialKindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return SpecialKind::Fifo;
    if (S_ISCHR(mode)) return SpecialKind::CharacterDevice;
    if (S_ISBLK(mode)) return SpecialKind::BlockDevice;
    if (S_ISSOCK(mode)) return SpecialKind::Socket;
    return SpecialKind::None;
}

}  // namespace

// Meant for a stat of the name itself; a link's mode gives is_link true and kind Other.
LinkInfo LinkInfoOf(const struct stat& info) {
    LinkInfo look;
    look.is_link = S_ISLNK(info.st_mode);
    look.kind = KindOf(info.st_mode);
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type: st_mode
    // 0100644 gives 0644.
    look.mode = static_cast<std::uint32_t>(info.st_mode & 07777);
    look.mtime = ModificationTime(info);
    look.owner = info.st_uid;
    look.group = info.st_gid;
    look.special = SpecialKindOf(info.st_mode);
    // Device numbers are filled only for character and block devices and stay 0 for everything
    // else.
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
        look.device_major = major(info.st_rdev);
        look.device_minor = minor(info.st_rdev);
    }
    // A link's st_size, the length of its target text, is not reported: size stays 0.
    if (S_ISREG(info.st_mode)) look.size = static_cast<std::int64_t>(info.st_size);
    look.identity = IdentityOf(info);
    look.ctime = ChangeTime(info);
    return look;
}

FileInfo FileInfoOf(const struct stat& info) {
    FileInfo result;
    result.kind = KindOf(info.st_mode);
    if (result.kind == EntryKind::RegularFile) result.size = static_cast<std::int64_t>(info.st_size);
    result.identity = IdentityOf(info);
    result.mode = static_cast<std::uint32_t>(info.st_mode & 07777);
    result.mtime = ModificationTime(info);
    result.owner = info.st_uid;
    result.group = info.st_gid;
    result.links = info.st_nlink;
    result.ctime = ChangeTime(info);
    return result;
}

// exists is always true here, because a stat result is only at hand when the look succeeded.
PathInfo PathInfoOf(const struct stat& info) {
    return PathInfo{true, S_ISLNK(info.st_mode), KindOf(info.st_mode)};
}

}  // namespace host::posix
