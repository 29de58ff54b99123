// The archive reader against crafted archives: its transcript, the output
// directory, malformed and cut-off archives, hostile stored names, and
// files that cannot be written.
#include "archive/reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/extractor.h"
#include "host/path.h"
#include "../support/archive_test_support.h"

namespace {

using archive_testing::ArchiveHeader;
using archive_testing::ArchiveTest;
using archive_testing::EntryHeader;
using archive_testing::Record;
using archive_testing::RunWithFileSizeLimit;
using testing_support::CaptureStdout;
using testing_support::PatternBytes;
using testing_support::ReadBytes;
using testing_support::StderrCapture;
using testing_support::WriteBytes;

// These lines are printed on standard output before the archive is read, once the output directory
// has been settled.
const std::string kPreamble =
    "char* StartingDir;\n"
    "GetCurrentDirectory(DirNameSize,StartingDir); TODO TODO TODO !\n"
    "SetCurrentDirectory(DIR_OUT.c_str());\n";

// The lines printed after the archive header is read. In these tests only the file count changes.
std::string HeaderReport(int file_count) {
    return "VK\nPassword protection = 1\nSize = 0\nFiles inside = " + std::to_string(file_count) +
           "\n\n";
}

// Archives are crafted in the scratch directory, next to "out".
class ArchiveReaderTest : public ArchiveTest {
protected:
    // Writes the crafted bytes to a.vk in the scratch directory, unpacks them through unpackfiles
    // and returns everything printed on standard output.
    std::string Unpack(const std::string& archive_bytes) {
        WriteBytes(scratch.Path("a.vk"), archive_bytes);
        return CaptureStdout([&] { unpackfiles(ArchiveName()); });
    }
    // The same, calling `before_making` with each path about to be made
    // below the output directory, the lines printed as always.
    std::string Unpack(const std::string& archive_bytes,
                       std::function<void(const std::string&)> before_making) {
        // Passes each BeforeMaking call on to the test's function. It lives in this frame, so it
        // outlasts the whole unpack it watches.
        struct Watcher : UnpackObserver {
            std::function<void(const std::string&)> act;
            void BeforeMaking(const std::string& path) override { act(path); }
        } watcher;
        watcher.act = std::move(before_making);
        WriteBytes(scratch.Path("a.vk"), archive_bytes);
        const JobPath archive{ArchiveName(), ArchiveName()};
        // Built from the current settings, then given the observer. The archive is opened
        // separately and handed over together with its shown name.
        UnpackRequest request = UnpackRequestFromSettings();
        request.observer = &watcher;
        return CaptureStdout(
            [&] { unpack_archive_source(request, archive.shown, ArchiveSource::Open(archive)); });
    }
    std::string ArchiveName() const { return scratch.ProgramPath("a.vk"); }
    // Every regular file under "out", by its path relative to it, with its content.
    std::map<std::string, std::string> Unpacked() const {
        // The keys use '/', as lexically_relative gives them. The walk does not follow symbolic
        // links, so a file reachable only through a link never shows up here.
        std::map<std::string, std::string> files;
        const std::filesystem::path out = scratch.Path("out");
        for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
            if (entry.is_regular_file()) {
                files[entry.path().lexically_relative(out).string()] = ReadBytes(entry.path());
            }
        }
        return files;
    }
    // Recreating "out" empty gives each row of a table a fresh output tree.
    void ClearOut() {
        std::filesystem::remove_all(scratch.Path("out"));
        std::filesystem::create_directory(scratch.Path("out"));
    }
};

using Files = std::map<std::string, std::string>;

