// Text as a person's terminal may be shown it: the one escaping of names,
// paths and words that came from outside (a file system, an archive, a
// command line), for the job's lines, --list and every line on standard
// error, so that none of them can break its line or drive the terminal.
#pragma once

#include <string>
#include <string_view>

namespace report {

// Whether a text is valid UTF-8 (ASCII included).
bool IsUtf8(std::string_view text);

// The text with its control characters escaped (\n, \t, \ooo). Bytes 0x80
// to 0x9F are escaped only in a text that is not UTF-8 (in UTF-8 they
// continue ordinary letters); there the C1 controls (U+0080 to U+009F) are.
// Its result holds no control character, so escaping it again changes
// nothing.
std::string Printable(std::string_view text);

// As Printable, and a backslash doubled, so that it cannot be taken for an
// escape: a path as a Linux user types it.
std::string PrintableTyped(std::string_view text);

}  // namespace report
