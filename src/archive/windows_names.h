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

// The name field `field` (names::FieldFor, attributes::RequestField) as it
// is packed for the Windows program: its program form in the chosen code
// page, a character the code page cannot hold written as '_', and every
// notice on the way said, a name that merges with an earlier one of
// `archive_names` included. `field` itself when no code page is chosen.
std::string ForWindows(std::string_view field, CaseFolding& archive_names);

// A finished name field that passes kMaxFieldLength loses its extension
// (exact name and attributes) when `may_drop` (a file, whose data still
// comes back under its program form), with a notice; left as it is, with a
// notice, otherwise. Nothing happens when no code page is chosen.
void FitWindowsBuffer(std::string& field, bool may_drop);

// The rules of Windows names that `path` ('/' between components) breaks,
// each said as a person reads it; empty when Windows can create it.
std::vector<std::string> WindowsRefusals(std::string_view path);

// The paths of one archive as Windows compares them, without letter case:
// Clash() gives the earlier path that one of a folder's or file's names
// merges with there ("Makefile" and "makefile"), and remembers `path`.
class CaseFolding {
public:
    std::optional<std::string> Clash(std::string_view path);

private:
    std::unordered_map<std::string, std::string> seen_;  // folded path -> path
};

}  // namespace windows_names
