/*
 * Walks the records of an archive through `decoder_` and makes each into an ArchiveEntry, judged
 * for what an unpack into an empty folder would make of it. A file whose data spans several
 * records is followed piece by piece through `chain_`. Its data checksum and each record's
 * checksum are checked as the data passes through Read, CopyTo or Skip. Next hands out one entry
 * at a time, and first skips whatever data of the previous entry was not taken. A record read
 * while looking for a further piece that does not continue the chain is held in `pending_` for the
 * next call of Next. PathTable remembers every path judged so far, for names stored twice and for
 * the first names of hard links.
 */
#include "archive/archive_walk.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

#include "archive/code_page.h"

namespace {

namespace fmt = archive_format;

// The longest name of one component that Linux file systems take.
constexpr std::size_t kLongestComponent = 255;

// Data checked while it is passed over or copied goes through a buffer this large.
constexpr std::size_t kCheckBufferSize = std::size_t{1} << 20;

// The archive offset just past the record: header, name field, then data. For example, at offset
// 1000 with a 20-byte name field and 500 bytes of data it ends at 1520 plus the header size.
std::int64_t RecordEnd(const DecodedRecord& record) {
    return record.offset + static_cast<std::int64_t>(fmt::kRecordHeaderSize) +
           static_cast<std::int64_t>(record.name_field.size()) + record.data_size;
}

// Each component between slashes is measured; for the last one `find` gives npos, so `min` takes
// the rest of the path. For example, "a/" followed by 300 bytes is true, and an empty path is
// false.
bool HasLongComponent(std::string_view path) {
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        if (std::min(slash, path.size()) > kLongestComponent) return true;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return false;
}

// True when `word` begins with `key`; a word shorter than the key is compared whole, so it matches
// only when it equals the key.
bool IsWord(std::string_view word, std::string_view key) { return word.substr(0, key.size()) == key; }
bool IsChecksumWord(std::string_view word) { return IsWord(word, checksum::kDataWord); }

// A record checksum that cannot be read is the walk's to judge, not a word
// left out.
void TakeRecordWord(std::vector<std::string>& malformed) {
    // Every malformed word that begins as a record checksum word is removed. StartRecordCheck
    // judges the record word itself through FindRecordWord.
    malformed.erase(std::remove_if(malformed.begin(), malformed.end(),
                                   [](const std::string& word) {
                                       return IsWord(word, checksum::kRecordWord);
                                   }),
                    malformed.end());
}

// A record without attributes counts as piece 0.
int PieceOf(const DecodedRecord& record) {
    const fmt::StoredNameParts parts = fmt::SplitStoredName(record.name_field);
    return parts.has_attributes ? attributes::Parse(parts.attributes).attributes.piece : 0;
}

// The checksum a regular file's data is held against, or why it cannot be.
void CheckFrom(ArchiveEntry& entry, bool& checksums_seen,
                            std::optional<checksum::Xxh3>& hash,
                            std::optional<std::uint64_t>& stored) {
    // Both are cleared first, so an entry that is not checked carries nothing over from the entry
    // before.
    hash.reset();
    stored.reset();
    // An entry without data, one whose name was cut, or one that begins at a later piece gets no
    // data check and no verdict.
    if (entry.without_data || !entry.name_complete || entry.attributes.piece > 0) return;
    // Only the first unreadable data checksum word is taken out of `malformed` and becomes the
    // Unreadable verdict.
    const auto unreadable = std::find_if(entry.malformed.begin(), entry.malformed.end(),
                                         [](const std::string& word) { return IsChecksumWord(word); });
    if (unreadable != entry.malformed.end()) {
        entry.malformed.erase(unreadable);
        entry.checksum = ChecksumVerdict::Unreadable;
        checksums_seen = true;
    } else if (entry.attributes.xxh3) {
        stored = entry.attributes.xxh3;
        hash.emplace();
        checksums_seen = true;
    } else if (checksums_seen) {
        entry.checksum = ChecksumVerdict::Missing;
    }
}

}  // namespace

