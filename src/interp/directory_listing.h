// One directory's entries, read whole, for the directory walker.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/listing.h"

// One directory's entries, read whole when it is opened: every entry but "."
// and "..", sorted by name in byte order (so the same tree always yields the
// same archive), each with its kind and size. The directory is closed before
// Open returns, so a walk over a tree of any depth holds no descriptor while
// it descends. `host_directory` is a host path of any length.
class DirectoryListing {
public:
    // Fails when the directory cannot be opened or read to its end.
    static host::Result<DirectoryListing> Open(const std::string& host_directory);
    const std::vector<host::DirEntry>& entries() const { return entries_; }
    std::vector<host::DirEntry>& entries() { return entries_; }

private:
    explicit DirectoryListing(std::vector<host::DirEntry> entries) : entries_(std::move(entries)) {}
    std::vector<host::DirEntry> entries_;
};
