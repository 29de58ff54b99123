// The directory walker against real trees: the order of the action list,
// stored names, skipped entries and listing failures.
#include "interp/dir_walker.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/job_state.h"
#include "report/report.h"
#include "../support/scratch_dir.h"

namespace {

using testing_support::CaptureStdout;
using testing_support::ProgramForm;
using testing_support::ScratchDir;
using testing_support::StderrCapture;
using testing_support::WriteBytes;
using testing_support::WriteBytesAt;

// One row of the walker's action list: the host path to read, the name stored in the archive, and
// the size recorded for ordering; the defaulted == lets EXPECT_EQ compare whole lists.
struct Entry {
    std::string source;
    std::string stored_name;
    std::int32_t size;
    bool operator==(const Entry&) const = default;
};

// Copies the walker's global arrays into rows, index by index up to actions_size: column 0 of
// Action_Mem is the source, column 1 the stored name. It sees everything added since the last
// ResetJobState, so tests reset before each walk they check.
std::vector<Entry> ActionList() {
    std::vector<Entry> entries;
    for (std::int32_t i = 0; i < actions_size; ++i) {
        entries.push_back({Action_Mem[0][i], Action_Mem[1][i], Action_Size[i]});
    }
    return entries;
}

// A file of `size` bytes that takes no room on disk.
void MakeSparseFile(const std::string& host_path, off_t size) {
    // An empty file extended by truncate is all hole, so sizes past 4 GiB cost no disk space.
    WriteBytes(host_path, "");
    ASSERT_EQ(truncate(host_path.c_str(), size), 0);
}

// gtest prints an Entry through this when a list comparison fails, so a mismatch shows every field
// instead of raw bytes.
void PrintTo(const Entry& entry, std::ostream* out) {
    *out << "{" << entry.source << ", " << entry.stored_name << ", " << entry.size << "}";
}

// Each test starts from an empty action list and a Clean outcome, because SetUp resets both before
// building data/photos.
class DirWalkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetJobState();
        ResetOutcome();
        // data/photos holds z.jpg, a.jpg and the sub-directory trips; their
        // byte order, not their creation order, decides the list.
        std::filesystem::create_directories(scratch.Path("data/photos/trips"));
        WriteBytes(scratch.Path("data/photos/z.jpg"), "zz");
        WriteBytes(scratch.Path("data/photos/a.jpg"), "a");
        WriteBytes(scratch.Path("data/photos/trips/b.jpg"), "bbb");
        // "B.jpg" sorts before "a.jpg" because uppercase B has a lower byte value than lowercase
        // a; a case-folding sort would put it after.
        WriteBytes(scratch.Path("data/photos/B.jpg"), "");
    }
    // A program-form path under data, with backslashes; an empty argument gives "data\" itself,
    // which the tests pass as the base whose front is removed from stored names.
    std::string Data(const std::string& relative = "") const {
        return scratch.ProgramPath("data\\" + relative);
    }
    ScratchDir scratch;
};

// Only the base "data\" is removed, so stored names keep "photos\". trips/b.jpg comes between
// a.jpg and z.jpg because a sub-directory's files are listed where its own name sorts ("trips"
// before "z.jpg"), not after the files. Sizes are the bytes written: 0, 1, 3, 2.
TEST_F(DirWalkerTest, RecursiveWalkIsDepthFirstInByteOrder) {
    std::string output = CaptureStdout([&] { add_a_dir(Data(), Data("photos"), true, {}); });
    EXPECT_EQ(output, "");
    const std::string photos = scratch.Path("data/photos/");
    EXPECT_EQ(ActionList(), (std::vector<Entry>{
                                {photos + "B.jpg", "photos\\B.jpg", 0},
                                {photos + "a.jpg", "photos\\a.jpg", 1},
                                {photos + "trips/b.jpg", "photos\\trips\\b.jpg", 3},
                                {photos + "z.jpg", "photos\\z.jpg", 2},
                            }));
    EXPECT_EQ(RunOutcome(), Outcome::Clean);
}

TEST_F(DirWalkerTest, SingleDirectoryWithFlatNames) {
    // With recursion off, trips is not entered, and with preserve_tree false each stored name is
    // the bare file name; the directory here ends in a backslash.
    add_a_dir(Data(), Data("photos\\"), false, WalkSettings{.preserve_tree = false});
    const std::string photos = scratch.Path("data/photos/");
    EXPECT_EQ(ActionList(), (std::vector<Entry>{
                                {photos + "B.jpg", "B.jpg", 0},
                                {photos + "a.jpg", "a.jpg", 1},
                                {photos + "z.jpg", "z.jpg", 2},
                            }));
}

