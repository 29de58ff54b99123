// varkel -c in the program's own process: the pack follows the command
// line's options whatever the job's settings say, and leaves those settings
// as it found them.
#include "app/pack_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "archive/format.h"
#include "archive/job_state.h"
#include "archive/names.h"
#include "report/run_context.h"
#include "../support/archive_test_support.h"

namespace {

using archive_testing::ArchiveTest;
using archive_testing::ParseArchive;
using testing_support::CaptureStdout;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

using PackCommandTest = ArchiveTest;

TEST_F(PackCommandTest, PacksByItsOwnOptionsAndSetsNoJobSetting) {
    std::filesystem::create_directories(scratch.Path("src/tree/sub"));
    WriteBytes(scratch.Path("src/tree/sub/f"), "data");
    // Settings a job may have left; the command line says otherwise.
    preserve_directory_tree = false;
    CommandLine line;
    line.course = Course::Create;
    line.archive = scratch.Path("out/c.vka");
    line.sources = {{scratch.Path("src"), "tree"}};
    line.attributes = true;
    line.checksums = true;
    line.one_file_system = true;

    (void)CaptureStdout([&] { RunPackCommand(line, std::nullopt); });

    std::optional<archive_format::StoredNameParts> file;
    const auto archive = ParseArchive(ReadBytes(scratch.Path("out/c.vka")));
    ASSERT_TRUE(archive.well_formed);
    for (const auto& record : archive.records) {
        const archive_format::StoredNameParts parts = archive_format::SplitStoredName(record.name);
        if (names::PathOf(parts).path != "tree/sub/f") continue;
        file = parts;
        EXPECT_EQ(record.data, "data");
    }
    ASSERT_TRUE(file.has_value()) << "the tree below the folder named is kept";
    EXPECT_NE(file->attributes.find("mode="), std::string::npos);
    EXPECT_NE(file->attributes.find("xxh3="), std::string::npos);
    EXPECT_EQ(archive.records.size(), 3u);  // tree, tree/sub and the file
    EXPECT_FALSE(preserve_directory_tree);
    EXPECT_FALSE(store_attributes);
    EXPECT_FALSE(store_checksums);
    EXPECT_FALSE(one_file_system);
    EXPECT_FALSE(compression);
    EXPECT_EQ(RunOutcome(), Outcome::Clean);
}

}  // namespace
