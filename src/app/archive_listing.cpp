#include "app/archive_listing.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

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

std::optional<OpenedArchive> Open(const std::string& path) {
    const bool from_input = IsStandardInput(path);
    const std::string subject = from_input ? "standard input" : path;
    host::Result<ArchiveSource> archive =
        from_input ? ArchiveSource::StandardInput(path)
                   : ArchiveSource::Open(JobPath{path, host::FromHostPath(path)});
    if (archive && !from_input) {
        host::Result<host::FileInfo> info = archive.value().file().Info();
        if (info && info.value().kind != host::EntryKind::RegularFile) {
            report::Error(report::Kind::ArchiveUnreadable, path, "cannot read",
                          "not a regular file");
            return std::nullopt;
        }
    }
    host::Result<ArchiveBytes> bytes = archive ? BytesOf(archive.value(), /*report_failure=*/false)
                                               : host::Result<ArchiveBytes>(archive.error());
    if (!bytes) {
        report::Error(report::Kind::ArchiveUnreadable, subject, "cannot read", bytes.error());
        return std::nullopt;
    }
    return OpenedArchive{std::move(archive.value()), std::move(bytes.value())};
}

// The name a record is listed under: the path it creates, as a Linux user
// types it (names::Listed).
std::string ListedName(const fmt::StoredNameParts& parts, bool directory) {
    return names::Listed(names::PathOf(parts), directory);
}

std::string SizeColumn(std::int64_t size) {
    char column[32];
    std::snprintf(column, sizeof column, "%12lld", static_cast<long long>(size));
    return column;
}

// What a listing shows after a name: a link's target, or the first name of
// a file of several names.
std::string LinkText(const attributes::Attributes& attributes) {
    if (attributes.kind == attributes::Kind::Link) return " -> " + Printable(attributes.link_target);
    if (!attributes.hard_link.empty()) {
        return " link to " + names::Listed(names::PathOf("", attributes.hard_link), false);
    }
    return "";
}

// One file of the archive as listing and testing see it: its first record
// and, for a file in pieces, the size of all of them; for a piece that
// follows no file it belongs to, why that is damage.
struct Entry {
    const DecodedRecord& record;
    std::int64_t size = 0;
    std::string stray;
    bool checksum_differs = false;  // its data is not what its stored checksum says
};

// A record that carries attributes, in the layout of a long listing: mode,
// size, local time, name, and a link's target.
std::string AttributeLine(const Entry& entry, const fmt::StoredNameParts& parts) {
    const attributes::Attributes attributes = attributes::Parse(parts.attributes).attributes;
    std::optional<std::string> time;
    if (attributes.has_time && attributes.time_fits) time = host::LocalMinuteText(attributes.seconds);
    std::string line = attributes::ModeText(attributes) + " " + SizeColumn(entry.size) + " " +
                       time.value_or("?\?\?\?-?\?-?\? ?\?:?\?") + " " +
                       ListedName(parts, attributes.kind == attributes::Kind::Directory);
    return line + LinkText(attributes) + "\n";
}

