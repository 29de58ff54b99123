/*
 * Table-driven tests of the path and string helpers: each test lists inputs with the result the
 * helper must give and checks every row in a loop, with SCOPED_TRACE naming the row that failed.
 * AnalyseFilename is checked in its four modes for each path, and in modes outside them. Copy,
 * FixDir, trim2 and EqualIgnoreCase are checked on plain strings. CreateDir and FileSize run
 * against a real ScratchDir: paths built with scratch.ProgramPath go to the helpers, and
 * scratch.Path gives the host path that stat inspects afterwards.
 */
#include "paths/path_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../support/scratch_dir.h"

namespace {

using testing_support::ScopedCurrentDirectory;
using testing_support::ScratchDir;
using testing_support::WriteBytes;

// Returns false both when stat fails and when the path exists but is not a directory. So a
// not_made entry passes whether the path is absent or is a regular file. stat follows symbolic
// links.
bool IsDirectory(const std::string& host_path) {
    struct stat info {};
    return stat(host_path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// ---- AnalyseFilename ---------------------------------------------------------

struct AnalyseRow {
    // The input path. The other four fields are what AnalyseFilename must return for it in modes 0
    // to 3.
    std::string path;
    std::string directory;  // mode 0
    std::string name;       // mode 1
    std::string extension;  // mode 2
    std::string full_name;  // mode 3
};

TEST(AnalyseFilename, SplitsEveryPathOfTheTableInAllFourModes) {
    // Only a backslash after the first character ends the directory. "\file.txt" keeps its
    // backslash in the name, and "C:/dir/file.txt" has no directory at all. The last dot splits
    // the name from the extension, so archive.tar.gz gives archive.tar and gz, while the dot in
    // my.dir is no extension. A '#' or '?' followed by text cuts both extension and full name, as
    // page.php?a=1#x gives php and page.php.
    const std::vector<AnalyseRow> rows = {
        {R"(C:\Program Files\Tool\tool.exe)", R"(C:\Program Files\Tool\)", "tool", "exe", "tool.exe"},
        {R"(C:\data\archive.tar.gz)", R"(C:\data\)", "archive.tar", "gz", "archive.tar.gz"},
        {R"(C:\data\readme)", R"(C:\data\)", "readme", "", "readme"},
        {R"(C:\data\)", R"(C:\data\)", "", "", ""},
        {R"(C:\my.dir\file)", R"(C:\my.dir\)", "file", "", "file"},
        {R"(sub\dir\file.txt)", R"(sub\dir\)", "file", "txt", "file.txt"},
        {"file.txt", "", "file", "txt", "file.txt"},
        {"readme", "", "readme", "", "readme"},
        {".profile", "", ".profile", "", ".profile"},
        {R"(dir\.hidden)", R"(dir\)", "", "hidden", ".hidden"},
        {R"(\file.txt)", "", R"(\file)", "txt", R"(\file.txt)"},
        {"C:/dir/file.txt", "", "C:/dir/file", "txt", "C:/dir/file.txt"},
        {"C:file.txt", "", "C:file", "txt", "C:file.txt"},
        {"file.", "", "file", "", "file."},
        {"job.vkjob", "", "job", "vkjob", "job.vkjob"},
        {"page.htm#top", "", "page", "htm", "page.htm"},
        {"page.htm#", "", "page", "htm#", "page.htm#"},
        {"page.php?a=1#x", "", "page", "php", "page.php"},
        {"a#b.txt", "", "a#b", "", "a#b."},
        {"#abc.txt", "", "#abc", "txt", "#abc.txt"},
        {R"(C:\C#\job.vkjob)", R"(C:\C#\)", "job", "", "job."},
        {"", "", "", "", ""},
    };
    for (const AnalyseRow& row : rows) {
        SCOPED_TRACE("path '" + row.path + "'");
        EXPECT_EQ(AnalyseFilename(row.path, 0), row.directory);
        EXPECT_EQ(AnalyseFilename(row.path, 1), row.name);
        EXPECT_EQ(AnalyseFilename(row.path, 2), row.extension);
        EXPECT_EQ(AnalyseFilename(row.path, 3), row.full_name);
        // Any mode outside 0 to 3 yields an empty string. Each path is checked just below the
        // range, just above it and far beyond it.
        for (std::int32_t bad_mode : {-1, 4, 100}) {
            EXPECT_EQ(AnalyseFilename(row.path, bad_mode), "") << "mode " << bad_mode;
        }
    }
}

TEST(AnalyseFilename, StopsAtTheFirstNulLikeACString) {
    // The length 14 keeps the embedded NUL and ".zip" inside the std::string. The expected results
    // show the helper reads only "dir\a.txt".
    const std::string path("dir\\a.txt\0.zip", 14);
    EXPECT_EQ(AnalyseFilename(path, 2), "txt");
    EXPECT_EQ(AnalyseFilename(path, 3), "a.txt");
}

// ---- Copy --------------------------------------------------------------------

TEST(Copy, ClipsStartAndEndAsTheExamplesShow) {
    struct Row {
        std::string text;
        std::int32_t start;
        std::int32_t span;
        std::string expected;
    };
    // The third value works as an inclusive end index: Copy("abcdef", 0, 2) takes positions 0
    // through 2, "abc". An end past the text is clipped, so (2, 10) gives "cdef". A negative start
    // is raised to 0, so (-3, 2) gives "abc". A start at or past the length gives "", as (6, 0)
    // and (10, 1) show.
    const std::vector<Row> rows = {
        {"abcdef", 0, 0, "a"},       {"abcdef", 0, 2, "abc"},   {"abcdef", 2, 10, "cdef"},
        {"abcdef", -3, 2, "abc"},    {"abcdef", 3, -1, ""},     {"abcdef", 3, -4, "def"},
        {"abcdef", 0, -1, "abcdef"}, {"abcdef", 10, 1, ""},     {"abcdef", 5, 0, "f"},
        {"abcdef", 6, 0, ""},        {"", 0, 0, ""},            {"", 0, 5, ""},
        {"", -2, -2, ""},            {"", 3, -9, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("Copy('" + row.text + "', " + std::to_string(row.start) + ", " +
                     std::to_string(row.span) + ")");
        EXPECT_EQ(Copy(row.text, row.start, row.span), row.expected);
    }
}

// ---- FixDir, trim2 -----------------------------------------------------------

using BeforeAfter = std::vector<std::pair<std::string, std::string>>;

// Runs a helper that changes its string in place on each `before`.
void ExpectInPlace(const char* helper, void (*change)(std::string&), const BeforeAfter& rows) {
    for (const auto& [before, after] : rows) {
        SCOPED_TRACE(std::string(helper) + "('" + before + "')");
        // Each row works on its own copy, so the const table is left untouched and every row
        // starts from its own before.
        std::string text = before;
        change(text);
        EXPECT_EQ(text, after);
    }
}

TEST(FixDir, AppendsOneBackslashOnlyWhenTheLastCharacterIsNotOne) {
    // Only a backslash counts as a directory end. "C:/dir/" still gets one appended, the empty
    // string becomes a lone backslash, and a doubled trailing backslash is left as it is rather
    // than collapsed.
    ExpectInPlace("FixDir", FixDir,
                  {
                      {R"(C:\dir)", R"(C:\dir\)"},
                      {R"(C:\dir\)", R"(C:\dir\)"},
                      {"", R"(\)"},
                      {"C:/dir/", R"(C:/dir/\)"},
                      {R"(a\\)", R"(a\\)"},
                  });
}

TEST(Trim2, RemovesOnlySpacesAtBothEnds) {
    // Only the space character is trimmed. Tabs, carriage returns and line feeds stay, so " \r\n"
    // loses just its leading space, and a string of spaces becomes empty.
    ExpectInPlace("trim2", trim2,
                  {{"  a b  ", "a b"}, {"\ta", "\ta"}, {"a\t ", "a\t"}, {"   ", ""},
                   {"", ""}, {"x", "x"}, {" \r\n", "\r\n"}});
}

// ---- EqualIgnoreCase -----------------------------------------------------------

TEST(EqualIgnoreCase, FoldsOnlyAsciiLetters) {
    struct Row {
        std::string a;
        std::string b;
        bool equal;
    };
    const std::vector<Row> rows = {
        {"BeginList", "BEGINLIST", true},
        {"addfile", "ADDFILE", true},
        {"ADDFILE", "ADDFILE ", false},  // the lengths differ
        {"", "", true},
        {"a", "", false},
        {"PACK=1", "pack=1", true},
        {"[", "{", false},  // 0x5B and 0x7B differ by the case bit but are no letters
        {"@", "`", false},
        {"\xE4", "\xC4", false},  // Latin-1 a-umlaut and A-umlaut
        {"\xE4", "\xE4", true},
        {"x\xFF", "X\xFF", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("'" + row.a + "' vs '" + row.b + "'");
        // Both argument orders are checked, so the comparison must be symmetric. In the last row
        // the letters fold while the byte above 0x7F must match exactly.
        EXPECT_EQ(EqualIgnoreCase(row.a, row.b), row.equal);
        EXPECT_EQ(EqualIgnoreCase(row.b, row.a), row.equal);
    }
}

// ---- CreateDir -----------------------------------------------------------------

// Each row runs in a fresh scratch directory, its current directory, with a
// regular file "file" in it. A row calls CreateDir on one path once or more
// and then looks at what exists.
TEST(CreateDir, MakesEveryLevelItCanAndReportsTheLast) {
    struct Row {
        const char* name;
        std::string path;                   // "@/" stands for the scratch directory, absolute
        std::vector<bool> results;          // of each call in turn, on the same path
        std::vector<std::string> made;      // directories that must exist afterwards
        std::vector<std::string> not_made;  // paths that must not be directories
    };
    // A trailing backslash still makes all three levels, yet the call reports false. Calling again
    // on a path whose levels already exist reports false, as the second result of the absolute row
    // shows.
    const std::vector<Row> rows = {
        {"a trailing backslash makes every level and reports failure", R"(out\a\b\)", {false},
         {"out", "out/a", "out/a/b"}, {}},
        {"an absolute path makes its levels once and succeeds once", R"(@/x\y)", {true, false},
         {"x", "x/y"}, {}},
        {"forward slashes separate too", "fw/a\\b", {true}, {"fw/a/b"}, {}},
        {"an empty path makes nothing and fails", "", {false}, {}, {}},
        // C: does not exist, so C:\x cannot be made.
        {"a drive prefix is never made", R"(C:\x)", {false}, {}, {"C:"}},
        {"a path through a regular file fails", R"(file\sub)", {false}, {}, {"file/sub"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh scratch per row keeps the directories of one row away from the next. The current
        // directory is switched into it so that relative paths land there. inside is destroyed
        // before scratch, in reverse order of declaration.
        ScratchDir scratch;
        ScopedCurrentDirectory inside(scratch.path());
        WriteBytes(scratch.Path("file"), "x");
        std::string path = row.path;
        // "@/x\y" becomes scratch.ProgramPath("x\y"), an absolute path in the form the helper
        // takes. Other paths stay relative to the current directory.
        if (path.starts_with("@/")) path = scratch.ProgramPath(path.substr(2));

        std::vector<bool> results;
        // CreateDir is called on the same path once for each expected result.
        for (std::size_t call = 0; call < row.results.size(); ++call) {
            results.push_back(CreateDir(path.c_str()));
        }

        EXPECT_EQ(results, row.results);
        // Directories are checked through scratch.Path with '/' separators, the host form,
        // whatever separators the input used.
        for (const std::string& made : row.made) EXPECT_TRUE(IsDirectory(scratch.Path(made))) << made;
        for (const std::string& absent : row.not_made) {
            EXPECT_FALSE(IsDirectory(scratch.Path(absent))) << absent;
        }
    }
}

// ---- FileSize ------------------------------------------------------------------

TEST(FileSize, MeasuresRegularFilesAndRefusesEverythingElse) {
    // The current directory is not changed here, so every name reaches FileSize through
    // scratch.ProgramPath.
    ScratchDir scratch;
    WriteBytes(scratch.Path("empty"), "");
    WriteBytes(scratch.Path("seven"), "1234567");
    WriteBytes(scratch.Path("big"), std::string(70000, 'b'));
    mkdir(scratch.Path("dir").c_str(), 0755);
    mkfifo(scratch.Path("fifo").c_str(), 0644);  // nobody writes to it
    // The relative target "seven" resolves inside the scratch directory. The expected 7 for "link"
    // shows that FileSize measures the target.
    symlink("seven", scratch.Path("link").c_str());
    // -1 is the answer for a missing name, a directory, a FIFO and a path through a regular file
    // ("seven\x"). The size 70000 does not fit in 16 bits.
    const std::vector<std::pair<std::string, std::int32_t>> rows = {
        {"missing", -1}, {"empty", 0}, {"seven", 7},          {"big", 70000},
        {"link", 7},     {"dir", -1},  {R"(seven\x)", -1}, {"fifo", -1},
    };
    for (const auto& [name, size] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(FileSize(scratch.ProgramPath(name)), size);
    }
}

}  // namespace
