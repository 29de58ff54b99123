#include "archive/packed_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "report/run_context.h"
#include "../support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::ScratchDir;
using testing_support::WriteBytes;

unsigned ModeOf(const std::string& host_path) {
    struct stat info {};
    if (lstat(host_path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// What holds the archive's name when the packed archive takes it decides its
// permission bits: a regular file passes its own on, anything else nothing.
TEST(PackedArchive, TakingTheNameKeepsThePermissionsOfTheFileItReplaces) {
    struct Row {
        const char* label;
        std::function<void(const ScratchDir&)> before;  // what holds x.dat
        unsigned expected_mode;
    };
    const Row rows[] = {
        {"nothing: the new archive's own", [](const ScratchDir&) {}, 0640},
        {"a private archive",
         [](const ScratchDir& scratch) {
             WriteBytes(scratch.Path("x.dat"), "old");
             fs::permissions(scratch.Path("x.dat"), fs::perms::owner_read | fs::perms::owner_write);
         },
         0600},
        {"an archive others may run: no special bits",
         [](const ScratchDir& scratch) {
             WriteBytes(scratch.Path("x.dat"), "old");
             chmod(scratch.Path("x.dat").c_str(), 04755);
         },
         0755},
        {"a link put there meanwhile: its 0777 is not taken",
         [](const ScratchDir& scratch) {
             WriteBytes(scratch.Path("elsewhere"), "old");
             fs::create_symlink("elsewhere", scratch.Path("x.dat"));
         },
         0640},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ResetRunContext();
        ScratchDir scratch;
        row.before(scratch);
        auto folder = host::Folder::Open(scratch.path());
        ASSERT_TRUE(folder.ok()) << folder.error().Text();
        std::string temporary;
        auto file = folder.value().CreateUnique("x.dat.tmp", temporary);
        ASSERT_TRUE(file.ok()) << file.error().Text();
        auto identity = file.value().Identity();
        ASSERT_TRUE(identity.ok());
        ASSERT_TRUE(file.value().WriteAll("new", 3).ok());
        ASSERT_TRUE(file.value().Close().ok());
        chmod(scratch.Path(temporary).c_str(), 0640);
        PackedArchive packed("x.dat", std::move(folder.value()), "x.dat", temporary,
                             identity.value());

        EXPECT_TRUE(packed.Commit());

        EXPECT_EQ(ReadBytes(scratch.Path("x.dat")), "new");
        EXPECT_EQ(ModeOf(scratch.Path("x.dat")), row.expected_mode);
        EXPECT_EQ(RunOutcome(), Outcome::Clean);
    }
}

// Someone who may write in the folder puts another file under the temporary
// name: its permissions and owner are left alone, the old archive stays, and
// the run fails.
TEST(PackedArchive, AnotherFileUnderTheTemporaryNameIsNeitherChangedNorRenamed) {
    ResetRunContext();
    ScratchDir scratch;
    WriteBytes(scratch.Path("x.dat"), "old");
    chmod(scratch.Path("x.dat").c_str(), 0600);
    WriteBytes(scratch.Path("someone else's"), "theirs");
    chmod(scratch.Path("someone else's").c_str(), 0644);
    auto folder = host::Folder::Open(scratch.path());
    ASSERT_TRUE(folder.ok());
    std::string temporary;
    auto file = folder.value().CreateUnique("x.dat.tmp", temporary);
    ASSERT_TRUE(file.ok());
    auto identity = file.value().Identity();
    ASSERT_TRUE(identity.ok());
    ASSERT_TRUE(file.value().Close().ok());
    PackedArchive packed("x.dat", std::move(folder.value()), "x.dat", temporary,
                         identity.value());
    fs::remove(scratch.Path(temporary));
    fs::create_hard_link(scratch.Path("someone else's"), scratch.Path(temporary));

    const std::string printed = testing_support::CaptureStdout([&] { EXPECT_FALSE(packed.Commit()); });

    EXPECT_EQ(printed, "\n Error : Cannot Write Archive x.dat! \n"
                       "another file took the temporary archive's name\n");
    EXPECT_EQ(ModeOf(scratch.Path("someone else's")), 0644u);
    EXPECT_EQ(ReadBytes(scratch.Path("x.dat")), "old");
    EXPECT_EQ(RunOutcome(), Outcome::Failed);
}

}  // namespace