TEST_F(ArchiveReaderTest, DocumentedSmallArchiveTranscriptIsExact) {
    // The same 28-byte archive the format test expects from the writer: a 12-byte header and a
    // 16-byte record.
    const std::string archive = ArchiveHeader(1) + Record("a.txt", "abc");
    ASSERT_EQ(archive.size(), 28u);
    // The single dot after the header report stands for a.txt.
    EXPECT_EQ(Unpack(archive), kPreamble + HeaderReport(1) + ".");
    EXPECT_EQ(Unpacked(), (Files{{"a.txt", "abc"}}));
    // The unpack leaves the process inside the output directory.
    EXPECT_EQ(std::filesystem::current_path(), scratch.Path("out"));
    EXPECT_EQ(RunOutcome(), Outcome::Clean);
}

TEST_F(ArchiveReaderTest, EmptyOutputDirectoryMeansTheCurrentOne) {
    // With DIR_OUT empty, the unpack prints a notice with no newline, just before the
    // SetCurrentDirectory line, and unpacks where the process already is.
    DIR_OUT.clear();
    std::filesystem::current_path(scratch.Path("out"));
    EXPECT_EQ(Unpack(ArchiveHeader(1) + Record("a.txt", "abc")),
              "char* StartingDir;\n"
              "GetCurrentDirectory(DirNameSize,StartingDir); TODO TODO TODO !\n"
              "No Output Directory specified , assuming current directory.."
              "SetCurrentDirectory(DIR_OUT.c_str());\n" +
                  HeaderReport(1) + ".");
    EXPECT_EQ(Unpacked(), (Files{{"a.txt", "abc"}}));
}

TEST_F(ArchiveReaderTest, MissingOutputDirectoryIsCreated) {
    // Two levels under "out" are missing. Both are made before a.txt lands in the deepest one.
    DIR_OUT = scratch.ProgramPath("out\\new\\deeper") + "\\";
    EXPECT_EQ(Unpack(ArchiveHeader(1) + Record("a.txt", "abc")), kPreamble + HeaderReport(1) + ".");
    EXPECT_EQ(Unpacked(), (Files{{"new/deeper/a.txt", "abc"}}));
    EXPECT_EQ(std::filesystem::current_path(), scratch.Path("out/new/deeper"));
}

TEST_F(ArchiveReaderTest, OutputDirectoryThatCannotBeEnteredUnpacksNothing) {
    // "plain" is a regular file, so opening "plain\\sub" as a directory fails with ENOTDIR.
    WriteBytes(scratch.Path("out/plain"), "a file, not a directory");
    DIR_OUT = scratch.ProgramPath("out\\plain\\sub") + "\\";
    const std::filesystem::path before = std::filesystem::current_path();
    StderrCapture said;
    EXPECT_EQ(Unpack(ArchiveHeader(1) + Record("a.txt", "abc")),
              kPreamble + "\n Error : Cannot Enter Output Directory " + DIR_OUT + "! \n");
    EXPECT_EQ(said.Text(),
              "varkel: " + host::ToHostPath(DIR_OUT) + ": cannot enter: openat: Not a directory\n");
    EXPECT_EQ(Unpacked(), (Files{{"plain", "a file, not a directory"}}));
    // A failed entry leaves the working directory where it was.
    EXPECT_EQ(std::filesystem::current_path(), before);
    EXPECT_EQ(RunOutcome(), Outcome::Failed);
}

TEST_F(ArchiveReaderTest, ArchiveThatCannotBeOpenedStillEntersTheOutputDirectory) {
    const std::string missing = scratch.ProgramPath("missing.vk");
    StderrCapture said;
    EXPECT_EQ(CaptureStdout([&] { unpackfiles(missing); }),
              kPreamble + "\n Error : Cannot Open Archive " + missing + "! \n");
    EXPECT_EQ(said.Text(),
              "varkel: " + scratch.Path("missing.vk") +
                  ": cannot open archive: openat: No such file or directory\n");
    // The output directory is entered before the archive is opened, so the working directory is
    // already "out" when the open fails.
    EXPECT_EQ(std::filesystem::current_path(), scratch.Path("out"));
    EXPECT_TRUE(Unpacked().empty());
    EXPECT_EQ(RunOutcome(), Outcome::Failed);
}

