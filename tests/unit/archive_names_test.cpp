// The one rule for stored names: what is cut from typed names, when the
// writer adds the exact name, the path a record creates and what an unpack
// does with it, and how names are shown and typed back.
#include "archive/names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/format.h"

namespace {

using archive_format::WithExactName;

TEST(StoredNames, TypedNamesLoseWhatWouldClimbOut) {
    struct Case {
        std::string typed;
        std::string removed;
    };
    const std::vector<Case> cases = {
        {"..\\docs\\r.txt", "..\\"},
        {"..\\..\\a\\f", "..\\..\\"},
        {"a\\..\\..\\b.txt", "a\\..\\..\\"},
        {"sub/../f", "sub/../"},
        {"\\abs\\f", "\\"},
        {"\\\\server\\share\\f", "\\\\"},
        {"C:\\x\\f", "C:\\"},
        {"C:/x\\f", "C:/"},
        {"..\\C:\\..\\x", "..\\C:\\..\\"},  // a prefix uncovers another ".."
        {"C:f", ""},                        // a colon without a separator is part of a name
        {"..\\\\C:..\\x", "..\\\\"},
        {"sub\\..", "sub\\.."},
        {"docs\\r.txt", ""},
        {"...\\a..b\\..c", ""},
        {"", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE("typed `" + row.typed + "`");
        EXPECT_EQ(row.typed.substr(0, names::TypedPrefixLength(row.typed)), row.removed);
    }
}

// Whatever a directory listing gives, the stored field reads back as exactly
// that path, and only names the program form would misread carry the exact
// name (the others keep the bytes they always had).
TEST(StoredNames, EveryListedPathReadsBackAsItself) {
    struct Case {
        std::string path;
        std::string field;
    };
    const std::vector<Case> cases = {
        {"docs/r.txt", "docs\\r.txt"},
        {"a b/c:d.txt", "a b\\c:d.txt"},
        {"C:/b", WithExactName("C:\\b", "C:/b")},
        {"c:/b", WithExactName("c:\\b", "c:/b")},
        {"C:", "C:"},
        {"C:b/x", "C:b\\x"},
        {"sub/..\\b", WithExactName("sub\\..\\b", "sub/..\\b")},
        {"\\b", WithExactName("\\b", "\\b")},
        {"a\\b", WithExactName("a\\b", "a\\b")},
        {"x/a\\", WithExactName("x\\a\\", "x/a\\")},
        {"..b/...", "..b\\..."},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE("path `" + row.path + "`");
        const std::string field = names::FieldFor(row.path);
        EXPECT_EQ(field, row.field);
        const names::RecordPath read = names::PathOf(archive_format::SplitStoredName(field));
        EXPECT_EQ(read.path, row.path);
        EXPECT_EQ(read.removed, "");
        EXPECT_EQ(names::Judge(read, false), names::Verdict::Make);
    }
}

TEST(StoredNames, LengthLimitsCountTheProgramFormAndTheWholeField) {
    const auto limit = static_cast<std::size_t>(archive_format::kMaxNameLength);
    const auto field_limit = static_cast<std::size_t>(archive_format::kMaxNameFieldLength);
    struct Case {
        const char* label;
        std::string field;
        bool fits;
    };
    const std::string longest(limit, 'n');
    const std::vector<Case> cases = {
        {"program form at its limit", longest, true},
        {"program form over its limit", longest + "n", false},
        {"extended, both forms at the limit", WithExactName(longest, longest), true},
        {"whole field at its limit", "a" + std::string(1, '\0') + std::string(field_limit - 2, 'x'),
         true},
        {"whole field over its limit",
         "a" + std::string(1, '\0') + std::string(field_limit - 1, 'x'), false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(names::FitsArchive(row.field), row.fits);
    }
}

TEST(StoredNames, TheRecordsPathDecidesWhatAnUnpackDoes) {
    using names::Verdict;
    struct Case {
        std::string program;
        std::string exact;
        std::string removed;
        std::string path;
        Verdict as_file;
        Verdict as_directory;
    };
    const std::vector<Case> cases = {
        {"sub\\f.txt", "", "", "sub/f.txt", Verdict::Make, Verdict::Make},
        {"sub/f.txt", "", "", "sub/f.txt", Verdict::Make, Verdict::Make},
        {"\\\\server\\f", "", "\\\\", "server/f", Verdict::Make, Verdict::Make},
        {"/d:/x/f", "", "/d:/", "x/f", Verdict::Make, Verdict::Make},
        {"C:..\\x", "", "", "C:../x", Verdict::Make, Verdict::Make},  // "C:.." is a name
        {"a\\.\\\\b", "", "", "a/b", Verdict::Make, Verdict::Make},
        {"C:\\..\\x", "", "C:\\", "../x", Verdict::ClimbsOut, Verdict::ClimbsOut},
        {"sub\\..\\..\\x", "", "", "sub/../../x", Verdict::ClimbsOut, Verdict::ClimbsOut},
        // Names of no file: the output directory itself, or a folder's name.
        {"", "", "", "", Verdict::NoFileName, Verdict::PassOver},
        {".", "", "", "", Verdict::NoFileName, Verdict::PassOver},
        {"C:\\.\\", "", "C:\\", "", Verdict::NoFileName, Verdict::PassOver},
        {"a\\.", "", "", "a", Verdict::NoFileName, Verdict::Make},
        {"a\\", "", "", "a", Verdict::NoFileName, Verdict::Make},
        // The exact name alone decides: '/' its only separator, a leading
        // run of '/' its only prefix.
        {"a\\b", "a\\b", "", "a\\b", Verdict::Make, Verdict::Make},
        {"C:\\b", "C:/b", "", "C:/b", Verdict::Make, Verdict::Make},
        {"sub\\..\\b", "sub/..\\b", "", "sub/..\\b", Verdict::Make, Verdict::Make},
        {"shown", "/abs/f", "/", "abs/f", Verdict::Make, Verdict::Make},
        {"x", "../x", "", "../x", Verdict::ClimbsOut, Verdict::ClimbsOut},
        {"\\\\.\\", "./", "", "", Verdict::NoFileName, Verdict::PassOver},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE("`" + row.program + "` exact `" + row.exact + "`");
        const names::RecordPath read = names::PathOf(row.program, row.exact);
        EXPECT_EQ(read.removed, row.removed);
        EXPECT_EQ(read.removed_from_exact, !row.exact.empty());
        EXPECT_EQ(read.path, row.path);
        EXPECT_EQ(names::Judge(read, false), row.as_file);
        EXPECT_EQ(names::Judge(read, true), row.as_directory);
    }
    // Data under the output directory's own name has no file to go to.
    EXPECT_EQ(names::Judge(names::PathOf(".", ""), true, true), Verdict::NoFileName);
    EXPECT_EQ(names::Judge(names::PathOf("d", ""), true, true), Verdict::Make);
}

TEST(StoredNames, StrippingTakesOffLeadingComponentsAsTarCountsThem) {
    struct Case {
        std::string program;
        std::string exact;
        std::size_t strip;
        std::string path;
        bool stripped_away;
        bool climbs_out;
    };
    const std::vector<Case> cases = {
        {"a\\b\\c", "", 0, "a/b/c", false, false},
        {"a\\b\\c", "", 1, "b/c", false, false},
        {"a\\b\\c", "", 2, "c", false, false},
        {"a\\b\\c", "", 3, "", true, false},
        {"a", "", 1, "", true, false},
        {"a\\", "", 1, "", true, false},  // a folder of one component
        {"a\\b\\", "", 1, "b", false, false},
        // "." counts as a component, an empty one does not.
        {".\\a\\b", "", 1, "a/b", false, false},
        {"a\\\\b\\c", "", 1, "b/c", false, false},
        {"\\a\\b", "", 1, "b", false, false},  // the leading separator goes first
        // The exact name alone decides, its backslash inside a component.
        {"x", "a/b\\c", 1, "b\\c", false, false},
        {"x", "a/b\\c", 2, "", true, false},
        // A ".." still climbs out, taken off or not.
        {"..\\a\\b", "", 1, "a/b", false, true},
        {"a\\..\\b", "", 1, "../b", false, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE("`" + row.program + "` exact `" + row.exact + "` less " +
                     std::to_string(row.strip));
        const names::RecordPath read = names::PathOf(row.program, row.exact, row.strip);
        EXPECT_EQ(read.path, row.path);
        EXPECT_EQ(read.stripped_away, row.stripped_away);
        EXPECT_EQ(read.climbs_out, row.climbs_out);
    }
}

TEST(StoredNames, NamesAreShownSafelyAndTypedBackExactly) {
    struct Case {
        std::string name;
        std::string printable;  // the job's lines
        std::string typed;      // --list, --test, standard error
    };
    const std::vector<Case> cases = {
        {"plain name.txt", "plain name.txt", "plain name.txt"},
        {"a\\b", "a\\b", "a\\\\b"},
        {"line\nfeed\ttab", "line\\nfeed\\ttab", "line\\nfeed\\ttab"},
        {"..\\evil\x1b[2K\x1b[1A", "..\\evil\\033[2K\\033[1A", "..\\\\evil\\033[2K\\033[1A"},
        {"del\x7f", "del\\177", "del\\177"},
        {"\xc2\x9b" "c1 in UTF-8", "\\302\\233c1 in UTF-8", "\\302\\233c1 in UTF-8"},
        {"\xc4\x9b letter", "\xc4\x9b letter", "\xc4\x9b letter"},  // 0x9B continues ě
        {"caf\xe9\x9b", "caf\xe9\\233", "caf\xe9\\233"},            // not UTF-8: raw C1 bytes
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.printable);
        EXPECT_EQ(names::Printable(row.name), row.printable);
        EXPECT_EQ(names::Typed(row.name), row.typed);
        EXPECT_EQ(names::FromTyped(row.typed), row.name);
    }
    // A backslash that starts no escape is itself.
    EXPECT_EQ(names::FromTyped("a\\b\\9"), "a\\b\\9");
}

TEST(StoredNames, MembersAreComparedAsPaths) {
    for (const char* typed : {"a/b", "a//b", "./a/b", "a/b/", "/a/b", "a/./b"}) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(names::Comparable(typed), "a/b");
    }
    EXPECT_EQ(names::Comparable("a\\b"), "a\\b");
    EXPECT_EQ(names::Listed(names::PathOf("", ""), true), "./");
    EXPECT_EQ(names::Listed(names::PathOf("d\\", ""), false), "d/");
    EXPECT_EQ(names::Listed(names::PathOf("x", "d/a\\b"), true), "d/a\\\\b/");
}

}  // namespace
