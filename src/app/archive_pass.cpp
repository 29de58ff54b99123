#include "app/archive_pass.h"

#include <utility>
#include <vector>

#include "archive/archive_source.h"
#include "archive/code_page.h"
#include "archive/format.h"
#include "archive/names.h"
#include "archive/selection.h"
#include "compress/bzip2_bridge.h"
#include "host/console.h"
#include "report/progress.h"
#include "report/report.h"

namespace {

namespace fmt = archive_format;
using names::Printable;

// The archive open for reading, and its bytes: through its compressor when
// it is compressed data (which runs on every core it can, and checks its
// data as it goes); "-" is standard input.
struct OpenedArchive {
    ArchiveSource archive;
    ArchiveBytes bytes;
};

std::optional<OpenedArchive> Open(const std::string& path, const ReadBack& read_back) {
    const bool from_input = IsStandardInput(path);
    host::Result<ArchiveSource> archive =
        from_input ? ArchiveSource::StandardInput(path)
                   : ArchiveSource::Open(JobPath{path, host::FromHostPath(path)});
    host::Result<ArchiveBytes> bytes =
        archive ? BytesOf(archive.value(), /*report_failure=*/false, 0, read_back)
                : host::Result<ArchiveBytes>(archive.error());
    if (!bytes) {
        // A compressor that is not installed is named with its package.
        const std::string missing =
            archive ? NotStartedAdvice(CompressionOf(archive.value(), read_back), bytes.error().code)
                    : std::string();
        report::Error(report::Kind::ArchiveUnreadable, ArchiveSubject(path), "cannot open archive",
                      missing.empty() ? bytes.error().Text() : missing);
        return std::nullopt;
    }
    return OpenedArchive{std::move(archive.value()), std::move(bytes.value())};
}

}  // namespace

std::string ArchiveSubject(const std::string& path) {
    return IsStandardInput(path) ? "standard input" : path;
}

void ReportMissedNames(const selection::MemberChoice* choice) {
    if (choice != nullptr) selection::ReportNotFound(*choice);
}

std::optional<Pass> WalkOver(const std::string& path, const ReadBack& read_back,
                             selection::MemberChoice* choice,
                             const std::function<void(const ArchiveEntry&)>& each, bool verify,
                             const EntryReader& read, std::size_t strip) {
    std::optional<OpenedArchive> archive = Open(path, read_back);
    if (!archive) return std::nullopt;
    ArchiveWalk walk(*archive->bytes.source, verify, strip);
    fmt::HeaderBytes header{};
    Pass pass;
    if (walk.ReadHeader(header)) {
        pass.counted = fmt::GetInt32(header.data() + fmt::kFileCountOffset);
        ByteSource& source = *archive->bytes.source;
        ProgressLine progress((verify ? "checking " : "listing ") + path, /*beside_output=*/true);
        while (const ArchiveEntry* entry = walk.Next()) {
            if (progress.active() && !source.ShowsOwnProgress()) {
                progress.Update(entry->offset, source.Total());
            }
            // The archive ends inside this one's name: the problem says so.
            if (!entry->name_complete) continue;
            if (choice != nullptr && !choice->Takes(entry->stored_path)) {
                walk.SkipUnchecked();
                continue;
            }
            if (read) read(walk, *entry);
            walk.Skip();
            each(*entry);
            ++pass.files;
            pass.bytes += entry->size;
            // A reader that has gone (head) ends the walk at once.
            if (host::OutputBroken()) {
                pass.output_broken = true;
                return pass;
            }
        }
    }
    pass.found = walk.found();
    pass.problem = walk.problem();
    (void)archive->bytes.source->Finish();
    names::SayIfDecoded(path);
    if (archive->bytes.decompressed != nullptr && archive->bytes.decompressed->failed()) {
        pass.tool_failed_after = archive->bytes.decompressed->delivered();
        pass.compressor = CompressorName(archive->bytes.compression);
        // Data that ends early is the tool's failure, not a fault of its own.
        if (pass.problem && pass.problem->kind != DecodeProblem::Kind::Damaged) pass.problem.reset();
    }
    return pass;
}

// ---- The tester ------------------------------------------------------------------

