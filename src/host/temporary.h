// The host layer's temporary files: files removed when the run is
// interrupted, and names made unique by trying (the Folder functions
// CreateUnique, CreateUniqueTemporary and LinkUniqueTemporary, declared
// with the folder).
#pragma once

#include <string>

#include "host/folder.h"

namespace host {

// A file removed when the run is interrupted (see InstallInterruptCleanup),
// until Release or the object's end. Move-only.
class TemporaryFileGuard {
public:
    TemporaryFileGuard() = default;
    explicit TemporaryFileGuard(const std::string& path);
    // A file in a folder held open: found through the folder's descriptor.
    TemporaryFileGuard(const Folder& folder, const std::string& name);
    TemporaryFileGuard(TemporaryFileGuard&& other) noexcept;
    TemporaryFileGuard& operator=(TemporaryFileGuard&& other) noexcept;
    TemporaryFileGuard(const TemporaryFileGuard&) = delete;
    TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;
    ~TemporaryFileGuard();
    // The file is no longer this run's to remove (renamed, or removed).
    void Release();
    // Whether an interrupt would remove the file: false when every one of
    // the few places the signal handler reads was taken, and for a guard
    // of nothing.
    bool Protects() const { return slot_ >= 0; }

private:
    void Register(const std::string& host_path);
    int slot_ = -1;
};

}  // namespace host