std::string RefusalReason(const ArchiveEntry& entry) {
    switch (entry.refusal) {
        case Refusal::None: return {};
        case Refusal::NoFileName: return "no file name";
        case Refusal::NameTooLong:
            return "a name in it is longer than " + std::to_string(kLongestComponent) + " bytes";
        case Refusal::LinkToNothing: return "a link to nothing";
        case Refusal::DeviceWithoutNumbers: return "a device without its numbers";
        case Refusal::FirstNameMissing:
            // Whether the first name climbs out picks the second half of the reason.
            return "a hard link to `" + names::Listed(entry.first_name, false) + "', " +
                   (entry.first_name.climbs_out ? "outside the output directory"
                                                : "which no record before it holds");
        case Refusal::FirstNameStrippedAway:
            // Named as stored: nothing is left of it once stripped.
            return "a hard link to `" +
                   names::Listed(names::PathOf("", entry.attributes.hard_link), false) +
                   "', which is stripped away";
    }
    return {};
}

std::string ChecksumReason(ChecksumVerdict verdict) {
    switch (verdict) {
        case ChecksumVerdict::Differs: return "its data does not match the checksum stored with it";
        case ChecksumVerdict::Unreadable: return "the checksum stored with it cannot be read";
        case ChecksumVerdict::Missing:
            return "it carries no checksum, though files before it in the archive do";
        default: return {};
    }
}

// A damaged data checksum is told in place of any record checksum verdict.
std::string DamageReason(const ArchiveEntry& entry) {
    if (Damaged(entry.checksum)) return ChecksumReason(entry.checksum);
    switch (entry.record_checksum) {
        case ChecksumVerdict::Differs:
            return "a record of it does not match the record checksum stored with it";
        case ChecksumVerdict::Unreadable: return "the record checksum stored with it cannot be read";
        case ChecksumVerdict::Missing:
            return "it carries no record checksum, though records before it in the archive do";
        default: return {};
    }
}

std::string ArchiveEntry::Shown() const {
    // With an exact name the path comes from its bytes, not from the code
    // page: showing the program form is no name read in it.
    const code_page::Use use = Parts().exact.empty() ? code_page::Use::Read : code_page::Use::Check;
    return names::Printable(code_page::Decoded(Parts().program, use));
}

// ---- PathTable -------------------------------------------------------------------

std::uint64_t PathTable::KeyOf(const std::string& path) {
    // The lowest bit is the table's own: whether the path holds a file.
    return static_cast<std::uint64_t>(std::hash<std::string>{}(path)) & ~std::uint64_t{1};
}

// The table's word keeps the path's hash with its lowest bit cleared; that bit tells whether the
// path was added as holding a file.
PathTable::Seen PathTable::Find(const std::string& path) const {
    const std::optional<std::uint64_t> word = paths_.Find(KeyOf(path));
    if (!word) return Seen::No;
    return (*word & 1) != 0 ? Seen::AsFile : Seen::AsOther;
}

void PathTable::Add(const std::string& path, bool file) { paths_.Put(KeyOf(path) | (file ? 1 : 0)); }

// ---- The walk --------------------------------------------------------------------

bool ArchiveWalk::ReadHeader(fmt::HeaderBytes& header) { return decoder_.ReadHeader(header); }

