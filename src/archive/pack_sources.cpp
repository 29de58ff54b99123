#include "archive/pack_sources.h"

#include <algorithm>
#include <utility>

#include "archive/format.h"
#include "host/path.h"
#include "io/worker_pool.h"

namespace packing {

namespace {

// Files opened ahead on the workers and not yet taken at most, and a share
// of the descriptors the process may hold at most: the writer, the
// directories the openers hold and the compression tool need the rest.
constexpr std::size_t kMostFilesInFlight = 256;
constexpr std::uint64_t kShareOfDescriptors = 4;
// Files in flight for each worker at least: a batch of work (32 files) and
// the next one.
constexpr std::size_t kFilesPerWorker = 64;
// Their bytes read and not yet taken at most.
constexpr std::size_t kMostBytesInFlight = std::size_t{64} << 20;

// The workers for `threads` (WorkersToRun); none when one thread is asked
// for, fewer than four cores can be had and none was asked, or no file may
// be in flight. No more than the batches there can be at once: the rest
// would idle.
std::size_t WorkersFor(unsigned threads, std::size_t most_files) {
    const std::size_t wanted = WorkersToRun(threads);
    if (wanted <= 1 || most_files == 0) return 0;
    return std::min<std::size_t>(wanted, std::max<std::size_t>(most_files / kFilesPerWorker, 1));
}

std::size_t MostFilesInFlight() {
    const auto limit = host::DescriptorLimit();
    if (!limit) return 0;
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(kMostFilesInFlight, limit.value() / kShareOfDescriptors));
}

host::Status ReportSelfInclusion(ArchiveOutput& archive, const std::string& source) {
    // Leaving the archive out is what was asked for: no failure is recorded.
    return ReportError(archive, report::Kind::OutputFileItself, report::Subject::HostPath(source));
}

bool IsTheArchive(const ArchiveOutput& archive, const host::FileInfo& source) {
    return source.identity == archive.own_identity ||
           source.identity == archive.existing_identity;
}

}  // namespace

SourceOpening::SourceOpening(FileOpener& opener, const ActionList& entries, std::size_t first,
                             std::size_t count, unsigned threads)
    : opener_(opener) {
    auto path_of = [&entries, first](std::size_t index, std::string& host_path) {
        entries.SourceInto(first + index, host_path);
    };
    const std::size_t most_files = opener.descriptors_scarce() ? 0 : MostFilesInFlight();
    const std::size_t workers = WorkersFor(threads, most_files);
    if (workers > 0) pool_.emplace(workers);
    if (pool_ && pool_->workers() > 0) {
        // A file is read ahead when its record fits the writer's buffer.
        FilesInParallel::Bounds bounds{archive_format::kCopyBufferSize - archive_format::kRecordHeaderSize,
                                       most_files, kMostBytesInFlight};
        parallel_.emplace(opener, *pool_, count, path_of, bounds);
    } else {
        ahead_.emplace(opener, count, path_of);
    }
}

host::Result<host::OpenedFile> SourceOpening::Open(const std::string& source) {
    taken_ = true;
    if (parallel_) {
        PreparedFile prepared = parallel_->Take(source);
        bytes_read_ = std::move(prepared.bytes);
        return std::move(prepared.opened);
    }
    return ahead_ ? ahead_->Take(source) : opener_.OpenForReading(source);
}

void SourceOpening::EndEntry(const std::string& source) {
    if (!taken_) {
        if (parallel_) {
            PreparedFile unused = parallel_->Take(source);
            if (unused.opened) opener_.Retire(std::move(unused.opened.value().file));
        } else if (ahead_) {
            if (auto unused = ahead_->Take(source)) opener_.Retire(std::move(unused.value().file));
        }
    }
    bytes_read_.reset();
    taken_ = false;
}

host::Status MeasureSource(ArchiveOutput& archive, SourceOpening& opening,
                           const std::string& source, std::optional<MeasuredSource>& measured) {
    auto opened = opening.Open(source);
    if (!opened) {
        return ReportError(archive, report::Kind::CannotOpenFile, report::Subject::HostPath(source),
                           "cannot open", opened.error());
    }
    const host::FileInfo& info = opened.value().info;
    if (IsTheArchive(archive, info)) return ReportSelfInclusion(archive, source);
    // A directory, FIFO or device has no size to pack.
    if (info.kind != host::EntryKind::RegularFile) {
        return ReportError(archive, report::Kind::CannotOpenFile, report::Subject::HostPath(source));
    }
    measured = MeasuredSource{std::move(opened.value().file), info.size, info, opening.TakeBytesRead()};
    return {};
}

bool HasMoreBytes(host::File& source) {
    char extra = 0;
    auto read = source.Read(&extra, 1);
    return read && read.value() > 0;
}

}  // namespace packing
