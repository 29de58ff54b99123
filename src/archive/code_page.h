// Names in a Windows code page. The Windows program stored each name in the
// system's ANSI code page (Windows-1252 in Western Europe, 1251 for
// Cyrillic, 932 for Japanese, ...). A stored name that carries no exact
// Linux name and is not UTF-8 is such a name: it is read in the code page
// chosen for the run (Windows-1252 unless --names= or NAMES= says another),
// so that it comes back as UTF-8. RAW keeps the bytes as they are.
//
// A code page chosen by the user also serves packing: names are then
// stored in it for the Windows program (names.h, ForWindows). Without a
// choice, names are packed as UTF-8, as they are on Linux.
#pragma once

#include <string>
#include <string_view>

namespace code_page {

// The code page names are read and packed in from now on: a name iconv
// knows ("CP1251", "CP932", "CP866", ...) or RAW, any letter case. False,
// and nothing changed, when iconv knows no such code page or it does not
// keep ASCII as it is (UTF-16, EBCDIC, SHIFT_JIS's yen sign).
bool UseCodePage(const std::string& code_page);
// Puts the code page back to the start of a run: Windows-1252 for reading,
// names packed as UTF-8, no decoding told. The program itself never calls
// it: it is for tests.
void ResetCodePage();
// The code page in use, as it was given ("CP1252" at the start).
const std::string& NamesCodePage();
// Whether names are packed for the Windows program: a code page other than
// RAW was chosen.
bool PacksForWindows();

// A program form as UTF-8, and how many of its bytes the code page does not
// define.
struct DecodedName {
    std::string text;
    int undefined_bytes = 0;
};

// Whether a decoding counts as a name read from an archive, of which the run
// tells the user (TakeDecodedNotice), or is only a check of the writer's.
enum class Use { Read, Check };

// A program form as UTF-8: itself when it is UTF-8 already or the code page
// is RAW; otherwise decoded, each byte the code page does not define kept as
// "%XX" (its value in hex), never dropped.
DecodedName Decode(std::string_view program_form, Use use = Use::Read);
inline std::string Decoded(std::string_view program_form, Use use = Use::Read) {
    return Decode(program_form, use).text;
}

// Whether Decode would change `program_form`: it is no UTF-8 and the code
// page in use is not RAW.
bool NeedsDecoding(std::string_view program_form);

// The length of the UTF-8 sequence that starts with `lead` (1 for a byte
// that starts none, so that a walk always moves on).
std::size_t SequenceLength(unsigned char lead);

// Whether any name was read in a code page since the last call; forgets it.
bool TakeDecodedNotice();

// UTF-8 text in the code page chosen for packing, and how many of its
// characters the code page cannot hold: each became '_' (a question mark
// is no character of a Windows name).
struct EncodedName {
    std::string bytes;
    int replaced = 0;
};
EncodedName Encode(std::string_view utf8);

}  // namespace code_page
