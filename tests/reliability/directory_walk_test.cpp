// The directory walker as the real program runs it on trees that used to
// trip it: names holding a backslash, trees deeper than the limit on open
// files, paths longer than PATH_MAX, and directories that a normal user may
// read but not search (or search but not read).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "../support/archive_test_support.h"
#include "reliability_support.h"

namespace {

// The program may hold this many descriptors. The sanitizer build's runtime
// needs descriptors of its own (it reads /proc to check memory), so there
// the limit is left as it is: the walk is checked, not its descriptors.
std::optional<rlim_t> OpenFilesLimit() {
    if (VARKEL_SANITIZED) return std::nullopt;
    return 16;
}

using namespace reliability;
using archive_testing::ParseArchive;
using archive_testing::StoredRecord;
using testing_support::WriteBytesAt;

const std::string kNul(1, '\0');

// Packs the directory `tree` of the scratch directory into x.dat there.
Ended PackTree(const ScratchDir& scratch, const Limits& limits = {},
               const std::string& program = Program()) {
    return RunJob(scratch.path(), {"ADDDIR=tree", "PACK=x.dat"}, limits, program);
}

std::vector<StoredRecord> RecordsOf(const ScratchDir& scratch) {
    const auto archive = ParseArchive(ReadBytes(scratch.Path("x.dat")));
    EXPECT_TRUE(archive.well_formed);
    return archive.records;
}

TEST(DirectoryWalk, NamesWithABackslashArePackedFromTheirOwnFile) {
    // "a\b" beside the directory "a" holding "b": one program form, two files.
    ScratchDir scratch;
    fs::create_directories(scratch.Path("tree/a"));
    fs::create_directories(scratch.Path("tree/x\\y"));
    WriteBytes(scratch.Path("tree/a/b"), "inner");
    WriteBytes(scratch.Path("tree/a\\b"), "outer");
    WriteBytes(scratch.Path("tree/x\\y/c"), "in x\\y");

    // The same job twice: the second run replaces the archive of the first.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const Ended ended = PackTree(scratch);
        EXPECT_EQ(ended.Describe(), "exit 0") << ended.output;
        EXPECT_EQ(RecordsOf(scratch), (std::vector<StoredRecord>{
                                          {"tree\\a\\b", "inner"},
                                          {"tree\\a\\b" + kNul + "tree/a\\b", "outer"},
                                          {"tree\\x\\y\\c" + kNul + "tree/x\\y/c", "in x\\y"},
                                      }));
    }
}

TEST(DirectoryWalk, DeepTreeNeedsFewOpenFiles) {
    // 40 levels, a file on each; 16 open files at most. Holding one
    // directory open per level ran out of descriptors at level 11.
    constexpr int kDepth = 40;
    ScratchDir scratch;
    std::string level = scratch.Path("tree");
    std::vector<StoredRecord> expected;
    std::string stored = "tree";
    for (int depth = 0; depth < kDepth; ++depth) {
        level += "/l" + std::to_string(depth);
        stored += "\\l" + std::to_string(depth);
        fs::create_directories(level);
        WriteBytes(level + "/f", std::to_string(depth));
        expected.push_back({stored + "\\f", std::to_string(depth)});
    }
    // Each level's file comes before its sub-directory ("f" < "l..."), so
    // the list runs from the top down.
    Limits limits;
    limits.open_files = OpenFilesLimit();
    const Ended ended = PackTree(scratch, limits);
    EXPECT_EQ(ended.Describe(), "exit 0") << ended.output;
    EXPECT_NE(ended.output.find("Packing 40 files in x.dat\n"), std::string::npos) << ended.output;
    EXPECT_EQ(RecordsOf(scratch), expected);
}

