// POSIX implementation of the host layer's directory listings (see listing.h).
#include "host/listing.h"

#include <dirent.h>

#include <string_view>
#include <utility>

#include "host/posix_internal.h"

namespace host {

using posix::KindOf;
using posix::LastError;
using posix::OpenAnyLength;

namespace {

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

}  // namespace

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
    if (directory_fd < 0) return LastError("openat");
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

}  // namespace host