TEST_F(ArchiveReaderTest, MalformedArchivesAreReportedWhereTheyGoWrong) {
    // A stored size of 20 makes the offsets below predictable: the first record starts at byte 12,
    // right after the header.
    const std::string good = Record("good.txt", "good");  // 8 + 8 + 4 = 20 bytes
    // The longest name is 4096 bytes, and 16384 is the largest name field still read whole; the
    // cases below use 16385 as one byte over it.
    const std::string long_name(4096, 'n');
    const std::string longest_field(16384, 'n');
    struct Case {
        const char* label;
        std::string archive;
        std::string after_preamble;  // expected output after the fixed lines
        Files files;
        Outcome outcome;
    };
    // Damaged reports carry the byte offset of the record header at fault.
    const std::string damaged = "\n Error : Damaged Archive " + ArchiveName() + " at byte ";
    const std::string truncated = "\n Error : Truncated Archive " + ArchiveName() + "! \n";
    // A file cut short stays with what it got, and is named as partial.
    const auto partial = [&](const std::string& name) {
        // A truncated archive ends the run. If a file was being written, a second line names it as
        // partial, and the bytes that did arrive stay on disk.
        return truncated + "\n Error : Partial File " + name + "! \n";
    };
    const std::string not_archive = "\n Error : Not An Archive " + ArchiveName() + "! \n";
    // A bad header right after the archive header is reported at byte 12, before any dot. After
    // good it sits at 12 + 20 = 32. The two records at the limit are read whole but cannot be
    // written, and the good record after each still comes out, which shows exactly the stated
    // length was consumed. A count of zero reads no records, and fewer records than counted just
    // ends at the end of the file, both clean.
    const std::vector<Case> cases = {
        {"ends inside the archive header", ArchiveHeader(1).substr(0, 11), not_archive, {},
         Outcome::Failed},
        {"picture named by mistake", "\xFF\xD8\xFF\xE0" + PatternBytes(60), not_archive, {},
         Outcome::Failed},
        {"ends inside an entry header", ArchiveHeader(2) + good + EntryHeader(3, 5).substr(0, 6),
         HeaderReport(2) + "." + truncated, {{"good.txt", "good"}}, Outcome::Failed},
        {"ends inside a name", ArchiveHeader(1) + EntryHeader(3, 5) + "a.t",
         HeaderReport(1) + "." + partial("a.t"), {{"a.t", ""}}, Outcome::Failed},
        {"ends inside the name of an empty file", ArchiveHeader(1) + EntryHeader(0, 5) + "a.t",
         HeaderReport(1) + "." + partial("a.t"), {{"a.t", ""}}, Outcome::Failed},
        {"ends inside the data", ArchiveHeader(1) + EntryHeader(10, 5) + "a.txtabc",
         HeaderReport(1) + "." + partial("a.txt"), {{"a.txt", "abc"}}, Outcome::Failed},
        {"negative name length", ArchiveHeader(2) + good + EntryHeader(3, -1) + "abc",
         HeaderReport(2) + "." + damaged + "32! \n", {{"good.txt", "good"}}, Outcome::Failed},
        {"name length over the limit", ArchiveHeader(1) + EntryHeader(0, 16385) + longest_field + "n",
         HeaderReport(1) + damaged + "12! \n", {}, Outcome::Failed},
        {"negative data size", ArchiveHeader(1) + EntryHeader(-1, 5) + "a.txt",
         HeaderReport(1) + damaged + "12! \n", {}, Outcome::Failed},
        {"name at the limit is read whole",
         ArchiveHeader(2) + Record(long_name, "data") + good,
         HeaderReport(2) + "\nCould not write `" + long_name + "`\n.", {{"good.txt", "good"}},
         Outcome::Failed},
        {"name field at the limit is read whole",
         ArchiveHeader(2) + Record(longest_field, "data") + good,
         HeaderReport(2) + "\nCould not write `" + longest_field + "`\n.", {{"good.txt", "good"}},
         Outcome::Failed},
        {"zero file count with records", ArchiveHeader(0) + good, HeaderReport(0), {},
         Outcome::Clean},
        {"fewer records than counted", ArchiveHeader(3) + good + Record("b", "bb"),
         HeaderReport(3) + "..", {{"good.txt", "good"}, {"b", "bb"}}, Outcome::Clean},
        {"NUL with nothing after it", ArchiveHeader(1) + Record(std::string("c.txt\0", 6), "c"),
         HeaderReport(1) + ".", {{"c.txt", "c"}}, Outcome::Clean},
        // The exact name alone decides; the program form is only shown.
        {"exact name that is not the program form",
         ArchiveHeader(3) + good + Record(std::string("c.txt\0junk", 10), "c") + Record("b", "bb"),
         HeaderReport(3) + "...", {{"good.txt", "good"}, {"junk", "c"}, {"b", "bb"}},
         Outcome::Clean},
        {"exact name with a separator the program form lacks",
         ArchiveHeader(2) + good + Record(std::string("a\\b\0a/c", 7), "c"),
         HeaderReport(2) + "..", {{"good.txt", "good"}, {"a/c", "c"}}, Outcome::Clean},
        {"ends inside an exact name",
         ArchiveHeader(1) + EntryHeader(1, 9) + std::string("a\\b\0a", 5),
         HeaderReport(1) + "." + partial("a\\b"), {{"a/b", ""}}, Outcome::Failed},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        // Outcome and output tree are reset for every row, so each row's files and outcome stand
        // on their own.
        ResetOutcome();
        ClearOut();
        EXPECT_EQ(Unpack(row.archive), kPreamble + row.after_preamble);
        EXPECT_EQ(Unpacked(), row.files);
        EXPECT_EQ(RunOutcome(), row.outcome);
    }
}