void EntryTest::Look(const ArchiveEntry& entry) {
    const std::int64_t offset = entry.offset;
    if (!entry.stray.empty()) Problem(offset, entry.stray);
    if (Damaged(entry.checksum)) {
        ReportDamagedData(entry);
    } else if (Damaged(entry.record_checksum) && entry.named) {
        // A record without a name is a problem already, and told once a run.
        Problem(entry.record_checksum_offset,
                "`" + names::Listed(entry.path, false) + "' is damaged: " + DamageReason(entry));
    }
    if (entry.named) EndUnnamedRun();
    const std::string shown = entry.named ? entry.Listed() : std::string();
    CheckVerdict(entry, shown);
    if (entry.stored_twice) {
        Problem(offset, "`" + shown + "' is stored twice: unpacking keeps only the last");
    }
    // The notes are for a person reading --test; --compare tells damage alone.
    if (telling_ == Telling::Compare) return;
    if (entry.verdict == names::Verdict::Make) NoteRemovedPrefix(entry);
    if (entry.Parts().exact.empty()) NoteUndefinedBytes(entry, shown);
    if (entry.verdict == names::Verdict::Make) NoteWindowsRefusals(entry, shown);
    // Words that cannot be read are passed over, as words this version
    // does not know are: a note, as unpacking notes them.
    for (const std::string& word : entry.malformed) {
        Note("byte " + std::to_string(offset) + ": note: attribute `" + Printable(word) + "' of `" +
             shown + "' cannot be read; unpacking leaves it out");
    }
}

void EntryTest::End(const Pass& pass) {
    EndUnnamedRun();
    if (pass.problem) Problem(pass.problem->offset, pass.problem->detail);
    if (pass.tool_failed_after) {
        Problem(*pass.tool_failed_after,
                "the compression tool failed: the " + pass.compressor +
                    " data is damaged or cut short");
    }
    if (telling_ == Telling::Test && !pass.problem && !pass.tool_failed_after &&
        pass.counted != pass.found) {
        // The writer's own archives can differ: skipped entries, packs after BEGINLIST.
        Note("note: the header counts " + std::to_string(pass.counted) + " files, " +
             std::to_string(pass.found) + " were found");
    }
}

// A file whose data does not match its checksum.
void EntryTest::ReportDamagedData(const ArchiveEntry& entry) {
    report::Error(report::Kind::FoundDamage, names::Listed(entry.path, false), "damaged",
                  ChecksumReason(entry.checksum));
    ++problems_;
}

void EntryTest::Problem(std::int64_t offset, const std::string& what) {
    report::Error(report::Kind::FoundDamage, archive_, "byte " + std::to_string(offset), what);
    ++problems_;
}

void EntryTest::Note(const std::string& line) { report::Note(archive_, line); }

// An entry that unpacking would refuse is a problem; past the first of a
// run, records without a name are only counted.
void EntryTest::CheckVerdict(const ArchiveEntry& entry, const std::string& shown) {
    if (entry.verdict == names::Verdict::ClimbsOut) {
        Problem(entry.offset, "unpacking would refuse the name `" + shown + "'");
    } else if (entry.verdict == names::Verdict::NoFileName) {
        if (!entry.named && !unnamed_.Show()) {
            report::Record(report::Kind::FoundDamage);
            ++problems_;
        } else {
            Problem(entry.offset, "unpacking could not make `" + shown + "': no file name");
        }
    } else if (entry.refusal != Refusal::None) {
        Problem(entry.offset, "unpacking could not make `" + shown + "': " + RefusalReason(entry));
    }
}

// What unpacking takes off the front of a name is a note, no problem.
void EntryTest::NoteRemovedPrefix(const ArchiveEntry& entry) {
    const names::RecordPath& path = entry.path;
    if (path.removed.empty()) return;
    Note("byte " + std::to_string(entry.offset) + ": note: unpacking takes `" +
         Printable(path.removed) + "' off `" + Printable(names::ReadFrom(entry.Parts(), path)) +
         "'");
}

// A byte of a Windows name that its code page does not define is kept as
// %XX: the name comes back, but not as it was shown on Windows.
void EntryTest::NoteUndefinedBytes(const ArchiveEntry& entry, const std::string& shown) {
    const int undefined = code_page::Decode(entry.Parts().program).undefined_bytes;
    if (undefined == 0) return;
    Note("byte " + std::to_string(entry.offset) + ": note: `" + shown + "' holds " +
         std::to_string(undefined) + (undefined == 1 ? " byte" : " bytes") + " that " +
         code_page::NamesCodePage() + " does not define, kept as %XX");
}

// What the Windows program could not create of the entry, for the person
// who will unpack the archive there: notes, no problems.
void EntryTest::NoteWindowsRefusals(const ArchiveEntry& entry, const std::string& shown) {
    std::vector<std::string> rules = windows_names::WindowsRefusals(entry.path.path);
    if (auto merged = folded_names_.Merges(entry.path.path, entry.Parts().program)) {
        rules.push_back(std::move(*merged));
    }
    if (entry.name_field.size() > windows_names::kMaxFieldLength) {
        rules.push_back(windows_names::ReadsNoLongerField());
    }
    for (const std::string& rule : rules) {
        Note("byte " + std::to_string(entry.offset) + ": note: Windows cannot create `" + shown +
             "': " + rule);
    }
}

// Tells how many records of a run without a name were not shown.
void EntryTest::EndUnnamedRun() {
    if (const long long not_shown = unnamed_.End(); not_shown > 0) {
        Note("... and " + std::to_string(not_shown) + " more records without a name");
    }
}
