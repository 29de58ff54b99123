// The archive writer: streams the listed files into one archive.
//
// The archive is built in a temporary file beside its final name and renamed
// onto that name only once it is complete, so a failure or a kill never
// leaves a partial archive under the name. Each source is opened once and
// measured through the open file, and exactly the measured number of bytes is
// copied, so a record's data size always agrees with the data that follows it
// and the reader never loses its place.
//
// Small records are gathered in one buffer and written to the archive when it
// is full; large files are copied straight from the source to the archive.
// The buffer is also written out before anything is printed, so the
// transcript of a pack whose archive cannot be written stops where it would
// stop if every record were written at once: nothing is printed for entries
// after the one whose bytes failed to reach the archive. A source that fails
// while it is read is taken back out, so it leaves nothing in the archive,
// like a source that cannot be opened; only a failure to write the archive
// itself gives the archive up.
//
// Compressed into a file, the archive goes into the compressor's pipe as it
// is written instead, the entry being written held back until it is settled
// (ArchiveSink::HoldBack), so the compressor gets the same bytes while the
// walk goes on.
#include "archive/writer.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/format.h"
#include "archive/names.h"
#include "archive/pack_output.h"
#include "archive/pack_sources.h"
#include "archive/packed_archive.h"
#include "archive/record_data.h"
#include "archive/record_fields.h"
#include "archive/windows_names.h"
#include "host/console.h"
#include "host/path.h"
#include "report/progress.h"
#include "report/report.h"

