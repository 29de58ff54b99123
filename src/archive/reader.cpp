// The archive reader: recreates the stored files under the output directory.
//
// The archive is read by one walk (archive_walk), whose entries come with
// their verdicts: every stored name has passed a safety check before it
// reaches the file system, so nothing is ever written outside the output
// directory, and malformed or cut-off archives are reported with where they
// went wrong instead of being read as garbage. The files themselves are
// made by the extractor, beneath the output directory's descriptor
// (unpack_entries).
#include "archive/reader.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "archive/archive_source.h"
#include "archive/archive_walk.h"
#include "archive/format.h"
#include "archive/job_paths.h"
#include "archive/job_state.h"
#include "archive/names.h"
#include "archive/record_decoder.h"
#include "archive/selection.h"
#include "archive/unpack_entries.h"
#include "archive/unpack_run.h"
#include "archive/unpack_workers.h"
#include "host/console.h"
#include "host/folder.h"
#include "host/path.h"
#include "host/users.h"
#include "paths/path_helpers.h"
#include "report/progress.h"
#include "report/report.h"
#include "report/run_context.h"

namespace {

namespace fmt = archive_format;
using namespace unpacking;

// ---- Entries ---------------------------------------------------------------------

// Says that the leading part of a stored name is not part of the path the
// entry creates, in the form the path was read from.
void AnnounceRemoved(const ArchiveEntry& entry) {
    if (entry.path.removed.empty()) return;
    report::RemovedPrefix(names::Printable(entry.path.removed),
                          names::Printable(names::ReadFrom(entry.Parts(), entry.path)));
}

// What an unpack cannot make, by the walk's verdict: the reason, or none.
std::optional<std::string> RefusalOf(const ArchiveEntry& entry) {
    if (entry.verdict == names::Verdict::NoFileName) return "no file name";
    if (entry.refusal == Refusal::None) return std::nullopt;
    return RefusalReason(entry);
}

// An entry the walk says no unpack can make: the line of one that could
// not be written, and why; past the first ones of a run, entries without a
// name are only counted.
void ReportRefused(UnpackRun& run, const RecordName& name, const std::string& reason) {
    if (name.typed.empty() && !run.unnamed.Show()) {
        report::Record(report::Kind::CouldNotWrite);
        return;
    }
    report::Error(report::Kind::CouldNotWrite, name.shown);
    // Tar's output has no other line for it: a record without a name too.
    if (!name.typed.empty() || report::TarOutput()) report::Note(name.typed, "cannot write", reason);
}

// Attribute words that cannot be read are passed over, as words this
// version does not know are: the entry is made with the rest, and a person
// is told (--test notes them the same way).
void NoteUnreadableWords(const ArchiveEntry& entry, const RecordName& name) {
    for (const std::string& word : entry.malformed) {
        report::Note(name.typed.empty() ? name.shown : name.typed, "attribute left out",
                     "`" + names::Printable(word) + "' cannot be read");
    }
}

// Recreates one entry under the path its name creates (names.h), or onto
// the stream (-O). The job's lines about it show the stored name's program
// form.
Step ExtractEntry(UnpackRun& run, const ArchiveEntry& entry) {
    const RecordName name = NameOf(entry);
    if (entry.named) EndUnnamedRun(run);
    if (entry.verdict == names::Verdict::ClimbsOut) {
        // A file the archive holds is not restored: the unpack has failed.
        report::Error(report::Kind::NotRestored, names::Listed(entry.path, false), "not written",
                      "a `..' would lead out of the output directory");
        return PassOver(run);
    }
    // The output directory is already there, and its mode and time are the
    // user's.
    if (entry.verdict == names::Verdict::PassOver) return PassOver(run);
    if (const std::optional<std::string> refused = RefusalOf(entry)) {
        ReportRefused(run, name, *refused);
        return PassOver(run);
    }
    AnnounceRemoved(entry);
    NoteUnreadableWords(entry, name);
    // Two entries of this archive write one path: the earlier is lost.
    if (entry.stored_twice) {
        report::StoredTwice(name.typed, report::Subject::ProgramPath(run.archive_name));
    }
    // A second name of itself: one path packed twice; the file is there.
    if (entry.second_name && entry.first_name.path == entry.path.path) return Made(run, name);
    // Whatever was restored under this path goes now: a file written again
    // comes back when it is complete.
    run.restored.erase(PathKey(entry.path.path));
    if (run.request.manner.to_stream != nullptr) {
        if (entry.second_name) return StreamSecondName(run, entry, name);
        if (entry.without_data) {
            (void)PassOverDamaged(run, name);
            return Step::Next;
        }
        return WriteFile(run, entry, name, host::File());
    }
    if (entry.second_name) return ExtractSecondName(run, entry, name);
    if (entry.without_data) return ExtractWithoutData(run, entry, name);
    host::Result<Extractor::Created> output = run.extractor.Create(entry.path.path);
    if (!output) {
        ReportNotWritten(run, name, output.error());
        return PassOver(run);
    }
    if (output.value().replaced_own_file && !entry.stored_twice) {
        report::StoredTwice(name.typed, report::Subject::ProgramPath(run.archive_name));
    }
    return WriteFile(run, entry, name, std::move(output.value().file));
}

// Names each file written whole from bytes that may be wrong: those the
// source found, after delivering them, may be wrong, and those within its
// unchecked span before bytes that decoded as damage (the source may have
// been stopped before it could find its own fault).
void ReportPossiblyDamaged(UnpackRun& run) {
    std::int64_t suspect_from = run.source.Finish();
    const std::optional<DecodeProblem>& problem = run.walk.problem();
    const std::int64_t span = run.source.UncheckedSpan();
    if (problem && problem->kind == DecodeProblem::Kind::Damaged && span > 0) {
        const std::int64_t before_damage = std::max<std::int64_t>(0, problem->offset - span);
        suspect_from = suspect_from < 0 ? before_damage : std::min(suspect_from, before_damage);
    }
    if (suspect_from < 0) return;
    for (const WrittenFile& file : run.recent) {
        if (file.end > suspect_from) report::Error(report::Kind::PossiblyDamaged, file.shown);
    }
}

// A piece that does not follow the file it belongs to: the archive is
// damaged there. The file before it is incomplete when the stray piece is
// its own; the piece is restored under its own name, as an older reader
// restores it, so that nothing of it is lost.
void ReportStrayPiece(UnpackRun& run, const ArchiveEntry& entry) {
    EndUnnamedRun(run);
    report::Error(report::Kind::DamagedArchive,
                  run.archive_name + " at byte " + std::to_string(entry.offset), "damaged",
                  entry.stray);
    if (entry.stray_awaited > 0 && run.last_file) ReportPartial(*run.last_file);
}

// The archive ends inside an entry's name: the file is still made, empty,
// under the part of the name that was read, and kept as partial.
Step ExtractUnderPartName(UnpackRun& run, const ArchiveEntry& entry) {
    const RecordName name = NameOf(entry);
    if (entry.Makes()) {
        host::Result<Extractor::Created> output = run.extractor.Create(entry.path.path);
        if (output) {
            (void)output.value().file.Close();
            ObserverOf(run.request).RecordDone();
            ReportTruncated(run);
            ReportPartial(name);
            return Step::Stop;
        }
        ReportNotWritten(run, name, output.error());
    }
    return ReportEarlyStop(run);
}

Step UnpackEntry(UnpackRun& run, const ArchiveEntry& entry) {
    if (!entry.stray.empty()) ReportStrayPiece(run, entry);
    run.last_file.reset();
    // -O: a second name chosen sends the data of its first name, chosen or not.
    if (run.request.manner.to_stream != nullptr && !entry.without_data && entry.Makes()) {
        run.file_offsets[PathKey(entry.path.path)] = entry.offset;
    }
    // An entry not asked for is passed over without a dot.
    if (!IsChosen(run.request, entry.stored_path)) return PassOver(run);
    if (!entry.name_complete) return ExtractUnderPartName(run, entry);
    const Step step = ExtractEntry(run, entry);
    return run.output_removed ? Step::Stop : step;
}

// Opens the output directory, creating it when it is missing, and makes it
// the current directory; with none named the current directory is the
// output directory. Every file is then made beneath this descriptor.
host::Result<host::Folder> OpenOutputDirectory(const JobPath& output) {
    if (output.shown.empty()) return host::Folder::Open(".");
    auto folder = host::Folder::Open(output.path);
    if (!folder) {
        (void)CreateDir(output.path.c_str());
        folder = host::Folder::Open(output.path);
    }
    if (!folder) return folder;
    if (host::Status entered = folder.value().MakeCurrent(); !entered) return entered.error();
    return folder;
}

// The same, after the lines that say so, reporting an output directory
// that cannot be entered.
std::optional<host::Folder> EnterOutputDirectory(const UnpackRequest& request) {
    ObserverOf(request).Starting(!request.output.shown.empty());
    host::Result<host::Folder> folder = OpenOutputDirectory(request.output);
    if (folder) return std::move(folder.value());
    report::Error(report::Kind::CannotEnterOutputDirectory,
                  report::Subject::ProgramPath(request.output.shown), "cannot enter", folder.error());
    return std::nullopt;
}

// Walks the archive `source` delivers into the output directory.
void ReadRecords(const UnpackRequest& request, const std::string& archive_name,
                 const std::optional<host::FileIdentity>& identity, host::Folder output,
                 ByteSource& source, const ReadAgain& read_again) {
    ArchiveWalk walk(source, /*verify_skipped=*/false, request.strip);
    fmt::HeaderBytes header{};
    if (!walk.ReadHeader(header)) {
        ReportDecodeProblem(walk.problem(), archive_name);
        return;
    }
    ObserverOf(request).HeaderRead(header);
    if (fmt::GetInt32(header.data() + fmt::kFileCountOffset) >= 1) {
        UnpackRun run{request, archive_name, source, walk,
                      Extractor(std::move(output), identity, request.manner.keep_old_files,
                                BeforeMakingFor(request)),
                      read_again,
                      AttributeRestorer(host::EffectiveUserId() == 0 &&
                                        !request.manner.no_same_owner)};
        ProgressLine progress("unpacking " + host::ToHostPath(archive_name),
                              /*beside_output=*/true);
        UnpackWorkers workers(run, request.read_back.threads);
        while (const ArchiveEntry* entry = walk.Next()) {
            if (progress.active() && !source.ShowsOwnProgress()) {
                progress.Update(entry->offset, source.Total());
            }
            if (workers.Takes(*entry)) {
                if (workers.Give(*entry) == Step::Stop) break;
                continue;
            }
            // Every entry before it is made and told first.
            if (workers.Settle() == Step::Stop || UnpackEntry(run, *entry) == Step::Stop) break;
        }
        (void)workers.Settle();
        // The archive ends, or stops being readable.
        if (!run.problem_reported && walk.problem()) ReportEarlyStop(run);
        EndUnnamedRun(run);
        ReportPossiblyDamaged(run);
        ApplyDirectoryAttributes(run);
    }
    (void)source.Finish();
    host::FlushOutput();
    names::SayIfDecoded(report::Subject::ProgramPath(archive_name));
    if (request.members != nullptr) selection::ReportNotFound(*request.members);
}

// Unpacks the records `source` delivers: the job's lines, then the records,
// under the output directory.
void UnpackFrom(const UnpackRequest& request, const std::string& archive_name,
                const std::optional<host::FileIdentity>& identity, ByteSource& source,
                const ReadAgain& read_again) {
    std::optional<host::Folder> output = EnterOutputDirectory(request);
    if (output) ReadRecords(request, archive_name, identity, std::move(*output), source, read_again);
}

// The bytes of an archive file from `offset` on, read where they lie
// without moving the file's own position.
class BytesAt : public ByteSource {
public:
    BytesAt(host::File& file, std::int64_t offset, std::int64_t size)
        : file_(file), position_(offset), size_(size) {}
    host::Result<std::size_t> Read(char* buffer, std::size_t capacity) override {
        const auto wanted = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(capacity), size_ - position_));
        if (wanted == 0) return std::size_t{0};
        auto got = file_.ReadAt(buffer, wanted, position_);
        if (got) position_ += static_cast<std::int64_t>(got.value());
        return got;
    }

