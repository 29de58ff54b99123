// Linux names that a Windows reading of a stored name would shorten, merge
// or misread (a folder named like a drive, "..\" or a leading backslash
// inside a name) come back exactly, with attributes and without; names typed
// in a job are cut and refused alike in both settings; and a record naming
// the output folder itself never changes it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "../support/archive_test_support.h"
#include "reliability_support.h"

namespace {

using namespace reliability;
using archive_testing::ArchiveHeader;
using archive_testing::Record;
using archive_testing::WithAttributes;

int Shell(const std::string& command) { return std::system(command.c_str()); }

// Every name of the faults found, beside the ordinary names they were
// mistaken for.
void MakeTreeOfLookalikes(const std::string& root) {
    fs::create_directories(root + "/C:");
    fs::create_directories(root + "/sub");
    fs::create_directories(root + "/x\\y");
    fs::create_directories(root + "/d:/e");
    const std::vector<std::pair<std::string, std::string>> files = {
        {"b", "plain"},
        {"C:/b", "inner"},
        {"C:/..\\b", "dotted in a drive"},
        {"sub/..\\b", "dotted"},
        {"\\b", "lead"},
        {"x\\y/c", "in x\\y"},
        {"x\\y\\c", "beside it"},
        {"d:/e/f", "drive-like, lower case"},
        {"tail\\", "a backslash at the end"},
        {"..x", "two dots"},
        {"line\nfeed", "a line feed"},
        {"c:", "a colon at the end"},
    };
    for (const auto& [name, content] : files) WriteBytes(root + "/" + name, content);
}

TEST(StoredNames, LookalikeNamesComeBackExactly) {
    for (const bool attributes : {false, true}) {
        SCOPED_TRACE(attributes ? "ATTRIBUTES=ON" : "ATTRIBUTES=OFF");
        testing_support::ScratchDir scratch;
        MakeTreeOfLookalikes(scratch.Path("src"));
        fs::create_directories(scratch.Path("o"));
        const Ended packed =
            RunJob(scratch.path(), {attributes ? "ATTRIBUTES=ON" : "ATTRIBUTES=OFF",
                                    "CHDIR_IN=src", "ADDDIR=src", "PACK=x.dat"});
        EXPECT_EQ(packed.Describe(), "exit 0") << packed.output << packed.errors;
        EXPECT_EQ(packed.errors, "");
        const Ended unpacked = RunProgram({"../x.dat"}, scratch.Path("o"));
        EXPECT_EQ(unpacked.Describe(), "exit 0") << unpacked.output << unpacked.errors;
        EXPECT_EQ(unpacked.errors, "");
        EXPECT_EQ(Shell("diff -r --no-dereference '" + scratch.Path("src") + "' '" +
                        scratch.Path("o") + "'"),
                  0);
    }
}

// Names typed in a job: what would climb out is cut, and a name the cut
// empties is refused the same way with attributes and without.
TEST(StoredNames, TypedNamesAreCutAndRefusedAlikeInBothSettings) {
    struct Row {
        std::string stored_name;
        std::string restored;  // empty: refused
    };
    const std::vector<Row> rows = {
        {"..", ""},          {"\\", ""},          {"C:\\", ""},
        {"x\\..\\", ""},     {"..\\kept.txt", "kept.txt"},
        {"C:\\d\\f.txt", "d/f.txt"},
    };
    for (const bool attributes : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(attributes ? "ATTRIBUTES=ON" : "ATTRIBUTES=OFF") +
                         ", ADDFILE(a.txt," + row.stored_name + ")");
            testing_support::ScratchDir scratch;
            WriteBytes(scratch.Path("a.txt"), "data");
            const Ended packed = RunJob(
                scratch.path(), {attributes ? "ATTRIBUTES=ON" : "ATTRIBUTES=OFF",
                                 "ADDFILE(a.txt," + row.stored_name + ")", "PACK=x.dat"});
            const bool refused = row.restored.empty();
            EXPECT_EQ(packed.Describe(), refused ? "exit 2" : "exit 0") << packed.output;
            EXPECT_EQ(packed.output.find("Empty Name For Archive") != std::string::npos, refused)
                << packed.output;
            EXPECT_NE(packed.errors.find("removing leading"), std::string::npos) << packed.errors;
            fs::create_directories(scratch.Path("o"));
            const Ended unpacked = RunProgram({"../x.dat"}, scratch.Path("o"));
            EXPECT_EQ(unpacked.Describe(), "exit 0") << unpacked.output << unpacked.errors;
            if (!refused) {
                EXPECT_EQ(ReadBytes(scratch.Path("o/" + row.restored)), "data");
            }
        }
    }
}