namespace {

namespace fmt = archive_format;
using namespace packing;

// Packs one entry. A source that is left out is reported here and is no
// failure of the archive; the result fails only when the archive cannot be
// written any further.
host::Status PackEntry(ArchiveOutput& archive, SourceOpening& opening, const std::string& source,
                       const std::string& listed_name) {
    // The entry's name field as the job asked for it, in the code page
    // packed for, before any attribute text.
    const std::string requested = windows_names::ForWindows(listed_name, archive.folded_names);
    std::string stored_name = requested;
    const bool with_attributes = fmt::SplitStoredName(stored_name).has_attributes;
    std::optional<host::LinkInfo> without_data;
    if (with_attributes) {
        bool looked = false;
        if (host::Status said = LookAtName(archive, source, without_data, looked); !said || !looked) {
            return said;
        }
    }
    const bool makes_directory =
        without_data && !without_data->is_link && without_data->kind == host::EntryKind::Directory;
    bool storable = false;
    if (host::Status checked =
            CheckStoredName(archive, source, stored_name, makes_directory, storable);
        !checked || !storable) {
        return checked;
    }
    if (without_data) return PackWithoutData(archive, source, *without_data, std::move(stored_name));
    std::optional<MeasuredSource> measured;
    VARKEL_TRY(MeasureSource(archive, opening, source, measured));
    if (!measured) return {};
    std::optional<host::FileInfo> info;
    if (with_attributes) {
        // The attributes of the very file whose bytes are packed.
        bool fits = false;
        if (host::Status added = AddFileAttributes(archive, *measured, source, stored_name, info, fits);
            !added || !fits) {
            archive.opener.Retire(std::move(measured->file));
            return added;
        }
        if (info && info->links > 1) {
            if (const auto first = archive.first_names.find(FileKey(*info));
                first != archive.first_names.end()) {
                archive.opener.Retire(std::move(measured->file));
                return PackSecondName(archive, source, *info, first->second, requested);
            }
        }
    }
    if (archive.request.checksums) {
        bool fits = false;
        VARKEL_TRY(AddChecksumWords(archive, source, stored_name, /*of_data=*/true, fits));
        if (!fits) {
            archive.opener.Retire(std::move(measured->file));
            return {};
        }
    }
    windows_names::TellWindowsBuffer(stored_name);
    Observer(archive).BeforeCopying(source);
    const std::int64_t before = archive.sink.size();
    host::Status written = WriteRecord(archive, *measured, source, stored_name);
    archive.opener.Retire(std::move(measured->file));
    if (written && info && info->links > 1 && archive.sink.size() > before) {
        archive.first_names.emplace(FileKey(*info),
                                    std::string(fmt::SplitStoredName(listed_name).exact));
    }
    return written;
}

// The path a stored name creates when unpacked, as every reader sees it.
std::string PathOfEntry(const std::string& stored_name) {
    return names::PathOf(fmt::SplitStoredName(stored_name)).path;
}

// Names each of the records [first, end) of `archive.written`, which share
// one hash, whose path an earlier one of them already creates.
void ReportRepeats(const ArchiveOutput& archive, std::size_t first, std::size_t end) {
    std::vector<std::string> seen;  // the paths met so far, in list order
    std::string stored_name;
    for (std::size_t at = first; at < end; ++at) {
        archive.request.entries->StoredNameInto(archive.request.first + archive.written[at].entry,
                                                stored_name);
        std::string path = PathOfEntry(stored_name);
        if (std::find(seen.begin(), seen.end(), path) == seen.end()) {
            seen.push_back(std::move(path));
            continue;
        }
        report::StoredTwice(names::Typed(path), report::Subject::ProgramPath(archive.shown));
    }
}

// Names each record whose path an earlier record of the same archive
// already creates: the archive keeps both, but an unpack keeps only the
// last, so the run fails. Flattened trees (PRESERVE_DIRECTORY_TREE=OFF) and
// two ADDFILE lines of one stored name come to this. Only records of one
// hash are compared by name.
void ReportStoredTwice(ArchiveOutput& archive) {
    std::vector<WrittenName>& written = archive.written;
    std::sort(written.begin(), written.end());
    for (std::size_t first = 0; first < written.size();) {
        std::size_t end = first + 1;
        while (end < written.size() && written[end].hash() == written[first].hash()) ++end;
        if (end - first > 1) ReportRepeats(archive, first, end);
        first = end;
    }
    written = {};
}

host::Status WriteArchive(ArchiveOutput& archive) {
    const PackRequest& request = archive.request;
    const auto header = fmt::EncodeHeader(static_cast<std::int32_t>(request.end));
    VARKEL_TRY(archive.sink.Append({header.data(), header.size()}));
    std::string source;  // the entry's strings, made in place for each entry
    std::string stored_name;
    SourceOpening opening(archive.opener, *request.entries, request.first,
                          request.end - request.first, request.threads);
    // Beside the job's lines on the same terminal it would break their dots.
    ProgressLine progress("packing " + host::ToHostPath(archive.shown), /*beside_output=*/true);
    const auto files = static_cast<std::int64_t>(request.end - request.first);
    // Made once: growing it by doubling would hold two copies at a time.
    archive.written.reserve(request.end - request.first);
    for (std::size_t entry = request.first; entry < request.end; ++entry) {
        VARKEL_TRY(AdvanceProgress(archive));
        if (progress.active()) {
            progress.UpdateFiles(static_cast<std::int64_t>(entry - request.first), files,
                                 archive.sink.size());
        }
        request.entries->SourceInto(entry, source);
        request.entries->StoredNameInto(entry, stored_name);
        const std::int64_t before = archive.sink.size();
        host::Status packed = PackEntry(archive, opening, source, stored_name);
        opening.EndEntry(source);
        if (!packed) return packed;
        if (archive.sink.size() > before) {
            archive.written.emplace_back(archive.entry_path_hash,
                                         static_cast<std::uint32_t>(entry - request.first));
            if (archive.request.list_names) {
                report::Name(names::Listed(names::PathOf(fmt::SplitStoredName(stored_name)), false));
            }
        }
    }
    ReportStoredTwice(archive);
    return {};
}

host::Status FinishArchive(ArchiveOutput& archive, bool into_compressor) {
    archive.opener.CloseAll();
    VARKEL_TRY(archive.sink.Complete());
    Observer(archive).Finished();
    if (into_compressor) return {};  // its pipe is closed
    if (!archive.packed) return archive.sink.file().Close();
    return archive.packed->Finish(archive.sink.file());
}

// Turns the archive's output into the compressor's pipe, before its first
// byte, when its temporary file has no name: the compressor's result is
// then nameless too, and nothing is left of either by a run that ends.
bool IntoCompressor(ArchiveOutput& archive, const CompressorStart& start) {
    if (!archive.packed->HoldNameless(archive.sink.file())) return false;
    host::Result<host::File> pipe = start(*archive.packed);
    if (!pipe) return false;
    archive.sink.HoldBack(std::move(pipe.value()));
    return true;
}

// Gives up on an archive that could not be written: the temporary file goes
// with the archive output, so nothing partial remains.
void AbandonArchive(const std::string& archive_path, const host::Error& error) {
    report::Error(report::Kind::CannotWriteArchive, report::Subject::ProgramPath(archive_path),
                  "cannot write archive", error);
}

template <typename Reason>
void RefuseArchive(const std::string& shown, const Reason& reason) {
    report::Error(report::Kind::CannotCreateArchive, report::Subject::ProgramPath(shown),
                  "cannot create archive", reason);
}

}  // namespace

