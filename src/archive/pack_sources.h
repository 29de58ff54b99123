// The sources of a pack: opened in list order (ahead of the writer where
// descriptors allow), each measured through its open file and checked not to
// be the archive itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "archive/job_state.h"
#include "archive/pack_output.h"
#include "host/file.h"
#include "io/file_opener.h"
#include "io/files_ahead.h"
#include "io/files_in_parallel.h"
#include "io/worker_pool.h"

namespace packing {

class SourceOpening {
public:
    // `threads`: how many threads open and read the sources (0: every core
    // this process may use). With one, or where descriptors are scarce, the
    // writer reads each source itself as it packs it, with the sources
    // opened ahead on one helper thread; with more, a pool of workers opens
    // them and reads the small ones whole before the writer takes them up.
    SourceOpening(FileOpener& opener, const ActionList& entries, std::size_t first,
                  std::size_t count, unsigned threads);

    // The source of the entry taken up now, opened, with its look.
    host::Result<host::OpenedFile> Open(const std::string& source);
    // What a worker read of the source just opened, from its start (its
    // measured size and one byte more asked for), or how that read failed;
    // nothing when it was not read ahead. Its bytes stay until the next Open.
    std::optional<host::Result<std::string_view>> TakeBytesRead() {
        return std::exchange(bytes_read_, std::nullopt);
    }
    // Ends the entry: a source opened ahead for it and not used is closed.
    void EndEntry(const std::string& source);

private:
    FileOpener& opener_;
    std::optional<WorkerPool> pool_;            // before what gives it work, which goes first
    std::optional<FilesInParallel> parallel_;
    std::optional<FilesAhead> ahead_;
    std::optional<host::Result<std::string_view>> bytes_read_;
    bool taken_ = false;
};

// A source that passed every check: open, measured and not the archive,
// with the look taken when it was opened.
struct MeasuredSource {
    host::File file;
    std::int64_t size = 0;
    host::FileInfo info;
    // Its bytes as a worker read them (SourceOpening::TakeBytesRead): the
    // file's position is then past them.
    std::optional<host::Result<std::string_view>> bytes_read = std::nullopt;
};

// Opens and measures a source; an empty `measured` when it is left out, which
// is reported here. The identity and the size both come from the one look
// taken when the source was opened.
host::Status MeasureSource(ArchiveOutput& archive, SourceOpening& opening,
                           const std::string& source, std::optional<MeasuredSource>& measured);

// Whether a source still holds a byte past what was read of it.
bool HasMoreBytes(host::File& source);

}  // namespace packing