// Any record in the long layout (-v): mode, owner/group (names, else ids),
// size (of all its pieces), local date and time, name, and a link's target,
// each field a record does not hold shown as "-".
std::string LongLine(const Entry& entry, const fmt::StoredNameParts& parts) {
    attributes::Attributes attributes;
    if (parts.has_attributes) attributes = attributes::Parse(parts.attributes).attributes;
    std::optional<std::string> time;
    if (attributes.has_time && attributes.time_fits) time = host::LocalMinuteText(attributes.seconds);
    const std::string mode = parts.has_attributes ? attributes::ModeText(attributes) : "-";
    std::string line = mode + " " + Printable(owners::Listed(attributes)) + " " +
                       SizeColumn(entry.size) + " " + time.value_or("- -") +
                       " " + ListedName(parts, attributes.kind == attributes::Kind::Directory);
    return line + LinkText(attributes) + "\n";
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

// What one pass over an archive found.
struct Pass {
    std::int64_t files = 0;  // records chosen, and their bytes
    std::int64_t bytes = 0;
    std::int64_t found = 0;  // every file (one in pieces counts once)
    std::int32_t counted = 0;  // the header's file count
    std::optional<DecodeProblem> problem;
    // The compression tool failed after delivering this many bytes.
    std::optional<std::int64_t> tool_failed_after;
    bool output_broken = false;  // the reader of the output has gone
};

// The records of one file held until the next file begins: a file in
// pieces is one entry of the whole size.
struct HeldEntry {
    DecodedRecord record;
    std::int64_t size = 0;
    std::string stray;
    bool chosen = true;
    // The checksum stored with it and the one of its data, when they are
    // compared.
    std::optional<std::uint64_t> stored_checksum = std::nullopt;
    std::optional<checksum::Xxh3> checksum = std::nullopt;
};

// Reads the data of the record just decoded into `checksum`.
void HashData(RecordDecoder& decoder, checksum::Xxh3& checksum) {
    static std::vector<char> buffer(std::size_t{1} << 20);
    for (;;) {
        auto got = decoder.ReadData(buffer.data(), buffer.size());
        if (!got || got.value() == 0) return;
        checksum.Add(buffer.data(), got.value());
    }
}

// Decodes the archive from its header to its end, handing each file the
// choice takes (all without one) to `each`: a file in pieces once, with the
// size of all its pieces. With `verify`, the data of each file that has a
// checksum is read and compared with it. Nothing when the archive cannot be
// opened (said on standard error).
std::optional<Pass> PassOver(const std::string& path, selection::MemberChoice* choice,
                             const std::function<void(const Entry&)>& each, bool verify = false) {
    std::optional<OpenedArchive> archive = Open(path);
    if (!archive) return std::nullopt;
    RecordDecoder decoder(*archive->bytes.source);
    fmt::HeaderBytes header{};
    Pass pass;
    std::optional<HeldEntry> held;
    // Hands the file held on; false when the reader of the output has gone.
    const auto hand_on = [&] {
        if (!held || !held->chosen) return true;
        // A file whose data was not all there is not judged by its checksum.
        const bool differs = held->checksum && !decoder.problem() &&
                             held->checksum->Value() != *held->stored_checksum;
        each(Entry{held->record, held->size, held->stray, differs});
        ++pass.files;
        pass.bytes += held->size;
        // A reader that has gone (head) ends the pass at once.
        return !host::OutputBroken();
    };
    if (decoder.ReadHeader(header)) {
        pass.counted = fmt::GetInt32(header.data() + fmt::kFileCountOffset);
        pieces::Chain chain;
        DecodedRecord record;
        while (decoder.Next(record)) {
            const fmt::StoredNameParts parts = fmt::SplitStoredName(record.name_field);
            const names::RecordPath record_path = names::PathOf(parts);
            const attributes::Attributes words =
                parts.has_attributes ? attributes::Parse(parts.attributes).attributes
                                     : attributes::Attributes();
            const pieces::Chain::Kind kind = chain.Take(record_path.path, words.piece, record.data_size);
            if (kind == pieces::Chain::Kind::Continues && held) {
                held->size += record.data_size;
                if (held->checksum) HashData(decoder, *held->checksum);
                continue;
            }
            if (!hand_on()) {
                pass.output_broken = true;
                return pass;
            }
            ++pass.found;
            held = HeldEntry{record, record.data_size, {}, choice == nullptr || choice->Takes(record_path)};
            if (kind == pieces::Chain::Kind::Stray) {
                held->stray = pieces::StrayReason(names::Listed(record_path, false), words.piece,
                                                  chain.awaited());
            }
            if (verify && held->chosen && words.xxh3) {
                held->stored_checksum = words.xxh3;
                HashData(decoder, held->checksum.emplace());
            }
        }
        if (!hand_on()) {
            pass.output_broken = true;
            return pass;
        }
    }
    pass.problem = decoder.problem();
    (void)archive->bytes.source->Finish();
    names::SayIfDecoded(path);
    if (archive->bytes.decompressed != nullptr && archive->bytes.decompressed->failed()) {
        pass.tool_failed_after = archive->bytes.decompressed->delivered();
        // Data that ends early is the tool's failure, not a fault of its own.
        if (pass.problem && pass.problem->kind != DecodeProblem::Kind::Damaged) pass.problem.reset();
    }
    return pass;
}

}  // namespace

