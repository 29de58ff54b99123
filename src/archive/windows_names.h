// Names for the Windows program. With a code page chosen (NAMES= in a job,
// --names= on the command line), a pack stores each name's program form in
// that code page, so that the Windows program shows it as it was, and the
// exact Linux name after it only when the program form would be read as
// another name. The Windows program reads a whole name field into a buffer
// of 256 bytes and cannot create every name Linux can: what it would refuse
// is told on standard error (and by --test, for any archive), without
// changing the outcome: the archive is for the person who unpacks it there.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace windows_names {

// The longest name field the Windows program reads whole.
inline constexpr std::size_t kMaxFieldLength = 254;

class CaseFolding;

// Why a field over kMaxFieldLength is no name the Windows program reads.
std::string ReadsNoLongerField();

// The name field `field` (names::FieldFor, attributes::RequestField) as it
// is packed for the Windows program: its program form in the chosen code
// page, a character the code page cannot hold written as '_', and every
// notice on the way said, a name that merges with an earlier one of
// `archive_names` included. `field` itself when no code page is chosen.
std::string ForWindows(std::string_view field, CaseFolding& archive_names);

// A name field, with its attributes, that passes kMaxFieldLength loses its
// extension (exact name and attributes) when `may_drop` (a file, whose data
// still comes back under its program form) and when nothing is lost by it:
// the program form alone reads as the same name, and the attributes carry
// no checksum and no link to a first name. The cut is told. Anything else is
// left for TellWindowsBuffer. Nothing happens when no code page is chosen.
void FitWindowsBuffer(std::string& field, bool may_drop);

// Tells of a finished name field, as it is written, that the Windows
// program cannot read whole: a notice, or, when the field is kept whole
// because a cut would lose its name, its checksum or its link to a first
// name, an error that fails the pack. Nothing when no code page is chosen.
void TellWindowsBuffer(const std::string& field);

// The rules of Windows names that `path` ('/' between components) breaks,
// each said as a person reads it; empty when Windows can create it.
std::vector<std::string> WindowsRefusals(std::string_view path);

// The paths of one archive as Windows compares them: without letter case,
// and as the Windows program reads their program forms. Merges() gives, as
// a person reads it, why Windows would make one name of `path` and an
// earlier path ("Makefile" and "makefile"; "Дом.txt" and "Сад.txt", both
// "___.txt" in Windows-1252), and remembers `path` with `program`, its
// program form.
class CaseFolding {
public:
    std::optional<std::string> Merges(std::string_view path, std::string_view program);

private:
    std::unordered_map<std::string, std::string> seen_;        // folded path -> path
    // Only the paths whose program form reads as another name.
    std::unordered_map<std::string, std::string> read_as_;     // folded program form -> path
};

}  // namespace windows_names
