#include "archive/unpack_workers.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/unpack_entries.h"
#include "io/file_copy.h"
#include "report/report.h"

namespace unpacking {
namespace {

// A file's data is held in memory from the walk to its worker up to this
// size; a larger file is made by the walking thread, through the kernel.
constexpr std::int64_t kLargestGiven = std::int64_t{1} << 20;
// What entries given and not yet told may hold at once, in bytes and in
// entries: enough to keep every worker busy, little beside the archive.
constexpr std::size_t kBytesGiven = std::size_t{8} << 20;
constexpr std::size_t kEntriesGiven = 512;
// Blocks larger than this are not left as holes (as the walking thread's
// buffer cannot hold a few of them).
constexpr std::int64_t kLargestHoleBlock = std::int64_t{256} << 10;

// Calls `each` with every folder on `path`, the nearest to the top first.
template <typename Each>
void ForEachFolder(const std::string& path, Each each) {
    for (std::size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        each(std::string_view(path).substr(0, slash));
    }
}

}  // namespace

// How the walk's reading of a file's data ended.
enum class DataRead { Whole, Cut, Failed };

// One regular file on its way through a worker: what the walk found of it,
// and then what the worker did. Or a directory, which the walking thread
// makes as it comes (entries given later may lie in it), its lines waiting
// for the entries before it.
struct GivenEntry {
    bool directory = false;
    RecordName name;
    std::string path;
    std::optional<attributes::Attributes> attributes;
    // Its data: the first `size` bytes of a buffer that may be larger (a
    // buffer is used again for later files, so its bytes are set once).
    std::vector<char> data;
    std::size_t size = 0;
    DataRead read = DataRead::Whole;
    std::optional<std::string> damaged;  // why its checksums call it damaged
    std::int64_t end = 0;                // where its last record ends
    // Blocks of zeros this large become holes (0: none); -1: the file
    // system's, asked when the file is made.
    std::int64_t block_size = 0;

