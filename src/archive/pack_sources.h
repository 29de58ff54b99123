// The sources of a pack: opened in list order (ahead of the writer where
// descriptors allow), each measured through its open file and checked not to
// be the archive itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "archive/job_state.h"
#include "archive/pack_output.h"
#include "host/file.h"
#include "io/file_opener.h"
#include "io/files_ahead.h"

namespace packing {

class SourceOpening {
public:
    SourceOpening(FileOpener& opener, const ActionList& entries, std::size_t first,
                  std::size_t count)
        : opener_(opener) {
        ahead_.emplace(opener, count, [&entries, first](std::size_t index, std::string& host_path) {
            entries.SourceInto(first + index, host_path);
        });
    }

    // The source of the entry taken up now, opened, with its look.
    host::Result<host::OpenedFile> Open(const std::string& source) {
        taken_ = true;
        return ahead_ ? ahead_->Take(source) : opener_.OpenForReading(source);
    }
    // Ends the entry: a source opened ahead for it and not used is closed.
    void EndEntry(const std::string& source) {
        if (ahead_ && !taken_) {
            if (auto unused = ahead_->Take(source)) opener_.Retire(std::move(unused.value().file));
        }
        taken_ = false;
    }

private:
    FileOpener& opener_;
    std::optional<FilesAhead> ahead_;
    bool taken_ = false;
};

// A source that passed every check: open, measured and not the archive,
// with the look taken when it was opened.
struct MeasuredSource {
    host::File file;
    std::int64_t size = 0;
    host::FileInfo info;
};

// Opens and measures a source; an empty `measured` when it is left out, which
// is reported here. The identity and the size both come from the one look
// taken when the source was opened.
host::Status MeasureSource(ArchiveOutput& archive, SourceOpening& opening,
                           const std::string& source, std::optional<MeasuredSource>& measured);

// Whether a source still holds a byte past what was read of it.
bool HasMoreBytes(host::File& source);

}  // namespace packing
