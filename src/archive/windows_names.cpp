#include "archive/windows_names.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "archive/code_page.h"
#include "archive/format.h"
#include "archive/names.h"
#include "report/report.h"

namespace windows_names {
namespace {

namespace fmt = archive_format;

constexpr std::string_view kRefusedCharacters = "<>:\"|?*";
constexpr std::array<std::string_view, 22> kDeviceNames{
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

// Calls `each` with every non-empty component of a '/' path and the length
// of the path up to its end.
template <typename Each>
void ForEachComponent(std::string_view path, Each each) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) each(path.substr(start, end - start), end);
        start = end + 1;
    }
}

// The program form of a '/' path: each component in the chosen code page,
// joined by backslashes (a trailing '/' of a directory becomes one too).
std::string EncodedProgramForm(std::string_view path, int& replaced) {
    std::string program;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const code_page::EncodedName component = code_page::Encode(path.substr(start, end - start));
        program += component.bytes;
        replaced += component.replaced;
        if (end == path.size()) return program;
        program += '\\';
        start = end + 1;
    }
}

// What a program form alone makes when this reader unpacks it.
names::RecordPath ReadAlone(std::string_view program) {
    return names::PathOfDecoded(code_page::Decoded(program, code_page::Use::Check));
}

bool SamePath(const names::RecordPath& one, const names::RecordPath& other) {
    return one.path == other.path && one.removed == other.removed &&
           one.climbs_out == other.climbs_out && one.names_folder == other.names_folder;
}

// The name Windows compares: letters in upper case, as its file systems
// fold them. Bytes that are no UTF-8 stay as they are.
std::string Folded(std::string_view path) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    std::string folded;
    folded.reserve(path.size());
    for (std::size_t at = 0; at < path.size();) {
        const auto lead = static_cast<unsigned char>(path[at]);
        const std::size_t length = code_page::SequenceLength(lead);
        if (length == 1 || at + length > path.size() || utf8 == nullptr) {
            folded += lead < 0x80 ? static_cast<char>(towupper(lead)) : static_cast<char>(lead);
            ++at;
            continue;
        }
        std::uint32_t point = lead & (0x7F >> length);
        for (std::size_t next = 1; next < length; ++next) {
            point = (point << 6) | (static_cast<unsigned char>(path[at + next]) & 0x3F);
        }
        folded += "U+" + std::to_string(towupper_l(static_cast<wint_t>(point), utf8)) + ";";
        at += length;
    }
    return folded;
}

// The attribute words a cut must not drop: every checksum word (xxh3=,
// and any later one of the family) and a second name's link to its first.
constexpr std::string_view kChecksumWordStart = "xxh3";
constexpr std::string_view kHardLinkWordStart = "hardlink=";

void SayEach(const std::string& shown, const std::vector<std::string>& rules) {
    for (const std::string& rule : rules) {
        report::Note(shown, "Windows cannot create this name", rule);
    }
}

// What the record would lose if its field were cut to the program form: the
// name it makes (when the program form alone reads as another), the
// checksum of its data, its link to a first name; empty when nothing.
std::string WhatACutLoses(const fmt::StoredNameParts& parts) {
    const names::RecordPath alone = ReadAlone(parts.program);
    if (!parts.exact.empty() && !SamePath(alone, names::PathOf(parts))) {
        return "it would unpack as `" + names::Typed(alone.path) + "'";
    }
    for (std::size_t start = 0; start < parts.attributes.size();) {
        const std::size_t end = std::min(parts.attributes.find(' ', start), parts.attributes.size());
        const std::string_view word = parts.attributes.substr(start, end - start);
        if (word.starts_with(kChecksumWordStart)) return "its data would lose its checksum";
        if (word.starts_with(kHardLinkWordStart)) return "it would lose its link to its first name";
        start = end + 1;
    }
    return {};
}

// Tells of a path that Windows would make one name of with an earlier one.
void NoteMerge(const std::string& path, std::string_view program, CaseFolding& archive_names) {
    if (auto merged = archive_names.Merges(path, program)) {
        report::Note(names::Typed(path), "Windows cannot create this name", *merged);
    }
}

}  // namespace

std::string ReadsNoLongerField() {
    return "the Windows program reads no name field over " + std::to_string(kMaxFieldLength) +
           " bytes";
}

