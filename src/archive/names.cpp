#include "archive/names.h"

#include "archive/code_page.h"
#include "report/printable.h"
#include "report/report.h"

#include <algorithm>

namespace names {
namespace {

namespace fmt = archive_format;

// The program form separates with either slash: names typed on this host
// keep their '/', names from elsewhere have '\'.
bool IsProgramSeparator(char c) { return c == '/' || c == '\\'; }
// In an exact name a backslash is part of a component.
bool IsExactSeparator(char c) { return c == '/'; }

// A drive prefix is a letter, a colon and a separator ("C:\x", "C:/x"). A
// colon is an ordinary character in a Linux name: "c:x" and "dir:\f.txt" are
// names like any other, and taking "c:" off the first would make it "x".
bool IsDrivePrefixAt(std::string_view name, std::size_t at) {
    if (at + 2 >= name.size() || name[at + 1] != ':' || !IsProgramSeparator(name[at + 2])) {
        return false;
    }
    const char letter = name[at];
    return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

// Length of the run of separators and drive prefixes ("C:\") at the start.
std::size_t LeadingPrefixLength(std::string_view name) {
    std::size_t length = 0;
    for (;;) {
        if (length < name.size() && IsProgramSeparator(name[length])) {
            ++length;
        } else if (IsDrivePrefixAt(name, length)) {
            length += 2;
        } else {
            return length;
        }
    }
}

// Calls `each` with every component of `name` in turn, empty ones included.
template <typename Each>
void ForEachComponent(std::string_view name, bool (*is_separator)(char), Each each) {
    std::size_t start = 0;
    for (;;) {
        const auto separator = std::find_if(name.begin() + static_cast<std::ptrdiff_t>(start),
                                            name.end(), is_separator);
        const auto end = static_cast<std::size_t>(separator - name.begin());
        each(name.substr(start, end - start), end);
        if (end == name.size()) return;
        start = end + 1;
    }
}

// Where the last ".." component of the name ends; 0 when it has none.
std::size_t EndOfLastParent(std::string_view name) {
    std::size_t end_of_parent = 0;
    ForEachComponent(name, IsProgramSeparator, [&](std::string_view component, std::size_t end) {
        if (component == "..") end_of_parent = end;
    });
    return end_of_parent;
}

// The components of `name` below the output directory, read with the
// separators given, the first `strip` of them (empty ones not counted)
// taken off.
void ReadComponents(std::string_view name, bool (*is_separator)(char), RecordPath& read,
                    std::size_t strip = 0) {
    read.stripped_away = strip > 0;
    ForEachComponent(name, is_separator, [&](std::string_view component, std::size_t) {
        if (component == "..") read.climbs_out = true;
        if (strip > 0 && !component.empty()) {
            --strip;
            return;
        }
        if (!component.empty()) read.stripped_away = false;
        read.names_folder = component.empty() || component == ".";
        if (read.names_folder) return;
        if (!read.path.empty()) read.path += '/';
        read.path += component;
    });
}

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

}  // namespace

std::size_t TypedPrefixLength(std::string_view typed) {
    std::size_t cut = 0;
    for (;;) {
        const std::size_t prefix = LeadingPrefixLength(typed.substr(cut));
        cut += prefix;
        const std::size_t parent = EndOfLastParent(typed.substr(cut));
        cut += parent;
        if (prefix == 0 && parent == 0) return cut;
    }
}

bool NeedsExactName(std::string_view path) {
    // A name that is not UTF-8 would be read in a Windows code page.
    return path.find('\\') != std::string_view::npos || IsDrivePrefixAt(path, 0) ||
           !report::IsUtf8(path);
}

std::string FieldFor(std::string_view path) {
    std::string program(path);
    std::replace(program.begin(), program.end(), '/', '\\');
    if (!NeedsExactName(path)) return program;
    return fmt::WithExactName(program, path);
}

bool FitsArchive(std::string_view field) {
    return fmt::SplitStoredName(field).program.size() <=
               static_cast<std::size_t>(fmt::kMaxNameLength) &&
           field.size() <= static_cast<std::size_t>(fmt::kMaxNameFieldLength);
}

RecordPath PathOfDecoded(std::string_view program, std::size_t strip) {
    RecordPath read;
    const std::size_t prefix = LeadingPrefixLength(program);
    read.removed = std::string(program.substr(0, prefix));
    ReadComponents(program.substr(prefix), IsProgramSeparator, read, strip);
    return read;
}

RecordPath PathOf(std::string_view program_name, std::string_view exact_name, std::size_t strip) {
    // Decoded before it is split: in CP932 a second byte may be 0x5C.
    if (exact_name.empty()) {
        if (!code_page::NeedsDecoding(program_name)) return PathOfDecoded(program_name, strip);
        return PathOfDecoded(code_page::Decoded(program_name), strip);
    }
    RecordPath read;
    const std::size_t prefix = std::min(exact_name.find_first_not_of('/'), exact_name.size());
    read.removed = std::string(exact_name.substr(0, prefix));
    read.removed_from_exact = true;
    ReadComponents(exact_name.substr(prefix), IsExactSeparator, read, strip);
    return read;
}

Verdict Judge(const RecordPath& path, bool makes_directory, bool carries_data) {
    if (path.climbs_out) return Verdict::ClimbsOut;
    if (makes_directory && path.path.empty()) {
        return carries_data ? Verdict::NoFileName : Verdict::PassOver;
    }
    if (makes_directory) return Verdict::Make;
    return path.path.empty() || path.names_folder ? Verdict::NoFileName : Verdict::Make;
}

bool IsUtf8(std::string_view text) { return report::IsUtf8(text); }

void SayIfDecoded(const report::Subject& archive) {
    if (!code_page::TakeDecodedNotice()) return;
    report::Note(archive, "names read in " + code_page::NamesCodePage(),
                 "--names=raw (NAMES=RAW in a job) keeps their bytes");
}

std::string Printable(std::string_view name) { return report::Printable(name); }

std::string Typed(std::string_view path) { return report::PrintableTyped(path); }

std::string FromTyped(std::string_view typed) {
    std::string path;
    path.reserve(typed.size());
    for (std::size_t at = 0; at < typed.size(); ++at) {
        const std::string_view rest = typed.substr(at);
        if (rest.size() < 2 || rest[0] != '\\') {
            path += rest[0];
        } else if (rest[1] == '\\') {
            path += '\\';
            ++at;
        } else if (rest[1] == 'n' || rest[1] == 't') {
            path += rest[1] == 'n' ? '\n' : '\t';
            ++at;
        } else if (rest.size() >= 4 && IsOctalDigit(rest[1]) && IsOctalDigit(rest[2]) &&
                   IsOctalDigit(rest[3]) && rest[1] <= '3') {
            path += static_cast<char>((rest[1] - '0') * 64 + (rest[2] - '0') * 8 + (rest[3] - '0'));
            at += 3;
        } else {
            path += '\\';
        }
    }
    return path;
}

std::string Listed(const RecordPath& path, bool directory) {
    std::string shown = path.path.empty() ? std::string(".") : Typed(path.path);
    if (directory || path.names_folder) shown += '/';
    return shown;
}

std::string Comparable(std::string_view path) {
    RecordPath read;
    ReadComponents(path, IsExactSeparator, read);
    return read.path;
}

}  // namespace names