// Everything the entry's name and attributes say, and what an unpack into
// an empty folder would make of it.
void ArchiveWalk::Judge(ArchiveEntry& entry) {
    const fmt::StoredNameParts parts = entry.Parts();
    entry.stored_path = names::PathOf(parts);
    // With `strip_` at 0 the stored path is used as it is.
    entry.path = strip_ == 0 ? entry.stored_path : names::PathOf(parts, strip_);
    entry.named = !parts.program.empty() || !parts.exact.empty();
    entry.has_attributes = parts.has_attributes;
    if (parts.has_attributes) {
        attributes::Parsed parsed = attributes::Parse(parts.attributes);
        entry.attributes = std::move(parsed.attributes);
        entry.malformed = std::move(parsed.malformed);
    }
    const attributes::Attributes& words = entry.attributes;
    const bool whole = entry.name_complete;
    // A second name is a complete File entry with a hard-link word; like kinds without data, it
    // brings no data of its own.
    entry.second_name = whole && parts.has_attributes && words.kind == attributes::Kind::File &&
                        !words.hard_link.empty();
    entry.without_data = whole && parts.has_attributes &&
                         (attributes::WithoutData(words.kind) || entry.second_name);
    entry.makes_directory = entry.without_data && words.kind == attributes::Kind::Directory;
    // Whether the first record holds data is passed to names::Judge along with the path.
    entry.verdict = names::Judge(entry.path, entry.makes_directory, entry.first_data_size > 0);
    // Nothing is left of the path: passed over, as tar passes it over; a
    // ".." is still refused, stripped or not.
    if (entry.path.stripped_away && entry.verdict != names::Verdict::ClimbsOut) {
        entry.verdict = names::Verdict::PassOver;
    }
    // Refusals are looked for only in paths that would be made. The first of these checks that
    // applies is the refusal kept.
    if (entry.verdict != names::Verdict::Make) return;
    if (HasLongComponent(entry.path.path)) {
        entry.refusal = Refusal::NameTooLong;
    } else if (entry.without_data && words.kind == attributes::Kind::Link && words.link_target.empty()) {
        entry.refusal = Refusal::LinkToNothing;
    } else if (entry.without_data && attributes::IsDevice(words.kind) && !words.device) {
        entry.refusal = Refusal::DeviceWithoutNumbers;
    }
    // A hard link needs its first name held as a file by an earlier record of this walk, so the
    // order of records matters.
    if (entry.second_name) {
        entry.first_name = names::PathOf("", words.hard_link, strip_);
        const bool climbs_out = entry.first_name.climbs_out;
        const bool first_there =
            !climbs_out && paths_.Find(entry.first_name.path) == PathTable::Seen::AsFile;
        if (!first_there && entry.refusal == Refusal::None) {
            // A first name stripped to nothing is told apart from one that is absent, unless it
            // climbs out.
            entry.refusal = entry.first_name.stripped_away && !climbs_out
                                ? Refusal::FirstNameStrippedAway
                                : Refusal::FirstNameMissing;
        }
    }
    // Directories and unnamed entries are not added to the table, so a directory never makes a
    // later name stored twice.
    if (entry.makes_directory || !entry.named) return;
    const PathTable::Seen before = paths_.Find(entry.path.path);
    entry.stored_twice = before != PathTable::Seen::No;
    // A second name of itself (one path packed twice) leaves the file as it is.
    const bool itself = entry.second_name && entry.first_name.path == entry.path.path;
    // The path counts as holding a file when the entry brings data and is not refused. It also
    // does when the entry is a link to its own path that already held a file: for "a" with data,
    // then "a" linked to "a", "a" stays a file.
    const bool file = (!entry.without_data && entry.refusal == Refusal::None) ||
                      (itself && before == PathTable::Seen::AsFile);
    paths_.Add(entry.path.path, file);
}

