#include "app/archive_listing.h"

#include <algorithm>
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

// What the long layout shows in the size column: a device's numbers,
// "MAJOR,MINOR", else the size of all the record's pieces.
std::string SizeText(const ArchiveEntry& entry) {
    const attributes::Attributes& attributes = entry.attributes;
    if (attributes::IsDevice(attributes.kind) && attributes.device) {
        return std::to_string(attributes.device->major) + "," + std::to_string(attributes.device->minor);
    }
    return std::to_string(entry.size);
}

// Any record in the long layout (-v): mode, owner/group (names, else ids),
// size, local date and time, name, and a link's target, each field a record
// does not hold shown as "-". Owner and size are laid out as tar -tv lays
// them out: the size is right-aligned in a width that starts at 19 and
// grows with the widest owner and size seen so far in the listing, so that
// a long owner name moves its own line's size and those of the lines after it.
class LongLayout {
public:
    std::string Line(const ArchiveEntry& entry) {
        const attributes::Attributes& attributes = entry.attributes;
        std::optional<std::string> time;
        if (attributes.has_time && attributes.time_fits) {
            time = host::LocalMinuteText(attributes.seconds);
        }
        const std::string mode = entry.has_attributes ? attributes::ModeText(attributes) : "-";
        const std::string owner = Printable(owners::Listed(attributes));
        const std::string size = SizeText(entry);
        const std::size_t taken = owner.size() + 1 + size.size();  // with one blank
        owner_and_size_ = std::max(owner_and_size_, taken);
        std::string line = mode + " " + owner + " " + std::string(owner_and_size_ - taken, ' ') +
                           size + " " + time.value_or("- -") + " " + entry.Listed();
        return line + LinkText(entry) + "\n";
    }

private:
    std::size_t owner_and_size_ = 19;  // owner, blank and size together, at the least
};

std::string Summary(std::int64_t files, std::int64_t bytes) {
    return std::to_string(files) + (files == 1 ? " file, " : " files, ") + std::to_string(bytes) +
           (bytes == 1 ? " byte" : " bytes");
}

}  // namespace

void ListArchive(const std::string& path, selection::MemberChoice* choice, bool long_layout,
                 const ReadBack& read_back) {
    // As tar lists: the names alone, or with -v the long layout.
    LongLayout layout;
    const std::optional<Pass> pass = WalkOver(path, read_back, choice, [&](const ArchiveEntry& entry) {
        host::Print(long_layout ? layout.Line(entry) : entry.Listed() + "\n");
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
                 const ReadBack& read_back) {
    EntryTest test(EntryTest::Telling::Test, ArchiveSubject(path));
    const std::optional<Pass> pass = WalkOver(
        path, read_back, choice, [&](const ArchiveEntry& entry) { test.Look(entry); }, /*verify=*/true);
    if (!pass || pass->output_broken) return;
    test.End(*pass);
    // Each problem was told on standard error, and costs the run.
    if (test.problems() > 0) return;
    if (verbose) host::Print("ok: " + Summary(pass->files, pass->bytes) + "\n");
    ReportMissedNames(choice);
}
