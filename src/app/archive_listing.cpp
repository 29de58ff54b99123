#include "app/archive_listing.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "archive/archive_walk.h"
#include "archive/attributes.h"
#include "archive/checksum.h"
#include "archive/code_page.h"
#include "archive/format.h"
#include "archive/names.h"
#include "archive/owners.h"
#include "archive/pieces.h"
#include "archive/record_decoder.h"
#include "archive/selection.h"
#include "archive/windows_names.h"
#include "archive/archive_source.h"
#include "compress/bzip2_bridge.h"
#include "host/console.h"
#include "host/file.h"
#include "report/progress.h"
#include "report/report.h"

namespace {

namespace fmt = archive_format;
using names::Printable;

// The archive open for reading, and its bytes: through the compression tool
// when it is bzip2 data (the tool runs on every core it can, and checks each
// block as it goes); "-" is standard input.
struct OpenedArchive {
    ArchiveSource archive;
    ArchiveBytes bytes;
};

std::optional<OpenedArchive> Open(const std::string& path, const std::string& program) {
    const bool from_input = IsStandardInput(path);
    const std::string subject = from_input ? "standard input" : path;
    host::Result<ArchiveSource> archive =
        from_input ? ArchiveSource::StandardInput(path)
                   : ArchiveSource::Open(JobPath{path, host::FromHostPath(path)});
    host::Result<ArchiveBytes> bytes =
        archive ? BytesOf(archive.value(), /*report_failure=*/false, 0, program)
                : host::Result<ArchiveBytes>(archive.error());
    if (!bytes) {
        const std::string missing =
            archive ? NotStartedAdvice(CompressionOf(archive.value(), program), bytes.error().code)
                    : std::string();
        if (missing.empty()) {
            report::Error(report::Kind::ArchiveUnreadable, subject, "cannot open archive",
                          bytes.error());
        } else {
            report::Error(report::Kind::ArchiveUnreadable, subject, "cannot open archive", missing);
        }
        return std::nullopt;
    }
    return OpenedArchive{std::move(archive.value()), std::move(bytes.value())};
}

std::string SizeColumn(std::int64_t size) {
    char column[32];
    std::snprintf(column, sizeof column, "%12lld", static_cast<long long>(size));
    return column;
}

// What a listing shows after a name: a link's target, or the first name of
// a file of several names.
std::string LinkText(const ArchiveEntry& entry) {
    const attributes::Attributes& attributes = entry.attributes;
    if (attributes.kind == attributes::Kind::Link) return " -> " + Printable(attributes.link_target);
    if (!attributes.hard_link.empty()) {
        return " link to " + names::Listed(names::PathOf("", attributes.hard_link), false);
    }
    return "";
}

// A record that carries attributes, in the layout of a long listing: mode,
// size, local time, name, and a link's target.
std::string AttributeLine(const ArchiveEntry& entry) {
    const attributes::Attributes& attributes = entry.attributes;
    std::optional<std::string> time;
    if (attributes.has_time && attributes.time_fits) time = host::LocalMinuteText(attributes.seconds);
    std::string line = attributes::ModeText(attributes) + " " + SizeColumn(entry.size) + " " +
                       time.value_or("?\?\?\?-?\?-?\? ?\?:?\?") + " " + entry.Listed();
    return line + LinkText(entry) + "\n";
}

// Any record in the long layout (-v): mode, owner/group (names, else ids),
// size (of all its pieces), local date and time, name, and a link's target,
// each field a record does not hold shown as "-".
std::string LongLine(const ArchiveEntry& entry) {
    const attributes::Attributes& attributes = entry.attributes;
    std::optional<std::string> time;
    if (attributes.has_time && attributes.time_fits) time = host::LocalMinuteText(attributes.seconds);
    const std::string mode = entry.has_attributes ? attributes::ModeText(attributes) : "-";
    std::string line = mode + " " + Printable(owners::Listed(attributes)) + " " +
                       SizeColumn(entry.size) + " " + time.value_or("- -") + " " + entry.Listed();
    return line + LinkText(entry) + "\n";
}

std::string Summary(std::int64_t files, std::int64_t bytes) {
    return std::to_string(files) + (files == 1 ? " file, " : " files, ") + std::to_string(bytes) +
           (bytes == 1 ? " byte" : " bytes");
}

// The names that chose nothing, said on standard error once the archive has
// been read.
void ReportMissedNames(const selection::MemberChoice* choice) {
    if (choice != nullptr) selection::ReportNotFound(*choice);
}

// What one walk over an archive found.
struct Pass {
    std::int64_t files = 0;  // entries chosen, and their bytes
    std::int64_t bytes = 0;
    std::int64_t found = 0;  // every entry (a file in pieces counts once)
    std::int32_t counted = 0;  // the header's file count
    std::optional<DecodeProblem> problem;
    // The compression tool failed after delivering this many bytes.
    std::optional<std::int64_t> tool_failed_after;
    std::string compressor;  // its name, for the line that says so
    bool output_broken = false;  // the reader of the output has gone
};

// Walks the archive from its header to its end, handing each entry the
// choice takes (all without one) to `each` once its data has been passed
// over: with `verify`, read and held against its checksum. Nothing when the
// archive cannot be opened (said on standard error).
std::optional<Pass> WalkOver(const std::string& path, const std::string& program,
                             selection::MemberChoice* choice,
                             const std::function<void(const ArchiveEntry&)>& each,
                             bool verify = false) {
    std::optional<OpenedArchive> archive = Open(path, program);
    if (!archive) return std::nullopt;
    ArchiveWalk walk(*archive->bytes.source, verify);
    fmt::HeaderBytes header{};
    Pass pass;
    if (walk.ReadHeader(header)) {
        pass.counted = fmt::GetInt32(header.data() + fmt::kFileCountOffset);
        ByteSource& source = *archive->bytes.source;
        ProgressLine progress((verify ? "testing " : "listing ") + path, /*beside_output=*/true);
        while (const ArchiveEntry* entry = walk.Next()) {
            if (progress.active() && !source.ShowsOwnProgress()) {
                progress.Update(entry->offset, source.Total());
            }
            // The archive ends inside this one's name: the problem says so.
            if (!entry->name_complete) continue;
            if (choice != nullptr && !choice->Takes(entry->path)) {
                walk.SkipUnchecked();
                continue;
            }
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

}  // namespace

void ListArchive(const std::string& path, selection::MemberChoice* choice, bool long_layout,
                 const std::string& program) {
    const std::optional<Pass> pass = WalkOver(path, program, choice, [long_layout](const ArchiveEntry& entry) {
        if (long_layout) {
            host::Print(LongLine(entry));
        } else if (entry.has_attributes) {
            host::Print(AttributeLine(entry));
        } else {
            host::Print(SizeColumn(entry.size) + "  " + names::Listed(entry.path, false) + "\n");
        }
    });
    // A reader of the output that has gone fails the run when it ends.
    if (!pass || pass->output_broken) return;
    if (pass->tool_failed_after) {
        report::Error(report::Kind::CompressionToolFailed, path);
    }
    if (pass->problem) ReportDecodeProblem(pass->problem, path);
    if (pass->problem || pass->tool_failed_after) {
        host::FlushOutput();
        return;
    }
    host::Print(Summary(pass->files, pass->bytes) + "\n");
    ReportMissedNames(choice);
}

// What --test finds in one entry: every reason unpacking would not make it
// or would call it damaged, each a problem at its byte offset, and the
// notes on what unpacking takes off its name. Runs of records without a
// name are told in full up to kUnnamedShownInARow, then counted, as
// unpacking does. Kinds and owners are never problems: a FIFO, a device or
// a socket is stored as it should be.
class EntryTest {
public:
    void Look(const ArchiveEntry& entry) {
        const std::int64_t offset = entry.offset;
        if (!entry.stray.empty()) Problem(offset, entry.stray);
        if (Damaged(entry.checksum)) ReportDamagedData(entry);
        if (entry.named) EndUnnamedRun();
        const std::string shown = entry.named ? entry.Listed() : std::string();
        CheckVerdict(entry, shown);
        if (entry.stored_twice) {
            Problem(offset, "`" + shown + "' is stored twice: unpacking keeps only the last");
        }
        if (entry.verdict == names::Verdict::Make) {
            NoteRemovedPrefix(offset, entry.path, entry.Parts());
        }
        if (entry.Parts().exact.empty()) NoteUndefinedBytes(offset, entry.Parts().program, shown);
        if (entry.verdict == names::Verdict::Make) NoteWindowsRefusals(entry, shown);
        // Words that cannot be read are passed over, as words this version
        // does not know are: a note, as unpacking notes them.
        for (const std::string& word : entry.malformed) {
            host::Print("byte " + std::to_string(offset) + ": note: attribute `" + Printable(word) +
                        "' of `" + shown + "' cannot be read; unpacking leaves it out\n");
        }
    }

    // A file whose data does not match its checksum: the reader's error line.
    void ReportDamagedData(const ArchiveEntry& entry) {
        report::Error(report::Kind::DamagedFile, names::Listed(entry.path, false), "damaged",
                      ChecksumReason(entry.checksum));
        ++problems_;
    }

    void Problem(std::int64_t offset, const std::string& what) {
        host::Print("byte " + std::to_string(offset) + ": " + what + "\n");
        ++problems_;
    }

    // An entry that unpacking would refuse is a problem; past the first of a
    // run, records without a name are only counted.
    void CheckVerdict(const ArchiveEntry& entry, const std::string& shown) {
        if (entry.verdict == names::Verdict::ClimbsOut) {
            Problem(entry.offset, "unpacking would refuse the name `" + shown + "'");
        } else if (entry.verdict == names::Verdict::NoFileName) {
            if (!entry.named && !unnamed_.Show()) {
                ++problems_;
            } else {
                Problem(entry.offset, "unpacking could not make `" + shown + "': no file name");
            }
        } else if (entry.refusal != Refusal::None) {
            Problem(entry.offset, "unpacking could not make `" + shown + "': " +
                                      RefusalReason(entry));
        }
    }

    // What unpacking takes off the front of a name is a note, no problem.
    static void NoteRemovedPrefix(std::int64_t offset, const names::RecordPath& path,
                                  const fmt::StoredNameParts& parts) {
        if (path.removed.empty()) return;
        host::Print("byte " + std::to_string(offset) + ": note: unpacking takes `" +
                    Printable(path.removed) + "' off `" + Printable(names::ReadFrom(parts, path)) +
                    "'\n");
    }

    // A byte of a Windows name that its code page does not define is kept as
    // %XX: the name comes back, but not as it was shown on Windows.
    static void NoteUndefinedBytes(std::int64_t offset, std::string_view program,
                                   const std::string& shown) {
        const int undefined = code_page::Decode(program).undefined_bytes;
        if (undefined == 0) return;
        host::Print("byte " + std::to_string(offset) + ": note: `" + shown + "' holds " +
                    std::to_string(undefined) + (undefined == 1 ? " byte" : " bytes") +
                    " that " + code_page::NamesCodePage() + " does not define, kept as %XX\n");
    }

    // What the Windows program could not create of the entry, for the
    // person who will unpack the archive there: notes, no problems.
    void NoteWindowsRefusals(const ArchiveEntry& entry, const std::string& shown) {
        std::vector<std::string> rules = windows_names::WindowsRefusals(entry.path.path);
        if (auto clash = folded_names_.Clash(entry.path.path)) {
            rules.push_back("it differs from `" + names::Typed(*clash) + "' only in letter case");
        }
        if (entry.name_field.size() > windows_names::kMaxFieldLength) {
            rules.push_back("the Windows program reads no name field over " +
                            std::to_string(windows_names::kMaxFieldLength) + " bytes");
        }
        for (const std::string& rule : rules) {
            host::Print("byte " + std::to_string(entry.offset) + ": note: Windows cannot create `" +
                        shown + "': " + rule + "\n");
        }
    }

    // Tells how many records of a run without a name were not shown.
    void EndUnnamedRun() {
        if (const long long not_shown = unnamed_.End(); not_shown > 0) {
            host::Print("... and " + std::to_string(not_shown) + " more records without a name\n");
        }
    }

    long long problems() const { return problems_; }

private:
    long long problems_ = 0;
    UnnamedRun unnamed_;
    windows_names::CaseFolding folded_names_;
};

void TestArchive(const std::string& path, selection::MemberChoice* choice,
                 const std::string& program) {
    EntryTest test;
    const std::optional<Pass> pass = WalkOver(
        path, program, choice, [&](const ArchiveEntry& entry) { test.Look(entry); }, /*verify=*/true);
    if (!pass || pass->output_broken) return;
    test.EndUnnamedRun();
    if (pass->problem) test.Problem(pass->problem->offset, pass->problem->detail);
    if (pass->tool_failed_after) {
        test.Problem(*pass->tool_failed_after,
                     "the compression tool failed: the " + pass->compressor +
                         " data is damaged or cut short");
    }
    if (!pass->problem && !pass->tool_failed_after && pass->counted != pass->found) {
        // The writer's own archives can differ: skipped entries, packs after BEGINLIST.
        host::Print("note: the header counts " + std::to_string(pass->counted) + " files, " +
                    std::to_string(pass->found) + " were found\n");
    }
    if (test.problems() > 0) {
        report::Error(report::Kind::TestFoundDamage, std::to_string(test.problems()));
        host::FlushOutput();
        return;
    }
    host::Print("ok: " + Summary(pass->files, pass->bytes) + "\n");
    ReportMissedNames(choice);
}