// A directory record of the output folder itself is passed over: its mode
// and time stay the user's. Under such a name, data has no file to go to.
TEST(StoredNames, ARecordOfTheOutputFolderNeverChangesIt) {
    const std::string attributes = std::string(1, '\0') + "mode=0777 mtime=0 type=dir";
    const std::vector<std::string> names = {
        "." + std::string(1, '\0') + "." + attributes,
        ".\\" + std::string(1, '\0') + "./" + attributes,
        "\\.\\" + std::string(1, '\0') + "/./" + attributes,
        "C:\\.\\" + std::string(1, '\0') + "./" + attributes,
        "x" + std::string(1, '\0') + "./" + attributes,
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name.substr(0, name.find('\0')));
        testing_support::ScratchDir scratch;
        fs::create_directories(scratch.Path("out"));
        ASSERT_EQ(chmod(scratch.Path("out").c_str(), 0750), 0);
        WriteBytes(scratch.Path("x.dat"),
                   ArchiveHeader(2) + Record(name, "") + Record("after.txt", "fine"));
        const Ended ended = RunProgram({"-C", "out", "x.dat"}, scratch.path());
        EXPECT_EQ(ended.Describe(), "exit 0") << ended.output << ended.errors;
        struct stat after {};
        ASSERT_EQ(stat(scratch.Path("out").c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, 0750u);
        EXPECT_NE(after.st_mtim.tv_sec, 0);  // the record's time never reached it
        EXPECT_EQ(ReadBytes(scratch.Path("out/after.txt")), "fine");

        WriteBytes(scratch.Path("x.dat"), ArchiveHeader(1) + Record(name, "data"));
        const Ended with_data = RunProgram({"-C", "out", "x.dat"}, scratch.path());
        EXPECT_EQ(with_data.Describe(), "exit 2") << with_data.output;
        ASSERT_EQ(stat(scratch.Path("out").c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, 0750u);
    }
}

}  // namespace

namespace {

// Two records that create one path: the pack keeps both and fails, naming
// the path; an unpack keeps the last, and fails saying so too.
TEST(StoredNames, NamesStoredTwiceAreReportedWhenPackedAndWhenUnpacked) {
    struct Row {
        const char* label;
        std::vector<std::string> job;
        std::string twice;  // the path stored twice; empty: none
        std::string last;   // what that path holds after the unpack
    };
    const std::vector<Row> rows = {
        {"a flattened tree", {"PRESERVE_DIRECTORY_TREE=OFF", "ADDDIR=src", "PACK=x.dat"}, "readme",
         "two"},
        {"two ADDFILE lines of one stored name",
         {"ADDFILE(src/one/readme,a)", "ADDFILE(src/two/readme,a)", "PACK=x.dat"}, "a", "two"},
        {"two spellings of one path",
         {"ADDFILE(src/one/readme,d\\a)", "ADDFILE(src/two/readme,d/a)", "PACK=x.dat"}, "d/a",
         "two"},
        {"a tree kept whole", {"ADDDIR=src", "PACK=x.dat"}, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ScratchDir scratch;
        fs::create_directories(scratch.Path("src/one"));
        fs::create_directories(scratch.Path("src/two"));
        WriteBytes(scratch.Path("src/one/readme"), "one");
        WriteBytes(scratch.Path("src/two/readme"), "two");
        const std::string said = row.twice.empty()
                                     ? std::string()
                                     : "varkel: job.vkjob:" + std::to_string(row.job.size()) +
                                           ": " + row.twice +
                                           ": stored twice in x.dat; unpacking keeps only the last\n";

        const Ended packed = RunJob(scratch.path(), row.job);
        EXPECT_EQ(packed.Describe(), row.twice.empty() ? "exit 0" : "exit 2") << packed.output;
        EXPECT_EQ(packed.errors, said);
        EXPECT_EQ(archive_testing::ParseArchive(ReadBytes(scratch.Path("x.dat"))).records.size(),
                  2u);

        fs::create_directory(scratch.Path("out"));
        const Ended unpacked = RunProgram({"../x.dat"}, scratch.Path("out"));
        EXPECT_EQ(unpacked.Describe(), row.twice.empty() ? "exit 0" : "exit 2") << unpacked.output;
        if (!row.twice.empty()) {
            EXPECT_EQ(unpacked.errors,
                      "varkel: " + row.twice +
                          ": stored twice in ../x.dat; unpacking keeps only the last\n");
            EXPECT_EQ(ReadBytes(scratch.Path("out/") + row.twice), row.last);
        }
    }
}

// An archive made elsewhere may hold a file and a link of one name, in
// either order: the unpack keeps the last and says that the first was lost.
TEST(StoredNames, AFileAndALinkOfOneNameAreReportedWhenUnpacked) {
    const std::string link =
        Record(WithAttributes("a", "a", "mode=777 mtime=1 type=link link=target"), "");
    const std::string file = Record("a", "data");
    struct Row {
        const char* label;
        std::string records;
        bool ends_as_link;
    };
    const std::vector<Row> rows = {
        {"a file, then a link", file + link, true},
        {"a link, then a file", link + file, false},
        {"two links", link + link, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ScratchDir scratch;
        WriteBytes(scratch.Path("x.dat"), ArchiveHeader(2) + row.records);
        fs::create_directory(scratch.Path("out"));
        const Ended unpacked = RunProgram({"../x.dat"}, scratch.Path("out"));
        EXPECT_EQ(unpacked.Describe(), "exit 2") << unpacked.output;
        EXPECT_EQ(unpacked.errors,
                  "varkel: a: stored twice in ../x.dat; unpacking keeps only the last\n");
        EXPECT_EQ(fs::is_symlink(scratch.Path("out/a")), row.ends_as_link);
    }
}

}  // namespace
