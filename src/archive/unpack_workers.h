// Regular files of an unpack made on a pool of workers while the archive is
// read on. The thread that walks the archive takes each small file's data
// whole and gives it to a worker, which creates the file beneath the output
// directory, writes it and gives it its attributes; the lines about it come
// out in archive order, once every entry before it has had its own, so an
// unpack prints the same lines with one worker or many.
//
// Whatever the archive decides (damage, cuts, hostile names, links, stored
// twice, kept old files, checksums) is judged by the walking thread, in
// order, as without workers: an entry that is not a plain regular file
// waits until every entry given before it is done and reported, and is then
// made by the walking thread itself. So does a file whose path, or a folder
// on its path, is one an entry still with a worker makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_set>
#include <vector>

#include "archive/archive_walk.h"
#include "archive/unpack_run.h"
#include "io/worker_pool.h"

namespace unpacking {

// An entry given out: a regular file on its way through a worker, or a
// directory made whose lines wait for their turn.
struct GivenEntry;

class UnpackWorkers {
public:
    // `threads`: how many workers (0: one for each processor the process may
    // use). With one, or when no thread can be had, no entry is given out:
    // the unpack runs its course on its one thread.
    UnpackWorkers(UnpackRun& run, unsigned threads);
    // Waits for what was given; its lines are not told (the unpack stopped).
    ~UnpackWorkers();
    UnpackWorkers(const UnpackWorkers&) = delete;
    UnpackWorkers& operator=(const UnpackWorkers&) = delete;

    // Whether `entry` is given out: a chosen regular file with a name of
    // its own that the walk lets through as it is, small enough to be held,
    // without extended attributes, written on disk by the program's own
    // lines (no -O, no observer of a test); or a directory so chosen, which
    // is made at once, its lines told in turn.
    bool Takes(const ArchiveEntry& entry) const;
    // Reads the data of `entry` (one Takes took) and gives it to a worker,
    // or makes the directory.
    // Where the archive ends or cannot be read inside the data, the entry is
    // made and told at once, after all before it: Stop. Stop too when an
    // entry given before it stopped the unpack.
    Step Give(const ArchiveEntry& entry);
    // Waits for every entry given and tells each one's lines, in order.
    // Stop when one of them stopped the unpack.
    Step Settle();

private:
    struct Given {
        std::shared_ptr<GivenEntry> job;
        std::shared_ptr<WorkerPool::Job> work;
    };

    Step GiveDirectory(const ArchiveEntry& entry);
    // Keeps `given` in turn, telling the oldest while too much is given.
    Step Queue(Given given);
    // Whether `path` or a folder on it is a file given out, or `path` a
    // folder on the path of one.
    bool Conflicts(const std::string& path) const;
    // Whether `path` or a folder on it is a file given out.
    bool UnderGivenEntry(const std::string& path) const;
    void Remember(const std::string& path);
    void Forget(const std::string& path);
    // Waits for the oldest entry given and tells its lines.
    Step SettleOldest();
    // The lines of a file a worker made, as the unpack without workers
    // tells them.
    Step Tell(GivenEntry& job);
    // Keeps the buffer of a file told for a later file, while the spare
    // ones hold little.
    void Recycle(std::vector<char> buffer);

    UnpackRun& run_;
    std::unique_ptr<WorkerPool> pool_;  // null: no workers
    std::deque<Given> given_;           // in archive order
    std::size_t bytes_given_ = 0;       // the data they hold
    // Hashes of the paths given out and of the folders on their paths.
    std::unordered_multiset<std::uint64_t> paths_given_;
    std::unordered_multiset<std::uint64_t> folders_given_;
    bool stopped_ = false;
    // Buffers of files told, kept for the data of later ones, so that
    // memory is neither asked for nor cleared again for each file.
    std::vector<std::vector<char>> spare_;
    std::size_t spare_bytes_ = 0;
};

}  // namespace unpacking
