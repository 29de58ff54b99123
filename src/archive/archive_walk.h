// One walk of an archive: the record decoder's records turned into entries,
// the one reading that unpacking, -O, --list, --test and --compare all
// consume, so that they judge each entry alike.
//
// An entry is one thing the archive stores: a file (all its pieces joined,
// archive/pieces.h), a directory, a link, a special file or a second name of
// a file. The walk resolves its name by the one rule (archive/names.h),
// parses its attributes, and judges it as an unpack as root into an empty
// folder would: the path it makes or why it cannot make one, a path stored
// twice, a second name before its first, a piece that follows nothing, and,
// once its data is read, whether that data and each of its records match
// their checksums. It knows
// no file system and reports nothing: each consumer says what the verdicts
// mean in its own lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/attributes.h"
#include "archive/checksum.h"
#include "archive/format.h"
#include "archive/hash_index.h"
#include "archive/names.h"
#include "archive/pieces.h"
#include "archive/record_decoder.h"

struct ArchiveEntry;
// Why an unpack cannot make the entry, as a person reads it after
// "cannot make `NAME'"; empty when it can.
std::string RefusalReason(const ArchiveEntry& entry);

// Records without a name are reported one by one up to this many in a row;
// the rest of such a run is counted and told in one line, so that an archive
// of zeros (eight bytes make such a record) cannot flood the output.
inline constexpr int kUnnamedShownInARow = 100;

// Why an unpack cannot make an entry whose path is its own.
enum class Refusal {
    None,
    NoFileName,             // a file, link or special file needs a name of its own
    NameTooLong,            // a component longer than the file system takes
    LinkToNothing,          // a link record without a target
    DeviceWithoutNumbers,   // a device record without its numbers
    FirstNameMissing,       // a second name that no earlier record holds the first name of
    FirstNameStrippedAway,  // a second name whose first name --strip-components takes away whole
};

// What a file's data says against the checksum stored with it.
enum class ChecksumVerdict {
    NotChecked,  // no checksum, or the data was not read (or not all there)
    Matches,
    Differs,
    Unreadable,  // the word is there but cannot be read
    Missing,     // none, though an earlier file of the archive carries one
};
// Whether the verdict calls the file damaged.
inline bool Damaged(ChecksumVerdict verdict) {
    return verdict == ChecksumVerdict::Differs || verdict == ChecksumVerdict::Unreadable ||
           verdict == ChecksumVerdict::Missing;
}
// Why, for a person.
std::string ChecksumReason(ChecksumVerdict verdict);

struct ArchiveEntry {
    std::int64_t offset = 0;  // where its first record begins
    std::string name_field;   // of its first record
    // False when the archive ends inside the name: the field holds the part
    // before the end, and the entry is an empty file (unpacking keeps it).
    bool name_complete = true;
    std::int32_t first_data_size = 0;
    // The path it creates: the stored path less the components the walk
    // strips (--strip-components); the same as `stored_path` without.
    names::RecordPath path;
    // The path as stored: what member names and --exclude patterns match,
    // before anything is stripped.
    names::RecordPath stored_path;
    bool named = false;  // the name field holds a name at all
    bool has_attributes = false;
    attributes::Attributes attributes;
    std::vector<std::string> malformed;  // attribute words that cannot be read
    bool makes_directory = false;
    bool second_name = false;  // a second name of a file: no data, linked to its first
    bool without_data = false;  // anything but a regular file's data (a second name included)
    names::RecordPath first_name;  // a second name's first name, stripped as `path` is
    // Verdict::PassOver too for an entry whose path is stripped away whole
    // (path.stripped_away): nothing is made, listed or compared of it.
    names::Verdict verdict = names::Verdict::Make;
    Refusal refusal = Refusal::None;  // with Verdict::Make: why it cannot be made after all
    // A path that an earlier entry (not a directory) creates too: unpacking
    // keeps only the last. A second name of itself is one.
    bool stored_twice = false;
    // A piece that follows no file it belongs to: the archive is damaged
    // here. `stray_awaited`: the piece the entry before awaited, when this
    // one is its own (that entry then lacks a piece).
    std::string stray;
    int stray_awaited = 0;

    // Known once its data has been read or passed over:
    std::int64_t size = 0;  // of all its pieces, as their headers say
    std::int64_t end = 0;   // where its last record ends
    bool cut = false;       // the archive ended (or stopped being readable) inside it
    ChecksumVerdict checksum = ChecksumVerdict::NotChecked;
    // What its records say against their own checksums (xxh3r=): the first
    // damaged one's verdict and where that record begins; Matches once
    // every record checked matched.
    ChecksumVerdict record_checksum = ChecksumVerdict::NotChecked;
    std::int64_t record_checksum_offset = 0;

    archive_format::StoredNameParts Parts() const {
        return archive_format::SplitStoredName(name_field);
    }
    // The stored name's program form, printable: what the job's lines show.
    std::string Shown() const;
    // The path it creates as --list shows it (a '/' after a directory's).
    std::string Listed() const { return names::Listed(path, makes_directory); }
    // The same without the '/': what notes on standard error name; empty
    // for an entry without a name.
    std::string Typed() const { return named ? names::Listed(path, false) : std::string(); }
    // Whether unpacking makes it under its path.
    bool Makes() const { return verdict == names::Verdict::Make && refusal == Refusal::None; }
    // Whether the archive is damaged at this entry (its data aside).
    bool NameDamaged() const {
        return !stray.empty() || verdict == names::Verdict::ClimbsOut ||
               verdict == names::Verdict::NoFileName ||
               (verdict == names::Verdict::Make && refusal != Refusal::None) || stored_twice;
    }
};

