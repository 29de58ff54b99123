// The host layer's looks: what a look at a name or at an open file tells
// (kind, size, identity, mode, times, owners). Plain values: the parts that
// take a look (path, file, folder, listing) fill them, and keep none.
#pragma once

#include <compare>
#include <cstdint>

namespace host {

// Identity of a file on this host, for telling whether two names are one file.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

enum class EntryKind {
    Directory,    // a real directory (a link to a directory is Other)
    RegularFile,  // a regular file, or a symbolic link to one
    Other,        // FIFO, socket, device, link to a directory, broken link
};

// A time of a file: seconds and nanoseconds since the epoch.
struct FileTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    auto operator<=>(const FileTime&) const = default;
};

// What a name that is neither a regular file, a directory nor a link is.
enum class SpecialKind { None, Fifo, CharacterDevice, BlockDevice, Socket };

// What a look at a name itself tells, never a link's target.
struct LinkInfo {
    bool is_link = false;
    EntryKind kind = EntryKind::Other;  // of the name itself (a link is Other)
    std::uint32_t mode = 0;             // the permission bits (07777)
    FileTime mtime;
    std::uint32_t owner = 0;  // user and group ids
    std::uint32_t group = 0;
    SpecialKind special = SpecialKind::None;
    std::uint32_t device_major = 0;  // a device's numbers (st_rdev)
    std::uint32_t device_minor = 0;
    std::int64_t size = 0;  // bytes of a regular file; 0 for anything else
    FileIdentity identity;  // of the name itself
    FileTime ctime;         // when its inode last changed (st_ctim)
};

// What lies under a name: nothing, a file of some kind, or a symbolic link
// (then `kind` tells what the link leads to; Other when it leads nowhere).
struct PathInfo {
    bool exists = false;
    bool is_link = false;
    EntryKind kind = EntryKind::Other;
};

// What one look at an open file tells: what it is, how big, which file.
struct FileInfo {
    EntryKind kind = EntryKind::Other;  // an open file is never a link: it is what it points to
    std::int64_t size = 0;              // bytes; 0 for anything but a regular file
    FileIdentity identity;
    std::uint32_t mode = 0;  // the permission bits (07777)
    FileTime mtime;
    std::uint32_t owner = 0;  // user and group ids
    std::uint32_t group = 0;
    std::uint64_t links = 0;  // names it has (hard links)
    FileTime ctime;           // when its inode last changed (st_ctim)
};

}  // namespace host
