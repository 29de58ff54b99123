// One pass over an archive for --list, --test and --compare: the archive
// opened (through its compressor when it is compressed data; "-" is
// standard input), one walk from its header to its end over the entries a
// member choice takes, and the tester's judgement of each entry. Nothing is
// created, changed or removed, the archive included.
//
// The tester tells what it finds on standard error, for --test and for
// --compare (whose standard output holds its differences alone): the same
// problems, so that both call the same archives damaged.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "archive/archive_walk.h"
#include "archive/record_decoder.h"
#include "archive/windows_names.h"
#include "io/compressors.h"

namespace selection {
class MemberChoice;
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

// Reads a chosen entry's data through the walk before the rest of it is
// passed over (--compare holds it against a file on the disk).
using EntryReader = std::function<void(ArchiveWalk& walk, const ArchiveEntry& entry)>;

// Walks the archive at `path` from its header to its end, handing each
// entry the choice takes (all without one) to `read`, when given, and then
// to `each` once its data has been passed over: with `verify`, read and
// held against its checksum. Nothing when the archive cannot be opened
// (said on standard error). `read_back`: -I's command line, which reads
// back data that no compressor is known by, and the compressor's threads. `strip`: the components the walk
// takes off each path (ArchiveWalk); the choice takes entries by their
// stored paths.
std::optional<Pass> WalkOver(const std::string& path, const ReadBack& read_back,
                             selection::MemberChoice* choice,
                             const std::function<void(const ArchiveEntry&)>& each,
                             bool verify = false, const EntryReader& read = nullptr,
                             std::size_t strip = 0);

// What the lines call the archive at `path`: "standard input" for "-".
std::string ArchiveSubject(const std::string& path);

// The names that chose nothing, said on standard error once the archive has
// been read.
void ReportMissedNames(const selection::MemberChoice* choice);

// What the tester finds in each entry: every reason unpacking would not
// make it or would call it damaged, each a problem at its byte offset, and,
// for --test, the notes on what unpacking takes off its name and on what
// Windows cannot create. Runs of records without a name are told in full
// up to kUnnamedShownInARow, then counted, as unpacking does. Kinds and
// owners are never problems: a FIFO, a device or a socket is stored as it
// should be.
class EntryTest {
public:
    // Each problem is told as "varkel: ARCHIVE: byte N: ...".
    enum class Telling {
        Test,     // --test: the problems, and notes on what unpacking changes
        Compare,  // --compare: the problems alone
    };
    EntryTest(Telling telling, std::string archive)
        : telling_(telling), archive_(std::move(archive)) {}

    void Look(const ArchiveEntry& entry);
    // What the pass found once the walk has ended: where decoding stopped,
    // a failure of the compression tool, a header that counts otherwise.
    void End(const Pass& pass);
    long long problems() const { return problems_; }

private:
    void ReportDamagedData(const ArchiveEntry& entry);
    void Problem(std::int64_t offset, const std::string& what);
    void Note(const std::string& line);
    void CheckVerdict(const ArchiveEntry& entry, const std::string& shown);
    void NoteRemovedPrefix(const ArchiveEntry& entry);
    void NoteUndefinedBytes(const ArchiveEntry& entry, const std::string& shown);
    void NoteWindowsRefusals(const ArchiveEntry& entry, const std::string& shown);
    void EndUnnamedRun();

    Telling telling_;
    std::string archive_;
    long long problems_ = 0;
    UnnamedRun unnamed_;
    windows_names::CaseFolding folded_names_;
};
