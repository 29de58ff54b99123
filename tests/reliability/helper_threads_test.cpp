// The helper threads at work in the real program: a pack in which all of
// them run at once (a large listing looked at in two halves, the sources
// opened ahead, a large source copied in two halves) writes the archive
// that a pack without the sources opened ahead writes, and it comes back
// whole. Under ThreadSanitizer (scripts/thread-sanitizer.sh) this is the
// run in which every helper thread meets the main thread.
#include <gtest/gtest.h>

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

}  // namespace
