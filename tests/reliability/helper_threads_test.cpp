// The helper threads at work in the real program: a pack in which all of
// them run at once (a large listing looked at in two halves, the sources
// opened ahead, a large source copied in two halves) writes the archive
// that a pack without the sources opened ahead writes, and it comes back
// whole. Under ThreadSanitizer (scripts/thread-sanitizer.sh) this is the
// run in which every helper thread meets the main thread.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "../support/archive_test_support.h"
#include "reliability_support.h"

namespace {

using namespace reliability;
using archive_testing::ParseArchive;
using archive_testing::StoredRecord;
using testing_support::PatternBytes;

TEST(HelperThreads, APackWithEveryHelperAtOnceWritesTheArchiveOfOneThread) {
    ScratchDir scratch;
    // 100 entries: the listing is looked at in two halves. "big" comes
    // first, its data 23 bytes into the archive, off a page boundary: its
    // 20 MiB are copied in two halves.
    fs::create_directory(scratch.Path("src"));
    const std::string big = PatternBytes(std::size_t{20} << 20);
    WriteBytes(scratch.Path("src/big"), big);
    std::vector<StoredRecord> expected = {{"big", big}};
    for (int i = 0; i < 99; ++i) {
        const std::string name = "f" + std::to_string(100 + i);
        WriteBytes(scratch.Path("src/" + name), "file " + name);
        expected.push_back({name, "file " + name});
    }
    struct Case {
        const char* label;
        const char* archive;
        Limits limits;
    };
    const std::vector<Case> cases = {
        {"the sources opened ahead", "ahead.dat", {}},
        // Below 1024 descriptors allowed no source is opened ahead.
        {"each source opened when it is taken", "taken.dat", Limits{.open_files = 256}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        const Ended packed = RunJob(scratch.path(),
                                    {"CHDIR_IN=src", "ADDDIR=src", std::string("PACK=") + row.archive},
                                    row.limits);
        ASSERT_EQ(packed.Describe(), "exit 0") << packed.output << packed.errors;
        EXPECT_EQ(packed.errors, "");
        const auto parsed = ParseArchive(ReadBytes(scratch.Path(row.archive)));
        EXPECT_TRUE(parsed.well_formed);
        EXPECT_TRUE(parsed.records == expected) << parsed.records.size() << " records";
    }
    EXPECT_TRUE(ReadBytes(scratch.Path("ahead.dat")) == ReadBytes(scratch.Path("taken.dat")));

    fs::create_directory(scratch.Path("out"));
    const Ended unpacked = RunJob(scratch.path(), {"CHDIR_OUT=out", "UNPACK=ahead.dat"});
    ASSERT_EQ(unpacked.Describe(), "exit 0") << unpacked.output << unpacked.errors;
    const TreeComparison comparison = CompareTrees(scratch.Path("src"), scratch.Path("out"));
    EXPECT_TRUE(comparison.identical()) << comparison.Summary();
    EXPECT_EQ(comparison.files_compared, 100u);
}

// The sources opened and read on a pool of workers (--threads=8) against the
// writer reading each itself (--threads=1): the same archive, byte for byte,
// and the same lines, errors and exit status, whatever the sources do. Run
// as a user who may not open the sealed file; /proc/self/mem opens but
// cannot be read at its start; /proc/version measures 0 bytes and then
// delivers more (changed while packed). Hundreds of small files keep every
// worker busy beyond what may be in flight at once; "large" is copied by the
// kernel, and "edge" is read ahead but its record, with its name, no longer
// fits the writer's buffer, so it is copied from its start after all.
TEST(HelperThreads, SourcesReadOnWorkersPackAsTheWriterAloneDoes) {
    const auto copy = ProgramForNobody();
    if (!copy.ready()) GTEST_SKIP() << copy.why_not();
    ScratchDir scratch;
    fs::permissions(scratch.path(), fs::perms::all);
    for (int folder = 0; folder < 3; ++folder) {
        const std::string dir = scratch.Path("src/d" + std::to_string(folder));
        fs::create_directories(dir);
        for (int i = 0; i < 150; ++i) {
            WriteBytes(dir + "/f" + std::to_string(i), PatternBytes(static_cast<std::size_t>(i * 37)));
        }
    }
    WriteBytes(scratch.Path("src/large"), PatternBytes(200000));
    WriteBytes(scratch.Path("src/edge"), PatternBytes(65527));
    WriteBytes(scratch.Path("src/sealed"), "secret");
    ASSERT_EQ(chmod(scratch.Path("src/sealed").c_str(), 0), 0);
    struct Case {
        const char* label;
        std::vector<std::string> arguments;  // after --threads=N
        const char* status;
        std::string said;     // a line of standard error
        std::size_t records;  // in the archive
    };
    // 450 small files, "large", "edge" and the four folders of -c.
    const std::size_t tree = 456;
    const std::string sealed = "varkel: src/sealed: cannot open: openat: Permission denied\n";
    const std::string unreadable = "varkel: /proc/self/mem: cannot read: read: Input/output error\n";
    const std::string changed = "varkel: /proc/version: file changed while packing\n";
    const std::vector<Case> cases = {
        {"into a file", {"-cf", "x.vka", "src", "/proc/self/mem"}, "exit 2", unreadable, tree},
        {"with checksums", {"--checksum", "-cf", "x.vka", "src", "/proc/self/mem"}, "exit 2", sealed, tree},
        {"into standard output", {"-cf", "-", "src", "/proc/self/mem"}, "exit 2", unreadable, tree},
        {"a source that grows as it is read", {"-cf", "x.vka", "src", "/proc/version"}, "exit 2", changed,
         tree + 1},
        {"nothing but a changed source", {"-cf", "x.vka", "src/d0", "/proc/version"}, "exit 1", changed,
         152},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        std::vector<Ended> runs;
        std::vector<std::string> archives;
        for (const char* threads : {"--threads=1", "--threads=8"}) {
            std::vector<std::string> arguments = {threads};
            arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
            runs.push_back(RunProgram(arguments, scratch.path(), Limits{.user = kNobody}, copy.path()));
            archives.push_back(row.arguments[1] == "-" || row.arguments[2] == "-"
                                   ? runs.back().output
                                   : ReadBytes(scratch.Path("x.vka")));
            fs::remove(scratch.Path("x.vka"));
        }
        EXPECT_EQ(runs[0].Describe(), row.status) << runs[0].errors;
        EXPECT_EQ(runs[1].Describe(), runs[0].Describe());
        EXPECT_EQ(runs[1].output, runs[0].output);
        EXPECT_EQ(runs[1].errors, runs[0].errors);
        EXPECT_NE(runs[0].errors.find(row.said), std::string::npos) << runs[0].errors;
        EXPECT_TRUE(archives[1] == archives[0]) << archives[0].size() << " and " << archives[1].size() << " bytes";
        const auto parsed = ParseArchive(archives[0]);
        EXPECT_TRUE(parsed.well_formed);
        EXPECT_EQ(parsed.records.size(), row.records);
    }
}

}  // namespace