TEST_F(ArchiveReaderTest, HostileNamesNeverReachOutsideTheOutputDirectory) {
    WriteBytes(scratch.Path("sentinel.txt"), "untouched");
    // An absolute host path tests the '/' prefix against a real file outside "out".
    const std::string absolute = scratch.Path("sentinel.txt");  // "/tmp/.../sentinel.txt"
    struct Case {
        std::string stored_name;
        std::string notice;   // said on standard error
        std::string created;  // path under "out", empty when the record is skipped
    };
    // A skipped record is a file not restored: the unpack fails. A removed
    // prefix is only a notice. The job's lines show neither.
    const auto skipped = [](const std::string& path) {
        // Notices show the host form, with '/' for each program separator. A control byte is shown
        // as an octal escape and a literal backslash is doubled: "..\\\x1b[2K" becomes
        // "../\\033[2K".
        return "varkel: " + path + ": not written: a `..' would lead out of the output directory\n";
    };
    const auto removed = [](const std::string& prefix, const std::string& name) {
        return "varkel: " + name + ": removing leading `" + prefix + "'\n";
    };
    const auto exact = [](const std::string& program, const std::string& exact_name) {
        return program + std::string(1, '\0') + exact_name;
    };
    // "C:sentinel.txt" keeps its colon because no separator follows it. "...\\a..b" has no
    // component that is exactly "..", so it is kept as it is.
    const std::vector<Case> cases = {
        {"..\\sentinel.txt", skipped("../sentinel.txt"), ""},
        {"../sentinel.txt", skipped("../sentinel.txt"), ""},
        {"sub\\..\\..\\sentinel.txt", skipped("sub/../../sentinel.txt"), ""},
        {"sub/..\\../sentinel.txt", skipped("sub/../../sentinel.txt"), ""},
        {"..", skipped(".."), ""},
        {"sub\\..", skipped("sub/.."), ""},
        {"..\\\x1b[2K", skipped("../\\033[2K"), ""},
        {"\\sentinel.txt", removed("\\", "\\sentinel.txt"), "sentinel.txt"},
        {absolute, removed("/", absolute), absolute.substr(1)},
        {"C:\\sentinel.txt", removed("C:\\", "C:\\sentinel.txt"), "sentinel.txt"},
        {"C:sentinel.txt", "", "C:sentinel.txt"},  // a colon is part of a Linux name
        {"\\\\server\\share\\f.txt", removed("\\\\", "\\\\server\\share\\f.txt"),
         "server/share/f.txt"},
        {"/d:/x/f.txt", removed("/d:/", "/d:/x/f.txt"), "x/f.txt"},
        {"...\\a..b", "", ".../a..b"},
        {"sub/f.txt", "", "sub/f.txt"},
        // An exact name after a NUL is read by Linux rules alone: '/' its only
        // separator, a leading '/' its only prefix.
        {exact("a\\b", "a\\b"), "", "a\\b"},
        {exact("x\\y\\c", "x\\y/c"), "", "x\\y/c"},
        {exact("a\\b", "a/b"), "", "a/b"},
        // Words that cannot be read are left out, and told.
        {exact("a\\b", "a\\b") + std::string(1, '\0') + "later words",
         "varkel: a\\\\b: attribute left out: `later' cannot be read\n"
         "varkel: a\\\\b: attribute left out: `words' cannot be read\n",
         "a\\b"},
        {exact("\\p\\q", "/p\\q"), removed("/", "/p\\q"), "p\\q"},
        {exact("C:\\b", "C:/b"), "", "C:/b"},
        {exact("..\\x", "..\\x"), "", "..\\x"},
        {exact("\\x", "\\x"), "", "\\x"},
        {exact("..\\x", "../x"), skipped("../x"), ""},
        {exact("s\\..\\..\\x", "s/../..\\x"), skipped("s/../..\\\\x"), ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.stored_name);
        ResetOutcome();
        ClearOut();
        StderrCapture said;
        const std::string output = Unpack(ArchiveHeader(2) + Record(row.stored_name, "evil") +
                                          Record("after.txt", "fine"));
        // One dot when only after.txt is written, two when the hostile record is written too.
        const std::string dots = row.created.empty() ? "." : "..";
        EXPECT_EQ(output, kPreamble + HeaderReport(2) + dots);
        EXPECT_EQ(said.Text(), row.notice);
        Files expected{{"after.txt", "fine"}};
        if (!row.created.empty()) expected[row.created] = "evil";
        EXPECT_EQ(Unpacked(), expected);
        // The sentinel outside "out" must survive every row, whether its record was skipped or had
        // its prefix removed.
        EXPECT_EQ(ReadBytes(absolute), "untouched");
        // A skipped record makes the run fail. A removed prefix only gives a notice and the run
        // stays clean.
        EXPECT_EQ(RunOutcome(), row.created.empty() ? Outcome::Failed : Outcome::Clean);
    }
}

