// Names in a Windows code page. The Windows program stored each name in the
// system's ANSI code page (Windows-1252 in Western Europe, 1251 for
// Cyrillic, 932 for Japanese, ...). A stored name that carries no exact
// Linux name and is not UTF-8 is such a name: it is read in the code page
// chosen for the run (Windows-1252 unless --names= or NAMES= says another),
// so that it comes back as UTF-8. RAW keeps the bytes as they are.
#pragma once

#include <string>
#include <string_view>

namespace code_page {

// The code page names are read in from now on: a name iconv knows
// ("CP1251", "CP932", "CP866", ...) or RAW, any letter case. False, and
// nothing changed, when iconv knows no such code page.
bool ReadNamesIn(const std::string& code_page);
// The code page in use, as it was given ("CP1252" at the start).
const std::string& NamesCodePage();

// A program form as UTF-8, and how many of its bytes the code page does not
// define.
struct DecodedName {
    std::string text;
    int undefined_bytes = 0;
};

// A program form as UTF-8: itself when it is UTF-8 already or the code page
// is RAW; otherwise decoded, each byte the code page does not define kept as
// "%XX" (its value in hex), never dropped.
DecodedName Decode(std::string_view program_form);
inline std::string Decoded(std::string_view program_form) {
    return Decode(program_form).text;
}

// Whether any name was decoded since the last call; forgets it.
bool TakeDecodedNotice();

}  // namespace code_page
