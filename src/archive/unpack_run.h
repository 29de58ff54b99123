// One unpack under way, as the reader's parts share it: what it reads,
// where its files go, what it remembers of the files made, and the lines
// every part reports with. Only the reader's own sources include this.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/archive_walk.h"
#include "archive/attribute_restorer.h"
#include "archive/attributes.h"
#include "archive/extractor.h"
#include "archive/reader.h"
#include "archive/selection.h"
#include "host/file.h"

namespace unpacking {

// The observer of an unpack: the request's, or the one that prints the
// job's lines.
UnpackObserver& ObserverOf(const UnpackRequest& request);

// What the extractor calls before it makes each file: nothing unless a
// request's own observer watches, so that an unpack pays no call per file
// for the lines' observer, which watches nothing there.
Extractor::BeforeMaking BeforeMakingFor(const UnpackRequest& request);

// By the path as stored, before anything is stripped.
inline bool IsChosen(const UnpackRequest& request, const names::RecordPath& stored_path) {
    return request.members == nullptr || request.members->Takes(stored_path);
}

// Whether reading goes on with the next record.
enum class Step { Next, Stop };


// A directory whose own mode and time are set once the unpack is done, so
// that writing the entries below it does not change them again.
struct DirectoryAttributes {
    std::string path;
    attributes::Attributes attributes;
};

// A file written whole, by the offset where its record ends in the archive.
struct WrittenFile {
    std::string shown;
    std::int64_t end = 0;
};

// A record as the lines about it name it: the line the job's output has
// always had shows the stored name (program form), standard error the path
// it creates, as a Linux user types it.
struct RecordName {
    std::string shown;  // program form, printable
    std::string typed;  // empty for a record without a name
};

// The key of a path in the files an unpack restored.
inline std::uint64_t PathKey(std::string_view path) { return std::hash<std::string_view>{}(path); }

// One unpack under way: the archive it reads, where its files go, the run
// of records without a name that it is in, the directories whose
// attributes wait for its end, and a file whose next piece may follow.
struct UnpackRun {
    const UnpackRequest& request;
    const std::string& archive_name;  // as the lines call it
    ByteSource& source;
    ArchiveWalk& walk;  // the same walk that listing, testing and comparing consume
    Extractor extractor;
    // The archive read again from an offset, for -O of a second name; null
    // when it cannot be (a pipe).
    const ReadAgain& read_again;
    // Running as root (and not told otherwise), each entry gets its stored
    // owner back, and then its set-user-ID and set-group-ID bits.
    AttributeRestorer attributes;
    UnnamedRun unnamed = {};
    std::vector<DirectoryAttributes> directories = {};
    // Where each directory is in `directories`, by the path it creates: a
    // directory recorded again only has its attributes replaced, so memory
    // follows the number of distinct directories, not of records.
    std::unordered_map<std::string, std::size_t> directory_index = {};
    bool output_removed = false;  // the output directory is gone: the unpack stops
    // The files written whole within the source's unchecked span of the
    // last record: a failure found later may have reached them.
    std::deque<WrittenFile> recent = {};
    // The files this unpack wrote whole, by a hash of their path: what a
    // second name of a file may be linked to (the file under the path is
    // checked by its identity before it is).
    std::unordered_map<std::uint64_t, host::FileIdentity> restored = {};
    // Files written whole whose identity could not be taken, with the
    // failed call: why a second name of one cannot be linked.
    std::unordered_map<std::uint64_t, host::Error> unidentified = {};
    // The file the entry before made on disk: a stray piece of it leaves it
    // partial.
    std::optional<RecordName> last_file = std::nullopt;
    // With -O: where each file's entry begins, by a hash of its path, so
    // that a second name of it can send the same data.
    std::unordered_map<std::uint64_t, std::int64_t> file_offsets = {};
    // The problem that ended decoding has been reported already.
    bool problem_reported = false;
    // The block size of the file system the first file large enough to hold
    // a hole was made on, taken for every file after it: output folders
    // seldom span file systems, and a block size of another only makes
    // holes coarser or finer, never the data different.
    std::optional<std::int64_t> block_size = std::nullopt;
    // Data on its way from the archive to a file with holes or a checksum,
    // or to the stream.
    std::vector<char> buffer = std::vector<char>(std::size_t{1} << 20);
};

inline RecordName NameOf(const ArchiveEntry& entry) { return {entry.Shown(), entry.Typed()}; }

// The line the job's output has always had; why it failed goes to standard
// error, for a person, so that the output lines stay as scripts know them.
void ReportCannotWrite(const RecordName& name, const host::Error& reason);
// -v: the path just restored, on standard error.
void SayRestored(const UnpackRun& run, const RecordName& name);
// A file that could not be completed keeps what was written (it may hold the
// only copy of the start of a file): the line says so, after the error that
// stopped it.
void ReportPartial(const RecordName& name);
// Ends a run of records without a name: tells how many were not shown.
void EndUnnamedRun(UnpackRun& run);
// A record whose file is not made: each counts as a failure; past the first
// ones of a run, records without a name are only counted. Nothing more can
// be made once the output directory itself is gone: one line says so, and
// the unpack stops.
void ReportNotWritten(UnpackRun& run, const RecordName& name, const host::Error& reason);
// The end of the archive ends a run of records without a name too: its
// count comes before the error.
Step ReportTruncated(UnpackRun& run);
// Where decoding stopped before the archive's last record: at a read that
// failed (an archive that cannot be read is not a short one), at damage, or
// at the end of the data.
Step ReportEarlyStop(UnpackRun& run);
// Moves past the data of an entry that is not recreated; where the archive
// ends on the way, the walk ends and says why.
Step PassOver(UnpackRun& run);
// Sets each directory's own owner, mode and time, the deepest and latest
// first, reaching each afresh from the output directory.
void ApplyDirectoryAttributes(UnpackRun& run);

}  // namespace unpacking