TEST_F(ArchiveReaderTest, ExactNamesOfATreeComeBackBesideTheirLookalikes) {
    // "a\b" is one file beside the directory "a" holding "b"; "x\y" is a
    // directory holding "c": their program forms alone cannot tell them apart.
    const auto exact = [](const std::string& program, const std::string& exact_name) {
        return program + std::string(1, '\0') + exact_name;
    };
    const std::string archive = ArchiveHeader(3) + Record("a\\b", "in a") +
                                Record(exact("a\\b", "a\\b"), "backslash") +
                                Record(exact("x\\y\\c", "x\\y/c"), "in x\\y");
    // Three dots, because all three records are written, each by its exact form when one is
    // present.
    EXPECT_EQ(Unpack(archive), kPreamble + HeaderReport(3) + "...");
    EXPECT_EQ(Unpacked(), (Files{{"a/b", "in a"}, {"a\\b", "backslash"}, {"x\\y/c", "in x\\y"}}));
    EXPECT_TRUE(std::filesystem::is_directory(scratch.Path("out/x\\y")));
    // A failure shows the part before the NUL.
    ClearOut();
    // "a\\b" is made as an empty file and "x\\y/c" as a directory, so the record for "x\\y/c"
    // cannot be written as a file.
    WriteBytes(Out("a\\b"), "");
    std::filesystem::create_directory(Out("x\\y"));
    std::filesystem::create_directory(Out("x\\y/c"));
    // No dot follows, and the failure line shows the program form from before the NUL, not the
    // exact form.
    EXPECT_EQ(Unpack(ArchiveHeader(1) + Record(exact("x\\y\\c", "x\\y/c"), "data")),
              kPreamble + HeaderReport(1) + "\nCould not write `x\\y\\c`\n");
}

