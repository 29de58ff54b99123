// Names for the Windows program: the rules of names it cannot create, the
// names its file systems merge without letter case, and what is stored
// when a code page is chosen for packing.
#include "archive/windows_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/code_page.h"
#include "archive/format.h"

namespace {

// The code page is the run's own: a test that chooses one puts it back.
class WindowsNames : public ::testing::Test {
protected:
    void TearDown() override { code_page::ResetCodePage(); }
};

using windows_names::CaseFolding;
using windows_names::WindowsRefusals;

TEST_F(WindowsNames, RefusedNamesNameTheirRule) {
    struct Row {
        std::string path;
        std::vector<std::string> rules;  // what each said rule ends with
    };
    const std::vector<Row> rows = {
        {"docs/readme.txt", {}},
        {"café/résumé.txt", {}},
        {"a:b", {"holds one of <>:\"|?* or a control character"}},
        {"dir/what?", {"holds one of <>:\"|?* or a control character"}},
        {"x/<y>", {"holds one of <>:\"|?* or a control character"}},
        {"pipe|d/f", {"holds one of <>:\"|?* or a control character"}},
        {"line\nfeed", {"holds one of <>:\"|?* or a control character"}},
        {"trailing.", {"ends in a dot or a blank"}},
        {"blank /f", {"ends in a dot or a blank"}},
        {"CON", {"is the name of a device"}},
        {"sub/nul.txt", {"is the name of a device"}},
        {"Com1.tar.gz", {"is the name of a device"}},
        {"lpt9", {"is the name of a device"}},
        {"aux ", {"ends in a dot or a blank", "is the name of a device"}},
        {"CONSOLE", {}},
        {"COM10", {}},
        {"LPT0", {}},
        {"a*b/c.", {"holds one of <>:\"|?* or a control character", "ends in a dot or a blank"}},
        {"...x", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("path `" + row.path + "`");
        const std::vector<std::string> said = WindowsRefusals(row.path);
        ASSERT_EQ(said.size(), row.rules.size());
        for (std::size_t at = 0; at < said.size(); ++at) {
            EXPECT_TRUE(said[at].ends_with(row.rules[at])) << said[at];
        }
    }
}

TEST_F(WindowsNames, NamesWindowsWouldMergeAreTold) {
    ASSERT_TRUE(code_page::UseCodePage("CP1252"));
    struct Row {
        std::string path;
        std::string program;  // the record's program form
        std::string told;     // empty: no merge
    };
    const std::vector<Row> rows = {
        {"src/Makefile", "src\\Makefile", ""},
        {"src/main.c", "src\\main.c", ""},
        {"src/makefile", "src\\makefile", "it differs from `src/Makefile' only in letter case"},
        // A folder merges too, whatever is below it.
        {"SRC/other.c", "SRC\\other.c", "it differs from `src' only in letter case"},
        // Letters beyond ASCII fold as Windows folds them.
        {"\xc3\x89t\xc3\xa9/a", "\xc9t\xe9\\a", ""},
        {"\xc3\xa9t\xc3\xa9/b", "\xe9t\xe9\\b", "it differs from `\xc3\x89t\xc3\xa9' only in letter case"},
        {"Stra\xc3\x9f" "e", "Stra\xdf" "e", ""},
        // Two names the code page cannot hold, both "___.txt" there.
        {"d/\xd0\x94\xd0\xbe\xd0\xbc.txt", "d\\___.txt", ""},
        {"d/\xd0\xa1\xd0\xb0\xd0\xb4.txt", "d\\___.txt",
         "the Windows program reads it as `d/___.txt', as it reads `d/\xd0\x94\xd0\xbe\xd0\xbc.txt'"},
        // A Latin-1 name kept as its bytes, which the program reads as the
        // UTF-8 name beside it.
        {"caf\xc3\xa9.txt", "caf\xe9.txt", ""},
        {"caf\xe9.txt", "caf\xe9.txt",
         "the Windows program reads it as `caf\xc3\xa9.txt', as it reads `caf\xc3\xa9.txt'"},
        // A name read as it is named meets one read otherwise, either way round.
        {"e/___.txt", "e\\___.txt", ""},
        {"e/\xd0\x94\xd0\xbe\xd0\xbc.txt", "e\\___.txt",
         "the Windows program reads it as `e/___.txt', as it reads `e/___.txt'"},
        {"d/___.txt", "d\\___.txt",
         "the Windows program reads it as `d/___.txt', as it reads `d/\xd0\x94\xd0\xbe\xd0\xbc.txt'"},
        // A backslash inside a Linux name is a separator there.
        {"a/b", "a\\b", ""},
        {"a\\b", "a\\b", "the Windows program reads it as `a/b', as it reads `a/b'"},
        // The same name again is no merge: the names-stored-twice check tells it.
        {"src/Makefile", "src\\Makefile", ""},
    };
    CaseFolding folding;
    for (const Row& row : rows) {
        SCOPED_TRACE("path `" + row.path + "`");
        const std::optional<std::string> told = folding.Merges(row.path, row.program);
        EXPECT_EQ(told.value_or(""), row.told);
    }
}

// A code page must keep ASCII, separators and NULs included, as it is:
// otherwise a name field would break apart.
TEST_F(WindowsNames, OnlyCodePagesThatKeepAsciiAreTaken) {
    for (const char* taken : {"CP1252", "cp1251", "CP932", "CP866", "RAW", "raw"}) {
        SCOPED_TRACE(taken);
        EXPECT_TRUE(code_page::UseCodePage(taken));
        EXPECT_EQ(code_page::NamesCodePage(), taken);
    }
    for (const char* refused : {"UTF-16", "UTF-32", "EBCDIC-US", "SHIFT_JIS", "NO-SUCH", ""}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(code_page::UseCodePage(refused));
        EXPECT_EQ(code_page::NamesCodePage(), "raw");  // unchanged
    }
    // What the next test finds: the start of a run.
    code_page::ResetCodePage();
    EXPECT_EQ(code_page::NamesCodePage(), "CP1252");
    EXPECT_FALSE(code_page::PacksForWindows());
    EXPECT_TRUE(code_page::NeedsDecoding("caf\xe9"));
}

// Packing in Windows-1251: the program form in the code page, the exact name
// only when the program form alone reads as another name.
TEST_F(WindowsNames, PackedFieldsCarryTheExactNameOnlyWhenNeeded) {
    ASSERT_TRUE(code_page::UseCodePage("CP1251"));
    struct Row {
        std::string field;     // as the job stores it
        std::string expected;  // as it is packed for Windows
    };
    const std::vector<Row> rows = {
        {"plain\\name.txt", "plain\\name.txt"},
        {"\xd0\x94\xd0\xb0\\x", "\xc4\xe0\\x"},  // "Да\x"
        // A character Windows-1251 lacks: '_' for Windows, the exact name kept.
        {"caf\xc3\xa9", archive_format::WithExactName("caf_", "caf\xc3\xa9")},
        // A backslash inside a Linux name, kept by its exact name.
        {archive_format::WithExactName("a\\b", "a\\b"),
         archive_format::WithExactName("a\\b", "a\\b")},
        // With attributes, the exact form stays in its place.
        {archive_format::WithAttributes("\xd0\x94\\", "\xd0\x94/", ""),
         archive_format::WithAttributes("\xc4\\", "\xd0\x94/", "")},
    };
    CaseFolding folding;
    for (const Row& row : rows) {
        SCOPED_TRACE("field `" + row.field + "`");
        EXPECT_EQ(windows_names::ForWindows(row.field, folding), row.expected);
    }
    // A field longer than the Windows program reads loses its extension.
    std::string long_field =
        archive_format::WithAttributes(std::string(200, 'n'), std::string(200, 'n'), "mode=644");
    windows_names::FitWindowsBuffer(long_field, true);
    EXPECT_EQ(long_field, std::string(200, 'n'));
    ASSERT_TRUE(code_page::UseCodePage("RAW"));
    EXPECT_EQ(windows_names::ForWindows("caf\xc3\xa9", folding), "caf\xc3\xa9");
}

}  // namespace