std::optional<std::string> CaseFolding::Merges(std::string_view path, std::string_view program) {
    std::optional<std::string> clash;
    ForEachComponent(path, [&](std::string_view, std::size_t end) {
        const std::string_view prefix = path.substr(0, end);
        const auto [seen, added] = seen_.try_emplace(Folded(prefix), prefix);
        if (!added && seen->second != prefix && !clash) clash = seen->second;
    });
    if (clash) return "it differs from `" + names::Typed(*clash) + "' only in letter case";
    // The whole name as the Windows program reads it: its separators are
    // both slashes, and a trailing one names the same folder.
    std::string read = code_page::Decoded(program, code_page::Use::Check);
    std::replace(read.begin(), read.end(), '\\', '/');
    while (!read.empty() && read.back() == '/') read.pop_back();
    std::string_view whole = path;
    while (!whole.empty() && whole.back() == '/') whole.remove_suffix(1);
    const std::string key = Folded(read);
    std::optional<std::string> earlier;
    if (read == whole) {
        // Read as it is named, as most names are: the letter-case check has
        // met every such earlier name, and only one read otherwise is left.
        if (const auto other = read_as_.find(key); other != read_as_.end()) earlier = other->second;
    } else {
        // Kept apart from the others, so that what a run remembers grows
        // only with the names read otherwise.
        if (const auto named = seen_.find(key); named != seen_.end() && named->second != whole) {
            earlier = named->second;
        }
        const auto [other, added] = read_as_.try_emplace(key, whole);
        if (!earlier && !added && other->second != whole) earlier = other->second;
    }
    if (!earlier) return std::nullopt;
    return "the Windows program reads it as `" + names::Printable(read) + "', as it reads `" +
           names::Typed(*earlier) + "'";
}

std::vector<std::string> WindowsRefusals(std::string_view path) {
    std::vector<std::string> rules;
    ForEachComponent(path, [&](std::string_view name, std::size_t) {
        const std::string shown = "`" + names::Typed(name) + "'";
        const bool refused_character =
            std::any_of(name.begin(), name.end(), [](char c) {
                return static_cast<unsigned char>(c) < 0x20 ||
                       kRefusedCharacters.find(c) != std::string_view::npos;
            });
        if (refused_character) {
            rules.push_back(shown + " holds one of <>:\"|?* or a control character");
        }
        if (name.back() == '.' || name.back() == ' ') {
            rules.push_back(shown + " ends in a dot or a blank");
        }
        std::string base(name.substr(0, name.find('.')));
        while (!base.empty() && base.back() == ' ') base.pop_back();
        for (char& c : base) c = static_cast<char>(towupper(static_cast<unsigned char>(c)));
        if (std::find(kDeviceNames.begin(), kDeviceNames.end(), base) != kDeviceNames.end()) {
            rules.push_back(shown + " is the name of a device");
        }
    });
    return rules;
}

std::string ForWindows(std::string_view field, CaseFolding& archive_names) {
    if (!code_page::PacksForWindows()) return std::string(field);
    const fmt::StoredNameParts parts = fmt::SplitStoredName(field);
    std::string path(parts.exact.empty() ? parts.program : parts.exact);
    if (parts.exact.empty()) std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty()) return std::string(field);
    // A name that is no UTF-8 keeps its bytes: there is nothing to encode,
    // but the Windows program reads them in its code page all the same.
    if (!names::IsUtf8(path)) {
        NoteMerge(names::PathOf({}, path).path, parts.program, archive_names);
        return std::string(field);
    }
    int replaced = 0;
    const std::string program = EncodedProgramForm(path, replaced);
    // A NUL would end the program form early: such a code page keeps UTF-8.
    if (program.find('\0') != std::string::npos) return std::string(field);
    const names::RecordPath linux_path = names::PathOf({}, path);
    std::string packed;
    if (parts.has_attributes) {
        packed = fmt::WithAttributes(program, parts.exact, parts.attributes);
    } else if (SamePath(ReadAlone(program), linux_path)) {
        packed = program;
    } else {
        packed = fmt::WithExactName(program, path);
    }
    const std::string shown = names::Typed(linux_path.path);
    if (replaced > 0) {
        report::Note(shown,
                     "the Windows program sees `" +
                         names::Printable(code_page::Decoded(program, code_page::Use::Check)) + "'",
                     code_page::NamesCodePage() + " cannot hold every character of the name");
    }
    SayEach(shown, WindowsRefusals(linux_path.path));
    NoteMerge(linux_path.path, program, archive_names);
    return packed;
}

void FitWindowsBuffer(std::string& field, bool may_drop) {
    if (!code_page::PacksForWindows() || field.size() <= kMaxFieldLength) return;
    const fmt::StoredNameParts parts = fmt::SplitStoredName(field);
    if (!may_drop || parts.program.size() > kMaxFieldLength || parts.exact.empty() ||
        !WhatACutLoses(parts).empty()) {
        return;
    }
    const std::string shown = names::Typed(names::PathOf(parts).path);
    report::Note(shown,
                 parts.has_attributes ? "stored without its Linux name and attributes"
                                      : "stored without its Linux name",
                 ReadsNoLongerField());
    field = std::string(parts.program);
}

void TellWindowsBuffer(const std::string& field) {
    if (!code_page::PacksForWindows() || field.size() <= kMaxFieldLength) return;
    const fmt::StoredNameParts parts = fmt::SplitStoredName(field);
    const std::string shown = names::Typed(names::PathOf(parts).path);
    const std::string lost = WhatACutLoses(parts);
    if (parts.program.size() > kMaxFieldLength || lost.empty()) {
        report::Note(shown, "the Windows program cannot read this record", ReadsNoLongerField());
        return;
    }
    report::Error(report::Kind::NotPacked, shown,
                  "stored whole, which the Windows program cannot read",
                  ReadsNoLongerField() + "; without its Linux name" +
                      (parts.has_attributes ? " and attributes " : " ") + lost);
}

}  // namespace windows_names