TEST_F(ArchiveReaderTest, UnsafeRecordRunningPastTheEndIsTruncation) {
    // The name ".." alone would be refused as climbing out, but the data size of 100 runs past the
    // 5 bytes left. The record is reported as truncation, the only line after the header report.
    EXPECT_EQ(Unpack(ArchiveHeader(1) + EntryHeader(100, 2) + ".." + "short"),
              kPreamble + HeaderReport(1) + "\n Error : Truncated Archive " + ArchiveName() +
                  "! \n");
    EXPECT_EQ(RunOutcome(), Outcome::Failed);
}

TEST_F(ArchiveReaderTest, FileThatCannotBeCreatedLeavesItsNeighboursWhole) {
    const std::string big = PatternBytes(70000);
    // one.bin is written as a regular file first, so "one.bin\\inside.txt" cannot get a directory
    // under it. Its 500 data bytes must still be passed over for two.bin to come out whole at
    // 70000 bytes.
    EXPECT_EQ(Unpack(ArchiveHeader(3) + Record("one.bin", big) +
                     Record("one.bin\\inside.txt", PatternBytes(500)) + Record("two.bin", big)),
              kPreamble + HeaderReport(3) + ".\nCould not write `one.bin\\inside.txt`\n.");
    EXPECT_EQ(Unpacked(), (Files{{"one.bin", big}, {"two.bin", big}}));
    EXPECT_EQ(RunOutcome(), Outcome::Failed);
}

TEST_F(ArchiveReaderTest, RecordNamedLikeTheArchiveDoesNotOverwriteIt) {
    const std::string archive =
        ArchiveHeader(3) + Record("first.txt", "1") + Record("a.vk", "x") + Record("last.txt", "3");
    // The archive sits inside "out", so its own record "a.vk" would replace the file being read.
    // That record is refused, and the archive on disk still equals what was written.
    WriteBytes(Out("a.vk"), archive);
    EXPECT_EQ(CaptureStdout([&] { unpackfiles(scratch.ProgramPath("out\\a.vk")); }),
              kPreamble + HeaderReport(3) + ".\nCould not write `a.vk`\n.");
    EXPECT_EQ(Unpacked(), (Files{{"a.vk", archive}, {"first.txt", "1"}, {"last.txt", "3"}}));
    EXPECT_EQ(RunOutcome(), Outcome::Failed);
}

