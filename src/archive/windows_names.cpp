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

void SayEach(const std::string& shown, const std::vector<std::string>& rules) {
    for (const std::string& rule : rules) {
        report::Note(shown, "Windows cannot create this name", rule);
    }
}

}  // namespace

std::optional<std::string> CaseFolding::Clash(std::string_view path) {
    std::optional<std::string> clash;
    ForEachComponent(path, [&](std::string_view, std::size_t end) {
        const std::string_view prefix = path.substr(0, end);
        const auto [seen, added] = seen_.try_emplace(Folded(prefix), prefix);
        if (!added && seen->second != prefix && !clash) clash = seen->second;
    });
    return clash;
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
    // A name that is no UTF-8 keeps its bytes: there is nothing to encode.
    if (path.empty() || !names::IsUtf8(path)) return std::string(field);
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
    if (auto clash = archive_names.Clash(linux_path.path)) {
        report::Note(shown, "Windows cannot create this name",
                     "it differs from `" + names::Typed(*clash) + "' only in letter case");
    }
    if (!parts.has_attributes) FitWindowsBuffer(packed, true);
    return packed;
}

void FitWindowsBuffer(std::string& field, bool may_drop) {
    if (!code_page::PacksForWindows() || field.size() <= kMaxFieldLength) return;
    const fmt::StoredNameParts parts = fmt::SplitStoredName(field);
    const names::RecordPath linux_path = names::PathOf(parts);
    const std::string shown = names::Typed(linux_path.path);
    const std::string reason = "the Windows program reads no name field over " +
                               std::to_string(kMaxFieldLength) + " bytes";
    if (!may_drop || parts.program.size() > kMaxFieldLength || parts.exact.empty()) {
        report::Note(shown, "the Windows program cannot read this record", reason);
        return;
    }
    std::string message = parts.has_attributes ? "stored without its Linux name and attributes"
                                               : "stored without its Linux name";
    const names::RecordPath alone = ReadAlone(parts.program);
    if (!SamePath(alone, linux_path)) {
        message += "; unpacking makes `" + names::Typed(alone.path) + "' of it";
    }
    report::Note(shown, message, reason);
    field = std::string(parts.program);
}

}  // namespace windows_names
