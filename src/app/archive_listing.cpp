#include "app/archive_listing.h"

#include <cstdint>
#include <cstdio>
#include <optional>

#include "app/archive_pass.h"
#include "archive/archive_walk.h"
#include "archive/attributes.h"
#include "archive/names.h"
#include "archive/owners.h"
#include "host/console.h"
#include "report/report.h"

namespace {

using names::Printable;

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

}  // namespace

void ListArchive(const std::string& path, selection::MemberChoice* choice, bool long_layout,
                 const std::string& program) {
    // As tar lists: the names alone, or with -v the long layout.
    const std::optional<Pass> pass =
        WalkOver(path, program, choice, [long_layout](const ArchiveEntry& entry) {
            host::Print(long_layout ? LongLine(entry) : entry.Listed() + "\n");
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
    ReportMissedNames(choice);
}

void TestArchive(const std::string& path, selection::MemberChoice* choice, bool verbose,
                 const std::string& program) {
    EntryTest test(EntryTest::Telling::Test, ArchiveSubject(path));
    const std::optional<Pass> pass = WalkOver(
        path, program, choice, [&](const ArchiveEntry& entry) { test.Look(entry); }, /*verify=*/true);
    if (!pass || pass->output_broken) return;
    test.End(*pass);
    // Each problem was told on standard error, and costs the run.
    if (test.problems() > 0) return;
    if (verbose) host::Print("ok: " + Summary(pass->files, pass->bytes) + "\n");
    ReportMissedNames(choice);
}