TEST_F(ArchiveReaderTest, RecordsWithoutANameAreCountedPastTheFirstHundred) {
    const auto unnamed = [](int count) {
        std::string records;
        // Each Record("", "") is an 8-byte header with zero size and zero name length, and nothing
        // after it.
        for (int i = 0; i < count; ++i) records += Record("", "");
        return records;
    };
    const auto lines = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += "\nCould not write ``\n";
        return text;
    };
    const auto more = [](int count) {
        return "\n... and " + std::to_string(count) + " more records without a name\n";
    };
    struct Case {
        const char* label;
        std::string records;
        std::string after_header;
    };
    // The counter starts again after every named record, so 105 unnamed records after one give 100
    // lines and 5 more. Records named "x\\" count as named, so each is reported on its own line
    // even after more than a hundred.
    const std::vector<Case> cases = {
        {"a hundred are each reported", unnamed(100), lines(100)},
        {"the rest of a run is counted at the end of the archive", unnamed(250),
         lines(100) + more(150)},
        {"a record with a name ends the run and starts a new one",
         unnamed(130) + Record("named.txt", "n") + unnamed(105),
         lines(100) + more(30) + "." + lines(100) + more(5)},
        {"records with a name are always reported one by one",
         unnamed(101) + Record("x\\", "") + Record("x\\", ""),
         lines(100) + more(1) + "\nCould not write `x\\`\n\nCould not write `x\\`\n"},
        {"the count comes before the end of a cut archive",
         unnamed(102) + EntryHeader(0, 0).substr(0, 3),
         lines(100) + more(2) + "\n Error : Truncated Archive " + ArchiveName() + "! \n"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        ResetOutcome();
        ClearOut();
        // The header counts only one file, yet every record after it is read and reported.
        EXPECT_EQ(Unpack(ArchiveHeader(1) + row.records), kPreamble + HeaderReport(1) + row.after_header);
        EXPECT_EQ(RunOutcome(), Outcome::Failed);
    }
}

TEST_F(ArchiveReaderTest, ArchiveOfZerosPrintsABoundedReport) {
    // Eight million zero bytes read as 1,000,000 records of 8 bytes each, all with empty names and
    // no data. That gives 100 lines and then a count of 999900, well under 3000 bytes of output.
    const std::string zeros(8'000'000, '\0');
    const std::string output = Unpack(ArchiveHeader(1) + zeros);
    EXPECT_LT(output.size(), 3000u);
    EXPECT_NE(output.find("\n... and 999900 more records without a name\n"), std::string::npos);
    EXPECT_TRUE(Unpacked().empty());
    EXPECT_EQ(RunOutcome(), Outcome::Failed);
}

