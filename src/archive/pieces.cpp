/*
 * Splits files too large for one record into pieces, names each piece, and follows records in
 * archive order to class each one. Chain::Take remembers the path of the file under way and the
 * piece number it awaits; another piece may follow only while every record so far held exactly
 * kPieceSize bytes.
 */
#include "archive/pieces.h"

namespace fmt = archive_format;

namespace pieces {

std::int64_t CountFor(std::int64_t size) {
    // An empty file still takes one record; kPieceSize + 1 bytes take two.
    return size <= kPieceSize ? 1 : (size + kPieceSize - 1) / kPieceSize;
}

std::string Suffix(std::int64_t number, int tildes) {
    return ".part" + std::to_string(number) + std::string(static_cast<std::size_t>(tildes), '~');
}

std::string Field(const fmt::StoredNameParts& first, std::string_view first_path,
                  std::string_view suffix, std::int64_t number) {
    std::string program(first.program);
    program += suffix;
    std::string exact(first_path);
    exact += suffix;
    return fmt::WithAttributes(program, exact, "piece=" + std::to_string(number));
}

bool IsPieceOf(std::string_view path, std::string_view first_path, std::int64_t number) {
    const std::string bare = std::string(first_path) + Suffix(number, 0);
    // A prefix alone is not enough: "a.part1" is a prefix of "a.part12", but the rest, "2", is not
    // all '~', so that is no match.
    if (path.substr(0, bare.size()) != bare) return false;
    return path.substr(bare.size()).find_first_not_of('~') == std::string_view::npos;
}

std::string StrayReason(std::string_view shown, int piece, int awaited) {
    std::string reason = "`" + std::string(shown) + "' is piece " + std::to_string(piece);
    if (awaited > 0) return reason + ", where piece " + std::to_string(awaited) + " was due";
    return reason + " of a file that does not come just before it";
}

Chain::Kind Chain::Take(std::string_view path, int piece, std::int64_t data_size) {
    awaited_ = 0;
    if (piece == 0) {
        path_.assign(path);
        next_ = 2;
        // The first record is piece 1, so piece 2 is awaited next; a short record ends the file.
        open_ = data_size == kPieceSize;
        return Kind::Start;
    }
    if (open_ && piece == next_ && IsPieceOf(path, path_, piece)) {
        ++next_;
        open_ = data_size == kPieceSize;
        return Kind::Continues;
    }
    // Set only when the stray piece belongs to the open file, so that file lacks the awaited
    // piece.
    awaited_ = open_ && IsPieceOf(path, path_, piece) ? next_ : 0;
    open_ = false;
    return Kind::Stray;
}

}  // namespace pieces