TEST(DirectoryWalk, DeepTreeUnpacksWithFewOpenFiles) {
    // 40 levels, a file on each, unpacked with 12 open files at most, from a
    // plain archive and through the compression tool. Eight folders held
    // open at once ran out of descriptors at level 5.
    if (VARKEL_SANITIZED) GTEST_SKIP() << "the sanitizers hold descriptors of their own";
    ScratchDir scratch;
    std::string level = scratch.Path("tree");
    for (int depth = 0; depth < 40; ++depth) {
        level += "/l" + std::to_string(depth);
        fs::create_directories(level);
        WriteBytes(level + "/f", std::to_string(depth));
    }
    Limits limits;
    limits.open_files = 12;
    for (const std::string mode : {"-c", "-cj"}) {
        SCOPED_TRACE(mode);
        fs::remove_all(scratch.Path("out"));
        fs::remove(scratch.Path("x.vka"));
        ASSERT_EQ(RunProgram({mode, "x.vka", "tree"}, scratch.path()).Describe(), "exit 0");
        const Ended ended = RunProgram({"-C", "out", "-x", "x.vka"}, scratch.path(), limits);
        EXPECT_EQ(ended.Describe(), "exit 0") << ended.output;
        EXPECT_EQ(ReadBytes(scratch.Path("out/") + level.substr(scratch.path().size() + 1) + "/f"),
                  "39");
        EXPECT_EQ(RunShell(scratch.path(), "diff -r tree out/tree").Describe(), "exit 0");
    }
}