// Another process that can write the output tree swaps a directory for a
// link to the outside at the worst moment: after the reader has reached the
// directory and before it creates the file there. The file still lands in
// the directory that was reached, which never left the output tree.
TEST_F(ArchiveReaderTest, DirectorySwappedForALinkBeforeTheFileIsCreated) {
    const std::string outside = scratch.Path("outside");
    std::filesystem::create_directory(outside);
    // Renames the real directory away and puts a symbolic link to "outside" under its name, so a
    // walk down from the top would now lead outside.
    const auto swap_for_link = [&](const std::string& directory) {
        std::filesystem::rename(Out(directory), Out(directory + ".moved"));
        std::filesystem::create_directory_symlink(outside, Out(directory));
    };
    struct Case {
        const char* label;
        std::string swapped;      // the directory swapped for a link
        std::string at_file;      // when this file is about to be created
        std::string output;       // after the header report
        Files files;              // regular files under "out" afterwards
    };
    const std::string archive = ArchiveHeader(3) + Record("sub\\one.txt", "1") +
                                Record("sub\\two.txt", "2") + Record("sub\\deeper\\three.txt", "3");
    // In the first two rows "sub" has already been reached when it is swapped, so every file still
    // lands in the real directory, now sub.moved, including deeper/three.txt. In the third row
    // "deeper" is swapped before it is reached, so three.txt is refused with a failure line.
    const std::vector<Case> cases = {
        {"the directory of the file being created", "sub", "sub/one.txt", "...",
         {{"sub.moved/one.txt", "1"}, {"sub.moved/two.txt", "2"}, {"sub.moved/deeper/three.txt", "3"}}},
        {"a directory held open from the file before", "sub", "sub/two.txt", "...",
         {{"sub.moved/one.txt", "1"}, {"sub.moved/two.txt", "2"}, {"sub.moved/deeper/three.txt", "3"}}},
        {"a level above a directory not reached yet", "sub/deeper", "sub/two.txt",
         "..\nCould not write `sub\\deeper\\three.txt`\n",
         {{"sub/one.txt", "1"}, {"sub/two.txt", "2"}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        ResetOutcome();
        ClearOut();
        // Each row starts with the real directories in place and "outside" empty.
        std::filesystem::create_directories(Out("sub/deeper"));
        std::filesystem::remove_all(outside);
        std::filesystem::create_directory(outside);
        // The hook receives paths relative to the output directory, separated with '/'.
        const std::string output = Unpack(archive, [&](const std::string& path) {
            if (path == row.at_file) swap_for_link(row.swapped);
        });
        EXPECT_EQ(output, kPreamble + HeaderReport(3) + row.output);
        EXPECT_EQ(Unpacked(), row.files);
        // Unpacked never follows the link, so this check on "outside" is what catches a file
        // written through it.
        EXPECT_TRUE(std::filesystem::is_empty(outside)) << "a file was written through the link";
    }
}

// Once the output directory itself is gone, nothing more can be made: one
// line says so and the unpack stops, instead of a line for every record.
TEST_F(ArchiveReaderTest, AnOutputDirectoryRemovedMidwayStopsTheUnpack) {
    std::string archive = ArchiveHeader(300);
    // 300 records, f0 to f299, each with four bytes of data.
    for (int i = 0; i < 300; ++i) archive += Record("f" + std::to_string(i), "data");
    const std::string output = Unpack(archive, [&](const std::string& path) {
        // Removing "out" just as f10 is about to be made: f0 to f9 give ten dots, then one line,
        // and the unpack stops.
        if (path == "f10") std::filesystem::remove_all(scratch.Path("out"));
    });

    EXPECT_EQ(output, kPreamble + HeaderReport(300) + std::string(10, '.') +
                          "\n Error : Output Directory Removed " + DIR_OUT + "! \n");
    EXPECT_EQ(RunOutcome(), Outcome::Failed);
    // Recreates "out" so the directory exists again after this test.
    std::filesystem::create_directory(scratch.Path("out"));
}

TEST_F(ArchiveReaderTest, FullDiskIsReportedForTheFileBeingWritten) {
    WriteBytes(scratch.Path("a.vk"),
               ArchiveHeader(2) + Record("big.bin", PatternBytes(300000)) + Record("small", "s"));
    const std::string output_path = scratch.Path("output.txt");
    const std::string stopped = kPreamble + HeaderReport(2) +
                                "\nCould not write `big.bin`\n"
                                "varkel: big.bin: cannot write: write: File too large\n"
                                "\n Error : Partial File big.bin! \n";
    // Once with a single thread and once with eight, set through job_threads.
    for (unsigned threads : {1u, 8u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        std::filesystem::remove_all(scratch.Path("out"));
        job_threads = threads;

        // Runs the unpack under a 100000-byte file size limit. Both the job's lines and the
        // standard error notice go to output_path, and the outcome comes back as an int.
        const int outcome =
            RunWithFileSizeLimit(100000, output_path, [&] { unpackfiles(ArchiveName()); });

        EXPECT_EQ(outcome, static_cast<int>(Outcome::Failed));
        // One thread stops at the failure; with workers, the file after it
        // may have been made meanwhile, and is then told.
        const std::string said = ReadBytes(output_path);
        // With one thread the output must be exactly stopped. With eight, a worker may already
        // have made "small", adding one dot, and the length tells which happened.
        if (threads == 1 || said.size() == stopped.size()) {
            EXPECT_EQ(said, stopped);
        } else {
            EXPECT_EQ(said, stopped + ".");
        }
        // What was written stays: the start of the file, up to the limit.
        const std::string kept = ReadBytes(Out("big.bin"));
        EXPECT_GT(kept.size(), 0u);
        EXPECT_LE(kept.size(), 100000u);
        EXPECT_EQ(kept, PatternBytes(300000).substr(0, kept.size()));
    }
}

}  // namespace
