#include "interp/advice.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

constexpr std::size_t kMostEdits = 2;
constexpr std::size_t kShortestMisspelling = 4;
// A word in the shape of a command is taken for a keyword it begins like
// when they share this many characters ("CHDIR_OUTPUT", CHDIR_OUT).
constexpr std::size_t kShortestSharedStart = 5;
// What may stand between a keyword and its value by mistake.
constexpr std::string_view kWrongSeparators = " \t:";

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool IsComment(std::string_view word) {
    return word.starts_with('#') || word.starts_with(';') || word.starts_with("//");
}

// Edits (insert, delete, replace) from one word to the other, letter case
// ignored; anything over kMostEdits counts as kMostEdits + 1.
std::size_t EditDistance(std::string_view a, std::string_view b) {
    const std::size_t too_far = kMostEdits + 1;
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > kMostEdits) {
        return too_far;
    }
    std::vector<std::size_t> previous(b.size() + 1);
    std::vector<std::size_t> current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t replace = previous[j - 1] + (Upper(a[i - 1]) == Upper(b[j - 1]) ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, replace});
        }
        std::swap(previous, current);
    }
    return std::min(previous[b.size()], too_far);
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Upper(x) == Upper(y); });
}

std::size_t SharedStart(std::string_view a, std::string_view b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && Upper(a[at]) == Upper(b[at])) ++at;
    return at;
}

// The keyword a word in the shape of a command was meant to be, beyond what
// MeantKeyword finds: one edit away however short ("PAK"), else the keyword
// it shares the longest start with.
std::optional<std::string_view> NearestInShape(std::string_view word,
                                               std::span<const char* const> keywords) {
    for (const char* keyword : keywords) {
        if (EditDistance(word, keyword) <= 1) return keyword;
    }
    std::optional<std::string_view> nearest;
    std::size_t longest = kShortestSharedStart - 1;
    for (const char* keyword : keywords) {
        const std::size_t shared = SharedStart(word, keyword);
        if (shared > longest) {
            nearest = keyword;
            longest = shared;
        }
    }
    return nearest;
}

// The keyword a line starts with, followed by a blank or ':' where '='
// belongs, as the line was meant ("PACK=m.vka" of "PACK: m.vka").
std::optional<std::string> KeywordWithoutEquals(std::string_view line,
                                                std::span<const char* const> keywords) {
    std::string_view found;
    for (std::string_view keyword : keywords) {
        if (keyword.size() > found.size() && line.size() > keyword.size() &&
            SameIgnoringCase(line.substr(0, keyword.size()), keyword) &&
            kWrongSeparators.find(line[keyword.size()]) != std::string_view::npos) {
            found = keyword;
        }
    }
    if (found.empty()) return std::nullopt;
    std::string_view value = line.substr(found.size());
    value.remove_prefix(std::min(value.size(), value.find_first_not_of(" \t:=")));
    return value.empty() ? std::string(found) : std::string(found) + "=" + std::string(value);
}

bool InShapeOfCommand(std::string_view line, std::string_view word) {
    const bool capitals = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
    return capitals && line.size() > word.size() && line.starts_with(word) &&
           (line[word.size()] == '=' || line[word.size()] == '(');
}

std::string NotACommand(std::string_view meant) {
    return "not a command (did you mean " + std::string(meant) + "?)";
}

}  // namespace

std::optional<std::string> MistypedCommand(std::string_view line, std::string_view word,
                                           std::span<const char* const> keywords) {
    if (word.empty() || IsComment(word)) return std::nullopt;
    if (std::optional<std::string_view> meant = MeantKeyword(word, keywords)) return NotACommand(*meant);
    if (std::optional<std::string> meant = KeywordWithoutEquals(line, keywords)) {
        return NotACommand(*meant);
    }
    if (!InShapeOfCommand(line, word)) return std::nullopt;
    if (std::optional<std::string_view> meant = NearestInShape(word, keywords)) {
        return NotACommand(*meant);
    }
    return "not a command";
}

std::optional<std::string_view> MeantKeyword(std::string_view word,
                                             std::span<const char* const> keywords) {
    if (word.empty() || IsComment(word)) return std::nullopt;
    const std::size_t last = word.find_last_not_of(" \t");
    if (last != std::string_view::npos && last + 1 < word.size()) {
        const std::string_view trimmed = word.substr(0, last + 1);
        for (const char* keyword : keywords) {
            if (SameIgnoringCase(trimmed, keyword)) return keyword;
        }
    }
    if (word.size() < kShortestMisspelling) return std::nullopt;
    std::optional<std::string_view> nearest;
    std::size_t nearest_distance = kMostEdits + 1;
    for (const char* keyword : keywords) {
        const std::size_t distance = EditDistance(word, keyword);
        if (distance < nearest_distance) {
            nearest = keyword;
            nearest_distance = distance;
        }
    }
    return nearest;
}