TEST(DirectoryWalk, TreeDeeperThanPathMaxIsPackedWhole) {
    // 25 levels of 200-byte names below "tree", about 5000 bytes, a file on
    // each level and a link on the deepest: none of the deeper ones can be
    // reached by its path in one call. Bare names keep the stored names
    // short. With attributes, each is looked at (and the link read) from its
    // directory as it is opened.
    constexpr int kLevels = 25;
    const std::string name(200, 'd');
    for (const bool attributes : {false, true}) {
        SCOPED_TRACE(attributes ? "ATTRIBUTES=ON" : "ATTRIBUTES=OFF");
        ScratchDir scratch;
        fs::create_directories(scratch.Path("tree"));
        int level_fd = open(scratch.Path("tree").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::vector<StoredRecord> expected;
        for (int depth = 0; depth <= kLevels; ++depth) {
            // Names of their own: the flattened tree stores each once.
            const std::string file = "file" + std::to_string(depth);
            WriteBytesAt(level_fd, file, std::to_string(depth));
            // A sub-directory ("ddd...") comes before "file": the deepest file first.
            expected.insert(expected.begin(), {file, std::to_string(depth)});
            if (depth == kLevels) break;
            ASSERT_EQ(mkdirat(level_fd, name.c_str(), 0755), 0);
            const int next = openat(level_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(level_fd);
            ASSERT_GE(level_fd = next, 0);
        }
        ASSERT_EQ(symlinkat(("file" + std::to_string(kLevels)).c_str(), level_fd, "link"), 0);
        expected.insert(expected.begin() + 1, {"link", std::to_string(kLevels)});
        close(level_fd);
        const std::string deepest = scratch.Path("tree/" + testing_support::ChainPath(name, kLevels));
        ASSERT_GT(deepest.size(), static_cast<std::size_t>(PATH_MAX));

        Limits limits;
        limits.open_files = OpenFilesLimit();
        const Ended ended = RunJob(scratch.path(),
                                   {attributes ? "ATTRIBUTES=ON" : "ATTRIBUTES=OFF",
                                    "PRESERVE_DIRECTORY_TREE=OFF", "ADDDIR=tree", "PACK=x.dat"},
                                   limits);
        EXPECT_EQ(ended.Describe(), "exit 0") << ended.output;
        EXPECT_NE(ended.output.find("Packing 27 files in x.dat\n"), std::string::npos) << ended.output;
        if (!attributes) {
            EXPECT_EQ(RecordsOf(scratch), expected);
        }

        const Ended unpacked = RunProgram({"-C", "out", "x.dat"}, scratch.path());
        EXPECT_EQ(unpacked.Describe(), "exit 0") << unpacked.output;
        for (int depth = 0; depth <= kLevels; ++depth) {
            EXPECT_EQ(ReadBytes(scratch.Path("out/file" + std::to_string(depth))),
                      std::to_string(depth));
        }
        const fs::path link = scratch.Path("out/link");
        EXPECT_EQ(fs::is_symlink(link), attributes);
        if (attributes) {
            EXPECT_EQ(fs::read_symlink(link), "file" + std::to_string(kLevels));
        }
        Figure("deep trees", "40 levels packed with 16 open files at most; 26 files and a link down to a " +
                                 std::to_string(deepest.size()) + "-byte directory (PATH_MAX " +
                                 std::to_string(PATH_MAX) + ") packed whole, with and without attributes");
    }
}

TEST(DirectoryWalk, WhatANormalUserMayNotSearchOrReadIsReported) {
    const auto copy = ProgramForNobody();
    if (!copy.ready()) GTEST_SKIP() << copy.why_not();
    ScratchDir scratch;
    fs::create_directories(scratch.Path("tree/open"));
    fs::create_directories(scratch.Path("tree/no_search"));
    fs::create_directories(scratch.Path("tree/no_read"));
    WriteBytes(scratch.Path("tree/open/f"), "open");
    WriteBytes(scratch.Path("tree/no_search/x"), "x");
    WriteBytes(scratch.Path("tree/no_search/y"), "y");
    WriteBytes(scratch.Path("tree/no_read/z"), "z");
    chmod(scratch.Path("tree/no_search").c_str(), 0644);  // names may be read, not looked at
    chmod(scratch.Path("tree/no_read").c_str(), 0311);    // entered, but not listed
    ASSERT_EQ(chown(scratch.path().c_str(), kNobody, kNobody), 0);  // for the archive

    Limits limits;
    limits.user = kNobody;
    const Ended ended = PackTree(scratch, limits, copy.path());
    EXPECT_EQ(ended.Describe(), "exit 2") << ended.output;
    const std::string walk_lines =
        "\nAdding a Directory complete with it`s Sub-Directories!\n"
        "Packing archive to file x.dat\n";
    EXPECT_NE(ended.output.find(walk_lines), std::string::npos) << ended.output;
    EXPECT_EQ(ended.errors,
              "varkel: job.vkjob:1: tree/no_read: cannot read: openat: Permission denied\n"
              "varkel: job.vkjob:1: tree/no_search/x: cannot read: fstatat: Permission denied\n"
              "varkel: job.vkjob:1: tree/no_search/y: cannot read: fstatat: Permission denied\n");
    EXPECT_EQ(RecordsOf(scratch), (std::vector<StoredRecord>{{"tree\\open\\f", "open"}}));
}


// A file system mounted inside the tree for as long as the object lives
// (tmpfs); not mounted where the test may not mount.
class MountedInside {
public:
    explicit MountedInside(const std::string& at)
        : at_(at), mounted_(mount("none", at.c_str(), "tmpfs", 0, nullptr) == 0) {}
    ~MountedInside() {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    std::string at_;
    bool mounted_;
};

// With --one-file-system (ONE_FILE_SYSTEM=ON in a job) a walk does not
// enter a folder on another file system: the mount point itself is kept,
// as a folder record, and what lies on the other file system is not.
TEST(DirectoryWalk, OneFileSystemStopsAtAMountPoint) {
    ScratchDir scratch;
    fs::create_directories(scratch.Path("src/mnt"));
    WriteBytes(scratch.Path("src/a"), "a");
    const MountedInside mount(scratch.Path("src/mnt"));
    if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    WriteBytes(scratch.Path("src/mnt/inner"), "inner");
    struct Row {
        const char* label;
        std::vector<std::string> arguments;  // empty: the job below
        bool enters;
    };
    const std::vector<Row> rows = {
        {"-c", {"-c", "x.dat", "src"}, true},
        {"-c --one-file-system", {"-c", "--one-file-system", "x.dat", "src"}, false},
        {"a job with ONE_FILE_SYSTEM=ON", {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        fs::remove(scratch.Path("x.dat"));
        const Ended ended = row.arguments.empty()
                                ? RunJob(scratch.path(), {"ONE_FILE_SYSTEM=ON", "ADDDIR=src",
                                                          "PACK=x.dat"})
                                : RunProgram(row.arguments, scratch.path());
        EXPECT_EQ(ended.Describe(), "exit 0") << ended.output << ended.errors;
        const auto records = RecordsOf(scratch);
        const bool entered = std::any_of(records.begin(), records.end(), [](const StoredRecord& r) {
            return r.data == "inner";
        });
        EXPECT_EQ(entered, row.enters);
        EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                                [](const StoredRecord& r) { return r.data == "a"; }));
        EXPECT_EQ(ended.errors.find("not entered: on another file system") != std::string::npos,
                  !row.enters)
            << ended.errors;
    }
}

}  // namespace