void ListArchive(const std::string& path, selection::MemberChoice* choice, bool long_layout) {
    const std::optional<Pass> pass = PassOver(path, choice, [long_layout](const Entry& entry) {
        const fmt::StoredNameParts parts = fmt::SplitStoredName(entry.record.name_field);
        if (long_layout) {
            host::Print(LongLine(entry, parts));
            return;
        }
        if (parts.has_attributes) {
            host::Print(AttributeLine(entry, parts));
            return;
        }
        host::Print(SizeColumn(entry.size) + "  " + ListedName(parts, false) + "\n");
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

// What --test finds in one record: every reason unpacking would not make
// it, each a problem at its byte offset, and the notes on what unpacking
// takes off its name. Runs of records without a name are told in full up to
// kUnnamedShownInARow, then counted, as unpacking does.
class RecordTest {
public:
    void Look(const Entry& entry) {
        const DecodedRecord& record = entry.record;
        if (!entry.stray.empty()) Problem(record.offset, entry.stray);
        if (entry.checksum_differs) ReportDamagedData(entry);
        const fmt::StoredNameParts parts = fmt::SplitStoredName(record.name_field);
        const names::RecordPath path = names::PathOf(parts);
        const attributes::Parsed parsed = attributes::Parse(parts.attributes);
        const bool unnamed = parts.program.empty() && parts.exact.empty();
        if (!unnamed) EndUnnamedRun();
        const bool without_data =
            parts.has_attributes && attributes::WithoutData(parsed.attributes.kind);
        const bool directory = without_data && parsed.attributes.kind == attributes::Kind::Directory;
        const std::string shown = unnamed ? std::string() : ListedName(parts, directory);
        const names::Verdict verdict = names::Judge(path, directory, record.data_size > 0);
        CheckVerdict(record.offset, verdict, unnamed, shown);
        if (verdict == names::Verdict::Make && without_data && !directory &&
            parsed.attributes.link_target.empty()) {
            Problem(record.offset, "unpacking could not make `" + shown + "': a link to nothing");
        }
        if (verdict == names::Verdict::Make && !without_data && parts.has_attributes) {
            CheckSecondName(record.offset, path, parsed.attributes, shown);
        }
        if (verdict == names::Verdict::Make) NoteRemovedPrefix(record.offset, path, parts);
        if (parts.exact.empty()) NoteUndefinedBytes(record.offset, parts.program, shown);
        if (verdict == names::Verdict::Make) NoteWindowsRefusals(record, path, shown);
        for (const std::string& word : parsed.malformed) {
            Problem(record.offset,
                    "attribute `" + Printable(word) + "' of `" + shown + "' cannot be read");
        }
    }

    // A second name of a file comes back only as a link to a file an earlier
    // record restores under its first name; every file record with
    // attributes is remembered (by a hash of its path) for the names after it.
    void CheckSecondName(std::int64_t offset, const names::RecordPath& path,
                         const attributes::Attributes& attributes, const std::string& shown) {
        const std::hash<std::string> hash;
        if (attributes.hard_link.empty()) {
            files_.insert(hash(path.path));
            return;
        }
        const names::RecordPath first = names::PathOf("", attributes.hard_link);
        if (first.climbs_out || files_.count(hash(first.path)) == 0) {
            Problem(offset, "unpacking could not make `" + shown + "': a hard link to `" +
                                names::Listed(first, false) + "', which no record before it holds");
        }
    }

    // A file whose data does not match its checksum: the reader's error line.
    void ReportDamagedData(const Entry& entry) {
        const fmt::StoredNameParts parts = fmt::SplitStoredName(entry.record.name_field);
        report::Error(report::Kind::DamagedFile, ListedName(parts, false), "damaged",
                      std::string_view("its data does not match the checksum stored with it"));
        ++problems_;
    }

    void Problem(std::int64_t offset, const std::string& what) {
        host::Print("byte " + std::to_string(offset) + ": " + what + "\n");
        ++problems_;
    }

    // A record that unpacking would refuse is a problem; past the first of a
    // run, records without a name are only counted.
    void CheckVerdict(std::int64_t offset, names::Verdict verdict, bool unnamed,
                      const std::string& shown) {
        if (verdict == names::Verdict::ClimbsOut) {
            Problem(offset, "unpacking would refuse the name `" + shown + "'");
        } else if (verdict == names::Verdict::NoFileName) {
            if (unnamed && ++unnamed_in_a_row_ > kUnnamedShownInARow) {
                ++unnamed_not_shown_;
                ++problems_;
            } else {
                Problem(offset, "unpacking could not make `" + shown + "': no file name");
            }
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

    // What the Windows program could not create of the record, for the
    // person who will unpack the archive there: notes, no problems.
    void NoteWindowsRefusals(const DecodedRecord& record, const names::RecordPath& path,
                             const std::string& shown) {
        std::vector<std::string> rules = windows_names::WindowsRefusals(path.path);
        if (auto clash = folded_names_.Clash(path.path)) {
            rules.push_back("it differs from `" + names::Typed(*clash) + "' only in letter case");
        }
        if (record.name_field.size() > windows_names::kMaxFieldLength) {
            rules.push_back("the Windows program reads no name field over " +
                            std::to_string(windows_names::kMaxFieldLength) + " bytes");
        }
        for (const std::string& rule : rules) {
            host::Print("byte " + std::to_string(record.offset) + ": note: Windows cannot create `" +
                        shown + "': " + rule + "\n");
        }
    }

    // Tells how many records of a run without a name were not shown.
    void EndUnnamedRun() {
        if (unnamed_not_shown_ > 0) {
            host::Print("... and " + std::to_string(unnamed_not_shown_) +
                        " more records without a name\n");
        }
        unnamed_in_a_row_ = 0;
        unnamed_not_shown_ = 0;
    }

    long long problems() const { return problems_; }

private:
    static constexpr int kUnnamedShownInARow = 100;
    long long problems_ = 0;
    std::unordered_set<std::uint64_t> files_;  // the paths of the files with attributes so far
    int unnamed_in_a_row_ = 0;
    windows_names::CaseFolding folded_names_;
    long long unnamed_not_shown_ = 0;
};

void TestArchive(const std::string& path, selection::MemberChoice* choice) {
    RecordTest test;
    const std::optional<Pass> pass =
        PassOver(path, choice, [&](const Entry& entry) { test.Look(entry); }, /*verify=*/true);
    if (!pass || pass->output_broken) return;
    test.EndUnnamedRun();
    if (pass->problem) test.Problem(pass->problem->offset, pass->problem->detail);
    if (pass->tool_failed_after) {
        test.Problem(*pass->tool_failed_after,
                     "the compression tool failed: the bzip2 data is damaged or cut short");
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