// Of a fifo, a link to the parent, a broken link and a link to a file, only the last is taken: it
// is stored under its own name with its target's size, 3. The other three print one Skipping line
// each, in byte order, and the outcome stays Clean.
TEST_F(DirWalkerTest, SkipsWhatIsNeitherFileNorDirectory) {
    const std::string trips = scratch.Path("data/photos/trips/");
    ASSERT_EQ(mkfifo((trips + "fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("..", (trips + "loop").c_str()), 0);
    ASSERT_EQ(symlink("gone", (trips + "broken").c_str()), 0);
    ASSERT_EQ(symlink("b.jpg", (trips + "same.jpg").c_str()), 0);
    std::string output = CaptureStdout([&] { add_a_dir(Data(), Data("photos\\trips"), true, {}); });
    const std::string dir = Data("photos\\trips\\");
    EXPECT_EQ(output, "\nSkipping " + dir + "broken: not a regular file or directory\n" +
                          "\nSkipping " + dir + "fifo: not a regular file or directory\n" +
                          "\nSkipping " + dir + "loop: not a regular file or directory\n");
    EXPECT_EQ(ActionList(), (std::vector<Entry>{
                                {trips + "b.jpg", "photos\\trips\\b.jpg", 3},
                                {trips + "same.jpg", "photos\\trips\\same.jpg", 3},
                            }));
    EXPECT_EQ(RunOutcome(), Outcome::Clean);
}

TEST_F(DirWalkerTest, ListingFailures) {
    // data/loop names itself, so opening it fails with a link loop.
    ASSERT_EQ(symlink("loop", scratch.Path("data/loop").c_str()), 0);
    const std::string too_long_name(300, 'n');
    struct Case {
        const char* name;
        std::string directory;
        std::string printed;
        std::string said;  // on standard error
    };
    // Standard error names each directory as a Linux user types it.
    const auto typed = [&](const std::string& name) { return scratch.Path("data/" + name); };
    // ENOENT and ENOTDIR print "INTERNAL ERROR STARTING.. " and the errno number to standard
    // output and say "cannot list" on standard error; other errors say "cannot read" on standard
    // error only. Every case adds no action and leaves the outcome Failed.
    const std::vector<Case> cases = {
        // A missing directory and a file are what they always were: the
        // errno, without a line break.
        {"missing directory", Data("nothere"),
         "INTERNAL ERROR STARTING.. " + std::to_string(ENOENT),
         "varkel: " + typed("nothere") + ": cannot list: openat: No such file or directory\n"},
        {"path through a file", Data("photos\\a.jpg\\x"),
         "INTERNAL ERROR STARTING.. " + std::to_string(ENOTDIR),
         "varkel: " + typed("photos/a.jpg/x") + ": cannot list: openat: Not a directory\n"},
        // Anything else is said on standard error only.
        {"link loop", Data("loop"), "",
         "varkel: " + typed("loop") + ": cannot read: openat: Too many levels of symbolic links\n"},
        {"name too long", Data(too_long_name), "",
         "varkel: " + typed(too_long_name) + ": cannot read: openat: File name too long\n"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Reset per case so each Failed comes from that case's walk; the action list needs no
        // reset because no case adds to it.
        ResetOutcome();
        StderrCapture error;
        std::string output = CaptureStdout([&] { add_a_dir(Data(), row.directory, true, {}); });
        EXPECT_EQ(output, row.printed);
        EXPECT_EQ(error.Text(), row.said);
        EXPECT_EQ(actions_size, 0);
        EXPECT_EQ(RunOutcome(), Outcome::Failed);
    }
}

// On Linux a backslash is an ordinary name character. A stored name that is ambiguous carries the
// program form, a NUL, then the exact relative name: "x\y\c" NUL "x\y/c" for c in the directory
// x\y. The file named a\b keeps its exact form even as a bare name, while "a/b" stays plain.
TEST_F(DirWalkerTest, BackslashesInNamesKeepTheExactName) {
    // "a\b" beside the directory "a" that holds "b": one program form for
    // two files. And "c" inside the directory "x\y".
    const std::string root = scratch.Path("data/odd/");
    std::filesystem::create_directories(root + "a");
    std::filesystem::create_directories(root + "x\\y");
    WriteBytes(root + "a/b", "inner");
    WriteBytes(root + "a\\b", "outer");
    WriteBytes(root + "x\\y/c", "c");
    const std::string nul(1, '\0');
    struct Case {
        const char* name;
        bool preserve;
        std::vector<std::string> stored_names;
    };
    const std::vector<Case> cases = {
        {"tree preserved", true,
         {"a\\b", "a\\b" + nul + "a\\b", "x\\y\\c" + nul + "x\\y/c"}},
        {"bare names", false, {"b", "a\\b" + nul + "a\\b", "c"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Empties the action list between the two walks, or the second walk's entries would follow
        // the first's.
        ResetJobState();
        std::string output = CaptureStdout(
            [&] { add_a_dir(Data("odd"), Data("odd"), true, WalkSettings{.preserve_tree = row.preserve}); });
        EXPECT_EQ(output, "");
        EXPECT_EQ(ActionList(), (std::vector<Entry>{
                                    {root + "a/b", row.stored_names[0], 5},
                                    {root + "a\\b", row.stored_names[1], 5},
                                    {root + "x\\y/c", row.stored_names[2], 1},
                                }));
    }
}

// Twenty-five levels of 200-byte names put the file about 5000 bytes below data/deep, past Linux's
// PATH_MAX of 4096, so the walk has to reach it without one full path. MakeDirectoryChain returns
// a descriptor of the deepest directory, used to write the file and then closed.
TEST_F(DirWalkerTest, WalksPastPathMax) {
    const std::string level(200, 'd');
    constexpr int kDepth = 25;  // about 5000 bytes below data/deep
    std::filesystem::create_directories(scratch.Path("data/deep"));
    const int deepest = testing_support::MakeDirectoryChain(scratch.Path("data/deep"), level, kDepth);
    WriteBytesAt(deepest, "file", "deep");
    close(deepest);
    const std::string below = testing_support::ChainPath(level, kDepth);
    std::string output = CaptureStdout([&] { add_a_dir(Data(), Data("deep"), true, {}); });
    EXPECT_EQ(output, "");
    EXPECT_EQ(ActionList(), (std::vector<Entry>{{scratch.Path("data/deep/" + below + "file"),
                                                 ProgramForm("deep/" + below + "file"), 4}}));
    EXPECT_EQ(RunOutcome(), Outcome::Clean);
}

// The recorded size is capped at 0x7FFFFFFF: the file of 0x100000005 bytes records that cap, not
// 5, which its low 32 bits would give. The order is by name, "larger" before "largest" before
// "small", so the first two rows both hold the cap.
TEST_F(DirWalkerTest, FilesOfTwoGibibytesAndMoreAreListedToBePackedInPieces) {
    const std::string dir = scratch.Path("data/big/");
    std::filesystem::create_directories(dir);
    MakeSparseFile(dir + "largest", 0x7FFFFFFF);
    MakeSparseFile(dir + "larger", 0x100000005LL);
    MakeSparseFile(dir + "small", 3);
    std::string output = CaptureStdout([&] { add_a_dir(Data(), Data("big"), true, {}); });
    EXPECT_EQ(output, "");
    ASSERT_EQ(actions_size, 3);
    // The list keeps at most 2^31 - 1 for ordering: larger files sort last.
    EXPECT_EQ(Action_Size[0], 0x7FFFFFFF);
    EXPECT_EQ(Action_Size[1], 0x7FFFFFFF);
    EXPECT_EQ(Action_Size[2], 3);
    EXPECT_EQ(RunOutcome(), Outcome::Clean);
}

// DirAccordingTo removes base from the front of path in place. The match is case-sensitive:
// "c:\data\" leaves "C:\data\x.txt" whole. A relative path is kept, and a path equal to base
// becomes empty. "p\a.jpg" is kept too, but prints an error line.
TEST(DirAccordingToTest, RemovesTheSharedFront) {
    struct Case {
        const char* base;
        const char* path;
        const char* stored;
        const char* printed;
    };
    const Case cases[] = {
        {"C:\\data\\", "C:\\data\\photos\\a.jpg", "photos\\a.jpg", ""},
        {"C:\\data\\", "C:\\dat2\\x.txt", "2\\x.txt", ""},
        {"c:\\data\\", "C:\\data\\x.txt", "C:\\data\\x.txt", ""},
        {"C:\\data\\", "photos\\a.jpg", "photos\\a.jpg", ""},
        {"C:\\data\\", "p\\a.jpg", "p\\a.jpg",
         "Error trying to change an absoloute path C:\\data\\ - p\\a.jpg\n"},
        {"C:\\data\\", "C:\\data\\", "", ""},
        {"\\", "\\home\\x.txt", "home\\x.txt", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.base) + " | " + row.path);
        std::string path = row.path;
        std::string output = CaptureStdout([&] { DirAccordingTo(row.base, path); });
        EXPECT_EQ(path, row.stored);
        EXPECT_EQ(output, row.printed);
    }
}

}  // namespace
