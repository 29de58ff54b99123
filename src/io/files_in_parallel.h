// Opening the sources of a pack and reading the small ones on a pool of
// workers, ahead of the one thread that writes the archive.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/file.h"
#include "io/file_opener.h"
#include "io/worker_pool.h"

// Reads a file measured at `size` bytes from its read position into `data`
// (room for size + 1 bytes), asking for one byte more than measured, so that
// a file that grew shows without another read: the bytes got, size + 1 when
// it grew. A regular file delivers less than asked only at its end; a short
// read before the measured size is looked at again all the same.
host::Result<std::size_t> ReadMeasured(host::File& file, char* data, std::size_t size);

// A file of the list as a worker left it: opened with its one look, and,
// when it is a small regular file, its bytes read from the start as
// ReadMeasured reads them (or how that read failed). The file's position is
// after what was read.
struct PreparedFile {
    host::Result<host::OpenedFile> opened;
    std::optional<host::Result<std::string_view>> bytes;
};

// Opens the files of a list in order, several at once on the workers of a
// pool, each batch of files through a FileOpener of its own, and reads the
// small ones whole; the caller takes every file of the list in order,
// whether it uses it or not, and finds most of its work done. The system
// calls per file are the caller's would be: open, look, read (and the close
// the caller gives back to its opener). What is in flight is bounded:
// a few hundred files, and their bytes within `Bounds::bytes`. Once the
// process runs out of descriptors, no file is opened ahead any more and the
// rest are opened by the caller's opener when taken. What a worker throws
// comes out of Take.
class FilesInParallel {
public:
    // Puts the host path of file `index` of the list into `host_path`; called
    // on the workers, several at once.
    using PathOf = std::function<void(std::size_t index, std::string& host_path)>;
    struct Bounds {
        std::size_t largest_read = 0;  // a file is read when its size + 1 is at most this
        std::size_t files = 256;       // files opened and not yet taken
        std::size_t bytes = std::size_t{64} << 20;  // their bytes read and not yet taken
    };

    FilesInParallel(FileOpener& opener, WorkerPool& pool, std::size_t count, PathOf path_of,
                    Bounds bounds);
    FilesInParallel(const FilesInParallel&) = delete;
    FilesInParallel& operator=(const FilesInParallel&) = delete;
    // Waits for the work given out; files opened and not taken are closed.
    ~FilesInParallel();

    // The next file of the list, whose host path is `host_path`. Its bytes
    // stay where they are until the next Take.
    PreparedFile Take(const std::string& host_path);

private:
    // A run of consecutive files of the list, prepared by one piece of work.
    struct Batch {
        std::size_t first = 0;
        std::size_t count = 0;
        std::size_t taken = 0;
        bool waited = false;
        std::vector<std::optional<PreparedFile>> files;  // nothing: not opened
        std::unique_ptr<char[]> bytes;                   // each read file's bytes, one after the other
        std::shared_ptr<WorkerPool::Job> job;
    };

    void GiveOut();                   // gives out batches until the bounds are reached
    void Prepare(Batch& batch);       // on a worker
    std::unique_ptr<FileOpener> BorrowOpener();
    void ReturnOpener(std::unique_ptr<FileOpener> opener);
    void RetireUntaken(Batch& batch);

    FileOpener& opener_;
    WorkerPool& pool_;
    const std::size_t count_;
    const PathOf path_of_;
    std::size_t batch_files_;
    std::size_t batch_bytes_;
    std::size_t most_batches_;
    std::size_t largest_read_;
    std::size_t given_out_ = 0;  // the files of the list given out so far
    std::deque<std::unique_ptr<Batch>> batches_;  // given out, in list order
    std::vector<std::unique_ptr<Batch>> spare_;   // taken, kept for their memory
    std::atomic<bool> out_of_descriptors_{false};
    std::atomic<bool> stopping_{false};
    std::mutex openers_lock_;
    std::vector<std::unique_ptr<FileOpener>> idle_openers_;
};