// Whether a checksum calls the entry damaged: its data's or a record's.
inline bool ChecksumDamaged(const ArchiveEntry& entry) {
    return Damaged(entry.checksum) || Damaged(entry.record_checksum);
}
// Why, for a person: the data's verdict first.
std::string DamageReason(const ArchiveEntry& entry);

// The runs of records without a name: the first kUnnamedShownInARow of a
// run are shown, the rest counted.
class UnnamedRun {
public:
    // A record without a name to report: whether it is shown.
    bool Show() {
        if (++in_a_row_ <= kUnnamedShownInARow) return true;
        ++not_shown_;
        return false;
    }
    // The run ends: how many were not shown; the count starts again.
    long long End() {
        const long long not_shown = not_shown_;
        in_a_row_ = 0;
        not_shown_ = 0;
        return not_shown;
    }

private:
    int in_a_row_ = 0;
    long long not_shown_ = 0;
};

// The paths an archive's entries create so far, kept as 64-bit hashes in a
// compact index: about eight bytes an entry, however many there are. Two
// paths of one hash count as one (a false "stored twice", in one archive of
// some 2^64 / n): nothing is lost by it, since every record is still
// unpacked.
class PathTable {
public:
    enum class Seen { No, AsOther, AsFile };
    Seen Find(const std::string& path) const;
    // Remembers `path`; `file`: a regular file, which a second name may follow.
    void Add(const std::string& path, bool file);

private:
    static std::uint64_t KeyOf(const std::string& path);
    HashIndex paths_{1};  // the path's hash, its lowest bit set for a file
};

class ArchiveWalk {
public:
    // `verify_skipped`: the data of a file passed over is still read and
    // checked against its checksum (--test, --compare), else only the data
    // read is. `strip`: the leading components taken off every path and
    // every second name's first name (--strip-components, as tar counts
    // them: names::PathOf); the verdicts (stored twice, a first name
    // missing) are judged on what is left, which is what an unpack makes.
    explicit ArchiveWalk(ByteSource& source, bool verify_skipped = false, std::size_t strip = 0)
        : source_(source), decoder_(source), verify_skipped_(verify_skipped), strip_(strip) {}

    // The archive's header; false when the bytes are no archive (problem()).
    bool ReadHeader(archive_format::HeaderBytes& header);
    // The next entry, what is left of the one before passed over; null at
    // the end of the archive or where it stops being readable (problem()).
    // The entry stays valid, and gains its data's verdicts, until the next
    // call.
    const ArchiveEntry* Next();

    // The entry's data, across its pieces: up to `capacity` bytes, 0 once
    // it is all read or the archive ends first (the entry is cut then). A
    // failure ends decoding.
    host::Result<std::size_t> Read(char* buffer, std::size_t capacity);
    // The rest of the entry's data into `out`: through the kernel where it
    // can, through the program when its checksum is checked. A failure says
    // its side, and ends decoding.
    CopyResult CopyTo(host::File& out);
    // Passes over the rest of the entry's data (reading it when it is
    // checked); decoding may end on the way (problem()).
    void Skip();
    // The same without checking it: an entry nobody asked about.
    void SkipUnchecked() {
        hash_.reset();
        StopRecordChecks();
        Skip();
    }

    // The entry Next gave, with what its data has shown so far.
    const ArchiveEntry& current() const { return entry_; }
    // Its data ended short: the archive ended or stopped being readable.
    bool entry_cut() const { return entry_.cut; }

    // Where and why decoding stopped early; nothing when the archive ended
    // after a whole record.
    const std::optional<DecodeProblem>& problem() const { return decoder_.problem(); }
    ByteSource& source() { return source_; }
    // Entries found so far (a file in pieces counts once).
    std::int64_t found() const { return found_; }

private:
    void Judge(ArchiveEntry& entry);
    // `field`: the record's name field (the entry's, for its first record).
    void StartData(const DecodedRecord& record, std::string_view field);
    // The record checksum of a record about to give its data, or what its
    // absence says; and its verdict once the data has all passed.
    void StartRecordCheck(const DecodedRecord& record, std::string_view field);
    void EndRecordCheck();
    void MarkRecord(ChecksumVerdict verdict, std::int64_t offset);
    // The records' data passes unread from now on; their words are still judged.
    void StopRecordChecks() {
        records_checked_ = false;
        record_hash_.reset();
    }
    // After the current record's data: takes the next piece of the file, or
    // keeps the record for Next; false when the entry's data has ended.
    bool NextPiece();
    void EndData(bool cut);
    bool HashDue() const { return hash_.has_value(); }

    ByteSource& source_;
    RecordDecoder decoder_;
    bool verify_skipped_;
    std::size_t strip_;
    pieces::Chain chain_;
    ArchiveEntry entry_;
    bool has_entry_ = false;
    bool data_done_ = true;
    std::int32_t record_data_size_ = 0;  // of the entry's record being read
    std::optional<DecodedRecord> pending_;  // the next entry's first record, read already
    pieces::Chain::Kind pending_kind_ = pieces::Chain::Kind::Start;
    int pending_awaited_piece_ = 0;
    std::optional<checksum::Xxh3> hash_;  // of the entry's data, when it is checked
    std::optional<std::uint64_t> stored_checksum_;
    bool checksums_seen_ = false;  // a file of the archive carried a checksum
    // Of the record whose data is under way, when it is checked.
    std::optional<checksum::Xxh3> record_hash_;
    std::uint64_t record_stored_ = 0;
    std::int64_t record_offset_ = 0;
    bool records_checked_ = true;  // the current entry's data is read for them
    bool record_checksums_seen_ = false;  // a record of the archive carried one
    PathTable paths_;
    std::int64_t found_ = 0;
    std::vector<char> buffer_;  // for data checked while passed over or copied
};