const ArchiveEntry* ArchiveWalk::Next() {
    // The data the caller left unread is skipped, so the decoder stands at the next record.
    if (has_entry_ && !data_done_) Skip();
    has_entry_ = false;
    DecodedRecord record;
    pieces::Chain::Kind kind = pieces::Chain::Kind::Start;
    int awaited = 0;
    bool fresh = false;  // read here, not yet taken by the chain of pieces
    // A record NextPiece read ahead has already been through `chain_.Take`; its kind and awaited
    // piece come with it.
    if (pending_) {
        record = std::move(*pending_);
        pending_.reset();
        kind = pending_kind_;
        awaited = pending_awaited_piece_;
    } else if (!decoder_.Next(record)) {
        // At a clean end there is no entry. A record whose name was cut by a problem is still
        // returned, marked cut.
        if (record.name_complete || !decoder_.problem()) return nullptr;
    } else {
        fresh = true;
    }
    entry_ = ArchiveEntry{};
    entry_.offset = record.offset;
    entry_.name_complete = record.name_complete;
    // Of a cut name only the program part is kept: the attributes after it cannot be trusted
    // whole.
    entry_.name_field = record.name_complete
                            ? std::move(record.name_field)
                            : std::string(fmt::SplitStoredName(record.name_field).program);
    entry_.first_data_size = record.name_complete ? record.data_size : 0;
    Judge(entry_);
    // Only a record read here goes through the chain, so no record is taken by the chain twice.
    if (fresh) {
        // The name and attributes are read once, for the chain too.
        // By the stored path, as NextPiece finds the pieces that follow.
        kind = chain_.Take(entry_.stored_path.path, entry_.attributes.piece, record.data_size);
        awaited = chain_.awaited();
    }
    if (kind == pieces::Chain::Kind::Stray) {
        entry_.stray = pieces::StrayReason(names::Listed(entry_.stored_path, false),
                                           entry_.attributes.piece, awaited);
        entry_.stray_awaited = awaited;
    }
    TakeRecordWord(entry_.malformed);
    CheckFrom(entry_, checksums_seen_, hash_, stored_checksum_);
    has_entry_ = true;
    // Every new entry has its record checksums checked again; Skip can turn this off for the entry
    // it passes over.
    records_checked_ = true;
    // An entry whose name was cut has no data to read; it ends where the decoder stopped.
    if (record.name_complete) {
        ++found_;
        StartData(record, entry_.name_field);
    } else {
        data_done_ = true;
        entry_.cut = true;
        entry_.end = decoder_.offset();
    }
    return &entry_;
}

void ArchiveWalk::StartData(const DecodedRecord& record, std::string_view field) {
    StartRecordCheck(record, field);
    record_data_size_ = record.data_size;
    // `size` adds up the data of every piece of the entry.
    entry_.size += record.data_size;
    entry_.end = RecordEnd(record);
    data_done_ = false;
}

void ArchiveWalk::MarkRecord(ChecksumVerdict verdict, std::int64_t offset) {
    // Only the first damaged verdict and its offset are kept; an undamaged verdict replaces only
    // undamaged ones.
    if (Damaged(entry_.record_checksum)) return;  // the first damaged record is told
    if (Damaged(verdict)) entry_.record_checksum_offset = offset;
    entry_.record_checksum = verdict;
}

void ArchiveWalk::StartRecordCheck(const DecodedRecord& record, std::string_view field) {
    record_hash_.reset();
    const std::optional<checksum::RecordWord> word = checksum::FindRecordWord(field);
    if (!word) {
        if (record_checksums_seen_) MarkRecord(ChecksumVerdict::Missing, record.offset);
        return;
    }
    record_checksums_seen_ = true;
    const std::optional<std::uint64_t> stored = checksum::FromHex(word->digits);
    if (!stored) {
        MarkRecord(ChecksumVerdict::Unreadable, record.offset);
        return;
    }
    // With record checks off the word is still counted as seen and its digits judged, but the data
    // is not hashed.
    if (!records_checked_) return;
    record_hash_.emplace();
    // The hash starts with the record's own parts; Read adds the data as it passes.
    checksum::AddRecordStart(*record_hash_, record.data_size, field, *word);
    record_stored_ = *stored;
    record_offset_ = record.offset;
}

void ArchiveWalk::EndRecordCheck() {
    if (!record_hash_) return;
    const bool matches = record_hash_->Value() == record_stored_;
    record_hash_.reset();
    if (!matches) {
        MarkRecord(ChecksumVerdict::Differs, record_offset_);
    } else if (entry_.record_checksum == ChecksumVerdict::NotChecked) {
        entry_.record_checksum = ChecksumVerdict::Matches;
    }
}