    // The worker's part:
    std::optional<host::Error> not_created;
    bool replaced_own_file = false;
    std::optional<host::FileIdentity> identity;
    std::optional<host::Error> unidentified;
    std::optional<host::Error> write_failed;
    bool completed = false;
    std::int64_t found_block_size = -1;  // the file system's, when it was asked
    report::HeldLines held;              // what ending the file said
};

namespace {

// The data of the entry the walk is in, whole as far as the archive holds
// it, into the start of `data` (made larger when it must be); `size` the
// bytes read.
DataRead ReadData(ArchiveWalk& walk, std::vector<char>& data, std::size_t& size,
                  std::int64_t expected) {
    const std::size_t room = static_cast<std::size_t>(std::max<std::int64_t>(expected, 0)) + 1;
    if (data.size() < room) data.resize(room);
    size = 0;
    for (;;) {
        if (size == data.size()) data.resize(data.size() * 2);
        auto got = walk.Read(data.data() + size, data.size() - size);
        if (!got) return DataRead::Failed;
        if (got.value() == 0) break;
        size += got.value();
    }
    return walk.entry_cut() ? DataRead::Cut : DataRead::Whole;
}

// The block size of the holes `job` leaves, once its file is made.
std::int64_t HoleBlock(GivenEntry& job, host::File& file) {
    if (job.block_size < 0) {
        auto asked = file.BlockSize();
        job.found_block_size = asked ? asked.value() : 0;
        job.block_size = job.found_block_size;
    }
    return job.block_size <= kLargestHoleBlock ? job.block_size : 0;
}

// A worker's part: the file created, written and ended, what it says held
// back for the walking thread to tell.
void MakeFile(UnpackRun& run, GivenEntry& job) {
    report::HoldLines holding(job.held);
    host::Result<Extractor::Created> created = run.extractor.Create(job.path);
    if (!created) {
        job.not_created = created.error();
        return;
    }
    job.replaced_own_file = created.value().replaced_own_file;
    host::File& file = created.value().file;
    const std::int64_t block_size = HoleBlock(job, file);
    if (job.attributes) {
        auto identity = file.Identity();
        if (identity) {
            job.identity = identity.value();
        } else {
            job.unidentified = identity.error();
        }
    }
    const host::Status written =
        WriteLeavingHoles(file, job.data.data(), job.size, 0, block_size);
    if (!written) {
        job.write_failed = written.error();
        return;
    }
    // Data the archive stopped delivering midway stays as it is, unended.
    if (job.read == DataRead::Failed) return;
    job.completed = EndFileOnDisk(run.attributes, file, job.attributes ? &*job.attributes : nullptr,
                                  job.name, static_cast<std::int64_t>(job.size),
                                  block_size);
}

}  // namespace

UnpackWorkers::UnpackWorkers(UnpackRun& run, unsigned threads) : run_(run) {
    // Below four processors, one thread unless asked: handing each file
    // over (its data copied through the program, the threads woken) cost
    // more than the second processor gave back (1.1 times the one thread's
    // time on /usr/include).
    const unsigned workers = WorkersToRun(threads);
    if (workers <= 1) return;
    pool_ = std::make_unique<WorkerPool>(workers);
    if (pool_->workers() == 0) pool_.reset();
}

UnpackWorkers::~UnpackWorkers() {
    for (const Given& given : given_) {
        if (!given.work) continue;
        try {
            pool_->Wait(given.work);
        } catch (...) {
            // The unpack is leaving by a failure of its own already.
        }
    }
}

bool UnpackWorkers::Takes(const ArchiveEntry& entry) const {
    const UnpackRequest& request = run_.request;
    if (pool_ == nullptr || stopped_) return false;
    if (request.manner.to_stream != nullptr || request.observer != nullptr) return false;
    if (!IsChosen(request, entry.stored_path)) return false;
    if (!entry.named || !entry.name_complete || !entry.stray.empty() || !entry.Makes() ||
        !entry.path.removed.empty() || !entry.malformed.empty() || entry.stored_twice) {
        return false;
    }
    if (entry.without_data) {
        return !entry.second_name && entry.attributes.kind == attributes::Kind::Directory;
    }
    // Extended attributes are set one entry at a time, as what a file
    // system refuses is told once.
    return entry.attributes.extended.empty() && entry.first_data_size <= kLargestGiven;
}

bool UnpackWorkers::Conflicts(const std::string& path) const {
    return folders_given_.contains(PathKey(path)) || UnderGivenEntry(path);
}

bool UnpackWorkers::UnderGivenEntry(const std::string& path) const {
    if (paths_given_.empty()) return false;
    bool under = paths_given_.contains(PathKey(path));
    ForEachFolder(path, [&](std::string_view folder) {
        under = under || paths_given_.contains(PathKey(folder));
    });
    return under;
}

void UnpackWorkers::Remember(const std::string& path) {
    paths_given_.insert(PathKey(path));
    ForEachFolder(path, [&](std::string_view folder) { folders_given_.insert(PathKey(folder)); });
}

void UnpackWorkers::Forget(const std::string& path) {
    paths_given_.erase(paths_given_.find(PathKey(path)));
    ForEachFolder(path, [&](std::string_view folder) {
        folders_given_.erase(folders_given_.find(PathKey(folder)));
    });
}

Step UnpackWorkers::Give(const ArchiveEntry& entry) {
    if (entry.without_data) return GiveDirectory(entry);
    if (Conflicts(entry.path.path) && Settle() == Step::Stop) return Step::Stop;
    auto job = std::make_shared<GivenEntry>();
    job->name = NameOf(entry);
    job->path = entry.path.path;
    if (entry.has_attributes) job->attributes = entry.attributes;
    if (entry.first_data_size >= kSmallestHole) job->block_size = run_.block_size.value_or(-1);
    if (!spare_.empty()) {
        job->data = std::move(spare_.back());
        spare_.pop_back();
        spare_bytes_ -= job->data.size();
    }
    job->read = ReadData(run_.walk, job->data, job->size, entry.first_data_size);
    const ArchiveEntry& done = run_.walk.current();
    if (ChecksumDamaged(done)) job->damaged = DamageReason(done);
    job->end = done.end;
    if (job->read != DataRead::Whole) {
        // The walk stops here: the lines of this entry end the unpack, after
        // those of every entry before it, as they do without workers.
        if (Settle() == Step::Stop) return Step::Stop;
        MakeFile(run_, *job);
        (void)Tell(*job);
        return Step::Stop;
    }
    bytes_given_ += job->data.size();
    Remember(job->path);
    // The files of one folder are made by one worker: creating a name
    // takes its folder's lock in the kernel, so two workers in one folder
    // mostly wait for each other, and in two folders they do not.
    const std::size_t folder_end = job->path.rfind('/');
    const std::size_t lane = PathKey(std::string_view(job->path).substr(
        0, folder_end == std::string::npos ? 0 : folder_end));
    auto work = pool_->Submit([this, job] { MakeFile(run_, *job); }, lane);
    return Queue({std::move(job), std::move(work)});
}

Step UnpackWorkers::GiveDirectory(const ArchiveEntry& entry) {
    // A file given at its path or above it goes first, as without workers.
    if (UnderGivenEntry(entry.path.path) && Settle() == Step::Stop) return Step::Stop;
    auto job = std::make_shared<GivenEntry>();
    job->directory = true;
    job->name = NameOf(entry);
    job->path = entry.path.path;
    if (host::Status made = MakeDirectoryEntry(run_, job->path, entry.attributes); !made) {
        job->not_created = made.error();
        run_.walk.SkipUnchecked();
    } else {
        run_.walk.Skip();
        if (ChecksumDamaged(run_.walk.current())) job->damaged = DamageReason(run_.walk.current());
    }
    return Queue({std::move(job), nullptr});
}

Step UnpackWorkers::Queue(Given given) {
    given_.push_back(std::move(given));
    if (given_.size() <= kEntriesGiven && bytes_given_ <= kBytesGiven) return Step::Next;
    // Too much is given: the walk waits until the older half is made and
    // told, woken once for all of it rather than once for each.
    const std::size_t older_half = given_.size() / 2;
    for (std::size_t at = older_half; at > 0; --at) {
        if (given_[at - 1].work) {
            pool_->Wait(given_[at - 1].work);
            break;
        }
    }
    for (std::size_t told = 0; told < older_half; ++told) {
        if (SettleOldest() == Step::Stop) return Step::Stop;
    }
    // And whatever else is made already.
    while (!given_.empty() && (!given_.front().work || pool_->Done(given_.front().work))) {
        if (SettleOldest() == Step::Stop) return Step::Stop;
    }
    return Step::Next;
}

Step UnpackWorkers::Settle() {
    while (!given_.empty()) {
        if (SettleOldest() == Step::Stop && !stopped_) stopped_ = true;
    }
    return stopped_ ? Step::Stop : Step::Next;
}

Step UnpackWorkers::SettleOldest() {
    Given oldest = std::move(given_.front());
    given_.pop_front();
    if (oldest.work) {
        pool_->Wait(oldest.work);
        bytes_given_ -= oldest.job->data.size();
        Forget(oldest.job->path);
        Recycle(std::move(oldest.job->data));
    }
    // Past a stop, entries already made are still told, each failure named;
    // once the output directory is gone, that one line says it for all.
    if (stopped_ && run_.output_removed) return Step::Stop;
    if (Tell(*oldest.job) == Step::Stop) stopped_ = true;
    return stopped_ ? Step::Stop : Step::Next;
}

Step UnpackWorkers::Tell(GivenEntry& job) {
    const RecordName& name = job.name;
    EndUnnamedRun(run_);
    run_.last_file.reset();
    // Whatever was restored under this path goes now: a file written again
    // comes back when it is complete.
    run_.restored.erase(PathKey(job.path));
    if (job.not_created) {
        ReportNotWritten(run_, name, *job.not_created);
        return run_.output_removed ? Step::Stop : Step::Next;
    }
    if (job.directory) return TellMade(run_, name, job.damaged);
    if (!run_.block_size && job.found_block_size >= 0) run_.block_size = job.found_block_size;
    if (job.replaced_own_file) {
        report::StoredTwice(name.typed, report::Subject::ProgramPath(run_.archive_name));
    }
    job.held.Replay();
    if (job.write_failed) {
        ReportCannotWrite(name, *job.write_failed);
        run_.problem_reported = true;
        ReportPartial(name);
        return Step::Stop;
    }
    if (job.read == DataRead::Failed) {
        ReportEarlyStop(run_);
        ReportPartial(name);
        return Step::Stop;
    }
    if (job.read == DataRead::Cut) {
        ObserverOf(run_.request).RecordDone();
        ReportTruncated(run_);
        ReportPartial(name);
        return Step::Stop;
    }
    return TellFileWritten(run_, name, job.path,
                           {true, job.completed, job.damaged, job.end, job.identity,
                            job.unidentified});
}

void UnpackWorkers::Recycle(std::vector<char> buffer) {
    if (spare_bytes_ + buffer.size() > kBytesGiven) return;
    spare_bytes_ += buffer.size();
    spare_.push_back(std::move(buffer));
}

}  // namespace unpacking
