#include "archive/pack_sources.h"

#include <utility>

#include "host/path.h"

namespace packing {

namespace {

host::Status ReportSelfInclusion(ArchiveOutput& archive, const std::string& source) {
    // Leaving the archive out is what was asked for: no failure is recorded.
    return ReportError(archive, report::Kind::OutputFileItself, report::Subject::HostPath(source));
}

bool IsTheArchive(const ArchiveOutput& archive, const host::FileInfo& source) {
    return source.identity == archive.own_identity ||
           source.identity == archive.existing_identity;
}

}  // namespace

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
    measured = MeasuredSource{std::move(opened.value().file), info.size, info};
    return {};
}

bool HasMoreBytes(host::File& source) {
    char extra = 0;
    auto read = source.Read(&extra, 1);
    return read && read.value() > 0;
}

}  // namespace packing
