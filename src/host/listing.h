// The host layer's directory listings: a directory's names, and what each
// entry is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/look.h"
#include "host/result.h"

namespace host {

struct DirEntry {
    std::string name;  // the bare name, no directory part, exactly as listed
    EntryKind kind = EntryKind::Other;
    std::int64_t size = 0;  // bytes; 0 for anything but a regular file
    // Set when the entry could not be examined (kind is then Other): in a
    // directory that may be read but not searched, say.
    std::optional<Error> error;
    bool is_link = false;  // the name itself is a symbolic link (kind: what it leads to)
    std::uint64_t device = 0;  // the file system it lies on (st_dev of what kind describes)
};

// A directory open for listing, closed when the object goes away.
class DirectoryReader {
public:
    DirectoryReader(DirectoryReader&& other) noexcept;
    DirectoryReader& operator=(DirectoryReader&& other) noexcept;
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;
    ~DirectoryReader();

    // `host_directory` is a host path of any length.
    static Result<DirectoryReader> Open(const std::string& host_directory);
    // Every name but "." and "..", in the order the file system gives them
    // (readdir to the end). Fails when the directory cannot be read to its end.
    Result<std::vector<std::string>> ReadNames();
    // What the entry `name` of this directory is, without following a link
    // into a directory: only a link to a regular file counts as that file.
    // May be called from several threads at once.
    DirEntry Describe(std::string name) const;

private:
    DirectoryReader(void* stream, int fd) : stream_(stream), fd_(fd) {}
    void* stream_ = nullptr;  // the DIR stream reading fd_
    int fd_ = -1;
};

}  // namespace host
