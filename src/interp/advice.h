// Advice for the person who wrote a job script: what a likely mistake was
// meant to be. The interpreter says it through the reporter, on standard
// error ("varkel: SCRIPT:LINE: ..."); advice never changes what the job does
// or what it prints on standard output. Where it points at a line that did
// nothing the job asked (a misspelt command), the interpreter fails the run.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// The keyword a first word that matched none was most likely meant to be:
// the keyword itself followed by blanks ("PACK " of "PACK =x"), or, for a
// word of four characters or more, the keyword within two edits of it
// (letter case ignored; ties go to the keyword tried first). Nothing for a
// commented-out line (a word starting with '#', ';' or "//") or free text.
std::optional<std::string_view> MeantKeyword(std::string_view word,
                                             std::span<const char* const> keywords);


// What to tell about a line whose first word `word` matched no keyword, the
// line being `line` as it was read: "not a command", with the command it
// was likely meant to be in "(did you mean ...?)". Told are
//   - a first word MeantKeyword finds a keyword for ("PACKS", "PACK ");
//   - a line that starts with a keyword, any letter case, followed by a
//     blank or ':' ("PACK m.vka", "ADDDIR: Documents"), with the line as
//     it is written ("PACK=m.vka");
//   - a first word of capitals, digits and '_' followed at once by '=' or
//     '(', the way a command is written ("PAK=a.vka", "CHDIR_OUTPUT=x").
// Nothing for free text ("NOTE: backup", "BACKUP OF HOME"), a comment or
// a blank line.
std::optional<std::string> MistypedCommand(std::string_view line, std::string_view word,
                                           std::span<const char* const> keywords);
