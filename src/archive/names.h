// Stored names: the one rule for what a record's name means. The writer,
// the reader, --list, --test and member choice all ask it, so that a name
// means one thing everywhere.
//
// A name field holds the program form (backslash separators: what older
// readers and the Windows program see) and, when the record carries one,
// the exact Linux name after a NUL (archive/format.h). The exact name alone
// decides what a record creates: '/' is its only separator, a leading run of
// '/' is taken off, and nothing else is a prefix ("C:" and "..\x" are
// ordinary component names). Without an exact name, the program form is
// read with '\' and '/' as separators, and leading separators and drive
// prefixes (a letter, a colon and a separator) are taken off. In either form
// a ".." component would climb out of the output directory: such a name is
// refused. The writer stores the exact name whenever the program form alone
// would be read as another path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "archive/format.h"
#include "report/report.h"

namespace names {

// ---- Names typed in a job ------------------------------------------------------

// How many leading bytes are taken off a name typed in a job (program form)
// before it is stored: separators, drive prefixes and everything up to and
// including the last ".." component, in turn, until the name starts with
// none of them ("..\C:..\x" takes three rounds). Only typed text is cut so:
// a name a directory listing gave is stored as it is.
std::size_t TypedPrefixLength(std::string_view typed);

// ---- Storing -----------------------------------------------------------------------

// Whether the program form of `path` (a relative host path, '/' between
// components, every other byte as the file system names it) would be read
// as another path: it holds a backslash, or it starts like a drive ("C:/").
bool NeedsExactName(std::string_view path);

// The name field that stores `path`: its program form, extended by the
// exact name when NeedsExactName.
std::string FieldFor(std::string_view path);

// Whether a name field fits the archive: its part before the NUL and the
// whole field within their limits.
bool FitsArchive(std::string_view field);

// ---- Reading -------------------------------------------------------------------------

// What a record's name creates below the output directory.
struct RecordPath {
    std::string removed;        // the leading part taken off, in the form it was read from
    bool removed_from_exact = false;
    std::string path;           // components joined by '/', no empty or "." ones;
                                // empty: the output directory itself
    bool climbs_out = false;    // a ".." component: never created
    bool names_folder = false;  // ends in a separator or ".": no name for a file
    // Every component was taken off its front (--strip-components): the
    // record makes nothing.
    bool stripped_away = false;
};

// `strip`: the number of leading components taken off the path, as tar's
// --strip-components counts them: every component but an empty one, "."
// included ("./a/b" less one is "a/b"). A path of that many components or
// fewer is stripped away. A ".." anywhere, taken off or not, still climbs
// out. The leading separators (`removed`) are taken off first either way.
RecordPath PathOf(std::string_view program_name, std::string_view exact_name,
                  std::size_t strip = 0);
// What a program form without an exact name creates, once it is UTF-8
// (code_page.h decodes it).
RecordPath PathOfDecoded(std::string_view program, std::size_t strip = 0);
inline RecordPath PathOf(const archive_format::StoredNameParts& name, std::size_t strip = 0) {
    return PathOf(name.program, name.exact, strip);
}

// What an unpack does with a record, by its path, what it makes and whether
// it carries data (data under the output directory's own name has no file
// to go to: such a record is refused as one with no file name).
enum class Verdict {
    Make,        // created under its path
    PassOver,    // a directory record of the output directory itself: nothing to do
    ClimbsOut,   // refused: it would be written outside the output directory
    NoFileName,  // refused: a file or link needs a name of its own
};
Verdict Judge(const RecordPath& path, bool makes_directory, bool carries_data = false);

// The form of a record's name that `path` was read from, and that its
// `removed` part belongs to: the exact name when there is one.
inline std::string_view ReadFrom(const archive_format::StoredNameParts& name,
                                 const RecordPath& path) {
    return path.removed_from_exact ? name.exact : name.program;
}

// ---- Showing ----------------------------------------------------------------------------

// Says once, on standard error, that names of `archive` were read in a
// Windows code page (code_page.h), if any were since it was last said.
void SayIfDecoded(const report::Subject& archive);

// Whether a name is valid UTF-8 (ASCII included).
bool IsUtf8(std::string_view text);

// A name as a line of the job's output shows it, in whatever form it has:
// control characters escaped (\n, \t, \ooo), so that no name can break its
// line or drive the terminal (report::Printable, which the reporter applies
// to every subject on standard error as well).
std::string Printable(std::string_view name);

// A path ('/' separators) as a Linux user types it: as Printable, and a
// backslash inside a name doubled, so that it cannot be taken for an escape.
std::string Typed(std::string_view path);

// The path a name typed in that form stands for: "\\" a backslash, "\n" a
// line feed, "\t" a tab, "\ooo" the byte of that octal value; any other
// backslash is itself.
std::string FromTyped(std::string_view typed);

// How --list and --test show a record: its path as typed, "." for the
// output directory itself, and a '/' after a directory.
std::string Listed(const RecordPath& path, bool directory);

// A path as member choice compares it: '/' separators, no empty or "."
// components, so that "a//b", "./a/b" and "a/b/" all name a/b.
std::string Comparable(std::string_view path);

}  // namespace names
