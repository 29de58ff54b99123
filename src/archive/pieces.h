// Files too large for one record. A record's data size is a signed 32-bit
// count, so a file of 2 GiB or more is stored as consecutive records of at
// most kPieceSize bytes: the first under the file's own name, with its
// attributes when it has any; piece K (K >= 2) under the program and exact
// forms NAME.partK (with '~' added until no other entry of the archive uses
// the name) and the one attribute word `piece=K`. An older reader leaves the
// pieces side by side, where `cat` joins them, and never writes over the
// first; this one joins them into the one file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/format.h"

namespace pieces {

inline constexpr std::int64_t kPieceSize = archive_format::kMaxDataSize;

// How many records a file of `size` bytes takes: 1 up to kPieceSize bytes.
std::int64_t CountFor(std::int64_t size);

// ".partK" followed by `tildes` '~'.
std::string Suffix(std::int64_t number, int tildes);

// The name field of piece `number` of the file whose first record's name
// field is split in `first` and creates `first_path`: both forms with
// `suffix`, and the word piece=K.
std::string Field(const archive_format::StoredNameParts& first, std::string_view first_path,
                  std::string_view suffix, std::int64_t number);

// Whether `path` is what piece `number` of the file at `first_path` creates:
// that path, ".partK" and any number of '~'.
bool IsPieceOf(std::string_view path, std::string_view first_path, std::int64_t number);

// Follows an archive's records in order and tells what each is to the files
// they make: the start of a file, the next piece of the file before it, or
// a piece that does not follow what it belongs to (a piece missing, or out
// of order: the archive is damaged).
// Why a stray piece is damage, for a person: `shown` is the piece as the
// lines name it, `piece` its number, `awaited` what Chain::awaited() said.
std::string StrayReason(std::string_view shown, int piece, int awaited);

class Chain {
public:
    enum class Kind { Start, Continues, Stray };
    // A record creating `path`, with piece=`piece` (0: no piece word) and
    // `data_size` bytes of data.
    Kind Take(std::string_view path, int piece, std::int64_t data_size);
    // After Stray: the piece that the file under way awaited when the stray
    // one belongs to it (that file then lacks a piece); 0 otherwise.
    int awaited() const { return awaited_; }
    // Forgets the file under way: what follows starts afresh.
    void Reset() { open_ = false; }

private:
    std::string path_;  // of the file under way
    int next_ = 0;      // the piece it awaits, when open_
    bool open_ = false;  // its last record was full: a piece may follow
    int awaited_ = 0;
};

}  // namespace pieces