bool ArchiveWalk::NextPiece() {
    // The record's data has all passed.
    EndRecordCheck();
    // Only a record of exactly kPieceSize bytes of data can be followed by another piece.
    if (record_data_size_ != pieces::kPieceSize) return false;
    DecodedRecord record;
    if (!decoder_.Next(record)) {
        // A record cut by a problem is kept as a start, so the next Next reports it as a cut
        // entry.
        if (!record.name_complete && decoder_.problem()) {
            pending_ = std::move(record);
            pending_kind_ = pieces::Chain::Kind::Start;
            pending_awaited_piece_ = 0;
        }
        return false;
    }
    const pieces::Chain::Kind kind = chain_.Take(
        names::PathOf(fmt::SplitStoredName(record.name_field)).path, PieceOf(record), record.data_size);
    // A piece that continues the chain joins this entry's data; anything else waits in `pending_`,
    // with its kind, for Next.
    if (kind == pieces::Chain::Kind::Continues) {
        StartData(record, record.name_field);
        return true;
    }
    pending_awaited_piece_ = chain_.awaited();
    pending_kind_ = kind;
    pending_ = std::move(record);
    return false;
}

void ArchiveWalk::EndData(bool cut) {
    data_done_ = true;
    entry_.cut = cut;
    // Data that was cut short gets no verdict from the data checksum.
    if (hash_ && !cut) {
        entry_.checksum =
            hash_->Value() == *stored_checksum_ ? ChecksumVerdict::Matches : ChecksumVerdict::Differs;
    }
    hash_.reset();
    // Without EndRecordCheck the record's verdict stays as it was before the cut.
    record_hash_.reset();  // a record cut short is told as such
}

// The loop crosses from one piece into the next. It returns 0 only when the data is done, which a
// decoder read of 0 turns into a cut.
host::Result<std::size_t> ArchiveWalk::Read(char* buffer, std::size_t capacity) {
    while (!data_done_) {
        if (decoder_.data_left() == 0) {
            if (!NextPiece()) EndData(false);
            continue;
        }
        auto got = decoder_.ReadData(buffer, capacity);
        if (!got) {
            EndData(true);
            return got.error();
        }
        if (got.value() == 0) {
            EndData(true);
            return std::size_t{0};
        }
        if (hash_) hash_->Add(buffer, got.value());
        if (record_hash_) record_hash_->Add(buffer, got.value());
        return got.value();
    }
    return std::size_t{0};
}

CopyResult ArchiveWalk::CopyTo(host::File& out) {
    std::int64_t total = 0;
    while (!data_done_) {
        if (decoder_.data_left() == 0) {
            if (!NextPiece()) EndData(false);
            continue;
        }
        // While a checksum is running the bytes go through the buffer and Read; otherwise the
        // decoder copies them straight to `out`.
        if (hash_ || record_hash_) {
            // The checksum needs the bytes in the program.
            if (buffer_.empty()) buffer_.resize(kCheckBufferSize);
            auto got = Read(buffer_.data(), buffer_.size());
            // Read has already ended the data as cut when it fails.
            if (!got) return CopyFailure{CopySide::Source, got.error()};
            if (host::Status written = out.WriteAll(buffer_.data(), got.value()); !written) {
                EndData(true);
                return CopyFailure{CopySide::Target, written.error()};
            }
            total += static_cast<std::int64_t>(got.value());
            continue;
        }
        const std::int64_t wanted = decoder_.data_left();
        CopyResult copied = decoder_.CopyData(out);
        if (!copied) {
            EndData(true);
            return copied;
        }
        total += copied.value();
        // Fewer bytes than were left means the archive ended inside the data.
        if (copied.value() < wanted) EndData(true);
    }
    return total;
}

void ArchiveWalk::Skip() {
    // Unless skipped data is to be verified, the data checksum is dropped, and record checks too
    // for entries with data. The data is then passed over without being read.
    if (!verify_skipped_) {
        hash_.reset();
        // The record of an entry without data is checked all the same: it
        // holds no data to read, unless it is damaged.
        if (!entry_.without_data) StopRecordChecks();
    }
    while (!data_done_) {
        // With a checksum still running, the data is read and thrown away so that it can be
        // checked.
        if (hash_ || record_hash_) {
            if (buffer_.empty()) buffer_.resize(kCheckBufferSize);
            auto got = Read(buffer_.data(), buffer_.size());
            if (!got) return;
            continue;
        }
        if (decoder_.data_left() == 0) {
            if (!NextPiece()) EndData(false);
            continue;
        }
        // When the data cannot be skipped, the entry ends as cut.
        if (!decoder_.SkipData()) EndData(true);
    }
}
