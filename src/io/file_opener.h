// Opening the sources of a pack, one after the other, cheaply.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/folder.h"

// Opens files for reading one after the other, as host::File::OpenAndLook
// does with a host path (a backslash stays part of a name), keeping the
// directory of the files open: the next file of the same directory is found
// from there (one component to look up) instead of by walking its whole
// path. When the files come back to directories they left (a list sorted by
// size), it keeps the directories of the files open (a few hundred at
// most). One opener serves one run over a list (the current directory must
// not change while it is in use). Files handed back with Retire are closed
// in batches, each run of consecutive descriptor numbers with one system
// call (one at a time where the limit on descriptors is low), and all of them
// when the opener goes away. One FilesAhead may open files through it while
// its owner retires them.
class FileOpener {
public:
    FileOpener();
    FileOpener(FileOpener&& other) noexcept;
    FileOpener& operator=(FileOpener&& other) noexcept;
    FileOpener(const FileOpener&) = delete;
    FileOpener& operator=(const FileOpener&) = delete;
    ~FileOpener();

    // The file and the one look its opening took.
    host::Result<host::OpenedFile> OpenForReading(const std::string& host_path);
    // Takes a file that is no longer needed, to be closed with others.
    void Retire(host::File file);
    // Whether the limit on descriptors is low (below 1024), as it was when
    // the opener was made: files are then closed as soon as they are
    // retired, and none should be opened ahead.
    bool descriptors_scarce() const { return scarce_; }
    // Closes every descriptor the opener holds, retired files and
    // directories: once the list is done, what follows (finishing the
    // archive, the compression tool) has them all.
    void CloseAll();

private:
    // Hashes std::string and std::string_view alike, so that a directory
    // can be looked up without making a string of it.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };
    // Host form ending in '/', to the directory held open (not open: it
    // could not be opened).
    using Directories = std::unordered_map<std::string, host::Folder, NameHash, std::equal_to<>>;
    using SeenDirectories = std::unordered_map<std::string, bool, NameHash, std::equal_to<>>;

    host::Result<host::OpenedFile> Open(const std::string& host_path);
    // The directory held open, opened when new; nothing when it cannot be.
    const host::Folder* DirectoryOf(std::string_view directory);
    // Whether the list has come back to directories it left often enough
    // that keeping them open pays; counts this directory's visit.
    bool ShouldKeepDirectories(std::string_view directory);
    static host::Folder MoveAboveFiles(host::Folder folder);
    void CloseDirectories();
    void CloseRetired();
    void CloseRetiredHeld();  // with retired_lock_ held
    Directories directories_;
    Directories::value_type* last_directory_ = nullptr;  // the last one used
    SeenDirectories seen_;        // every directory so far, until they are kept
    std::size_t returns_ = 0;     // files whose directory was seen, but not just before
    bool keep_directories_ = false;
    std::mutex lock_;           // held by OpenForReading
    bool scarce_;                // few descriptors allowed: each retired file closed at once
    std::vector<int> retired_;   // descriptors waiting to be closed
    std::mutex retired_lock_;   // held while retired_ is used
};