private:
    host::File& file_;
    std::int64_t position_;
    std::int64_t size_;
};

void UnpackArchive(const UnpackRequest& request, const std::string& archive_name,
                   host::Result<ArchiveSource> opened) {
    std::optional<host::Folder> output = EnterOutputDirectory(request);
    if (!output) return;
    // Only a regular file is read this way: its size bounds the records.
    host::Result<std::int64_t> size =
        opened ? opened.value().Size() : host::Result<std::int64_t>(opened.error());
    if (!size) {
        report::Error(report::Kind::CannotOpenArchive, report::Subject::ProgramPath(archive_name),
                      "cannot open archive", size.error());
        return;
    }
    host::File& file = opened.value().file();
    const ReadAgain read_again = [&file, end = size.value()](std::int64_t offset) {
        return std::unique_ptr<ByteSource>(std::make_unique<BytesAt>(file, offset, end));
    };
    // Records are read in small pieces: headers, names, small files.
    FileSource source(file, size.value(), fmt::kCopyBufferSize);
    ReadRecords(request, archive_name, opened.value().identity(), std::move(*output), source,
                read_again);
}

}  // namespace

void unpackfiles(std::string archive_name) { unpack_archive_at(JobPath{archive_name, archive_name}); }

UnpackRequest UnpackRequestFromSettings() {
    UnpackRequest request;
    if (!DIR_OUT.empty()) request.output = OutputDirectoryPath();
    request.read_back.threads = job_threads;
    return request;
}