bool RefuseTarget(const ArchiveTarget& target) {
    if (!target.refusal()) return false;
    RefuseArchive(target.archive().shown, *target.refusal());
    return true;
}

namespace {

// PackToTemporary, or PackThroughCompressor with `start`.
WrittenArchive PackIntoTarget(const PackRequest& request, ArchiveTarget target,
                              const CompressorStart* start) {
    const std::string& archive_path = target.archive().shown;
    Observer(request).Starting(archive_path);
    WrittenArchive result{std::nullopt, false, request.dots_so_far};
    if (RefuseTarget(target)) return result;
    if (const std::optional<std::string>& leads_to = target.link_target()) {
        // Written through the link, as a copy onto it would be: say so, since
        // the file replaced is not the one the job names.
        report::Note(report::Subject::ProgramPath(archive_path), "a link",
                     "the archive replaces " + names::Typed(*leads_to) + "; the link stays");
    }
    host::Result<ArchiveOutput> archive = OpenArchiveOutput(request, target);
    if (!archive) {
        RefuseArchive(archive_path, archive.error());
        return result;
    }
    result.into_compressor = start != nullptr && IntoCompressor(archive.value(), *start);
    Observer(request).ArchiveCreated();
    Observer(request).Packing(static_cast<std::int32_t>(request.end), request.name);
    host::Status written = WriteArchive(archive.value());
    if (written) written = FinishArchive(archive.value(), result.into_compressor);
    result.dots_so_far = archive.value().sink.dots();
    result.cut_short = archive.value().sink.CutShort();
    result.size = archive.value().sink.size();
    if (!written) {
        AbandonArchive(archive_path, written.error());
        return result;  // the temporary file goes with the archive output
    }
    result.packed.emplace(std::move(*archive.value().packed));
    result.complete = true;
    return result;
}

}  // namespace

WrittenArchive PackToTemporary(const PackRequest& request, ArchiveTarget target) {
    return PackIntoTarget(request, std::move(target), nullptr);
}

WrittenArchive PackThroughCompressor(const PackRequest& request, ArchiveTarget target,
                                     const CompressorStart& start) {
    return PackIntoTarget(request, std::move(target), &start);
}

WrittenArchive PackToStream(const PackRequest& request, host::File stream) {
    const std::string& shown = request.name;
    Observer(request).Starting(shown);
    std::optional<host::FileIdentity> identity;
    if (auto known = stream.Identity()) identity = known.value();
    ArchiveSink sink(std::move(stream), /*streamed=*/true, request.dots_so_far);
    ArchiveOutput archive{request, std::nullopt, std::move(sink), shown, identity, std::nullopt,
                          FileOpener()};
    Observer(request).Packing(static_cast<std::int32_t>(request.end), shown);
    host::Status written = WriteArchive(archive);
    if (written) written = FinishArchive(archive, false);
    WrittenArchive result{std::nullopt, written.ok(), archive.sink.dots()};
    if (!written) AbandonArchive(shown, written.error());
    return result;
}

// ---- The job's lines -------------------------------------------------------------

void PackObserver::Starting(const std::string& shown) { report::Line("packing 2 " + shown + "\n"); }

void PackObserver::Packing(std::int32_t count, const std::string& name) {
    report::Line("Packing " + std::to_string(count) + " files in " + name + "\n");
}

void PackObserver::Dot() {
    report::Line(".");
    host::FlushOutput();
}

void PackObserver::Finished() { report::Line("\n"); }
