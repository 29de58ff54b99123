// Opening the sources of a pack ahead of the writer, on a thread of its own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "host/file.h"
#include "io/file_opener.h"
#include "io/helper_thread.h"

// Opens the files of a list ahead of the caller, in order, on a thread of its
// own, through a FileOpener: opening a file and its one look (fstat) are
// two system calls, whose cost is mostly entering and leaving the
// kernel, and they are made there while the caller reads and writes the
// files before. The caller takes every file of the list in order, whether it
// uses it or not. At most a few dozen files wait open. When the process runs
// out of descriptors the thread stops, and each file from there on is opened
// when it is taken, as the opener alone would; so it is when no thread can
// be had, and with fewer than 1024 descriptors allowed no file is opened
// ahead at all. What the thread throws comes out of Take once the thread
// has stopped.
class FilesAhead {
public:
    // Puts the host path of file `index` of the list into `host_path`.
    using PathOf = std::function<void(std::size_t index, std::string& host_path)>;
    FilesAhead(FileOpener& opener, std::size_t count, PathOf path_of);
    FilesAhead(const FilesAhead&) = delete;
    FilesAhead& operator=(const FilesAhead&) = delete;
    ~FilesAhead();  // files opened but not taken are closed

    // The next file of the list, whose host path is `host_path`, as
    // FileOpener::OpenForReading opens it.
    host::Result<host::OpenedFile> Take(const std::string& host_path);

private:
    void OpenAll(std::size_t count, const PathOf& path_of);
    // Waits while as many files as may wait are open; false when stopping.
    bool WaitForRoom();

    FileOpener& opener_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<host::Result<host::OpenedFile>> ready_;  // opened, in list order, not yet taken
    bool taker_waits_ = false;
    bool opener_waits_ = false;
    bool done_ = false;       // the thread opens no more: the rest is opened when taken
    bool stopping_ = false;   // the caller goes away
    HelperThread thread_;
};