void unpack_archive_at(const JobPath& archive) {
    // Opened before the directory changes: the path is relative to the caller's.
    unpack_archive_source(UnpackRequestFromSettings(), archive.shown, ArchiveSource::Open(archive));
}

void unpack_archive_source(const UnpackRequest& request, const std::string& archive_name,
                           host::Result<ArchiveSource> archive) {
    UnpackArchive(request, archive_name, std::move(archive));
}

void unpack_archive_from(const UnpackRequest& request, const std::string& archive_name,
                         const host::File& archive, ByteSource& source,
                         const ReadAgain& read_again) {
    std::optional<host::FileIdentity> identity;
    if (auto known = archive.Identity()) identity = known.value();
    UnpackFrom(request, archive_name, identity, source, read_again);
}

// ---- The job's lines -------------------------------------------------------------

void UnpackObserver::Starting(bool output_named) {
    report::Line("char* StartingDir;\n");
    report::Line("GetCurrentDirectory(DirNameSize,StartingDir); TODO TODO TODO !\n");
    if (!output_named) report::Line("No Output Directory specified , assuming current directory..");
    report::Line("SetCurrentDirectory(DIR_OUT.c_str());\n");
}

void UnpackObserver::HeaderRead(const archive_format::HeaderBytes& header) {
    namespace fmt = archive_format;
    report::Line(std::string{header[0], header[1]} + "\n");
    report::Line("Password protection = " + std::string(1, header[fmt::kProtectionOffset]) + "\n");
    report::Line("Size = " + std::to_string(fmt::GetInt32(header.data() + fmt::kSizeFieldOffset)) +
                "\n");
    report::Line("Files inside = " +
                std::to_string(fmt::GetInt32(header.data() + fmt::kFileCountOffset)) + "\n");
    report::Line("\n");
}

void UnpackObserver::RecordDone() {
    report::Line(".");
    FlushProgress();
}

void UnpackObserver::UnnamedNotShown(long long count) {
    report::Line("\n... and " + std::to_string(count) + " more records without a name\n");
}
