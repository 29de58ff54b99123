/*
 * Tests PackedArchive, which replaces an archive's name in an opened folder with a newly written
 * file when Commit is called. The archive is built in one of two ways: Create, which hands out a
 * writable file that Finish completes, or the constructor, which takes a named temporary file, its
 * identity and a TemporaryFileGuard. The checks are that the result gets the permission bits of
 * the regular file it replaces, with special bits dropped; that a different file under the
 * temporary name is neither renamed nor changed; and that an fchmod failure keeps the old archive.
 * RunOutcome tells whether the run failed, and ResetRunContext clears it between runs.
 */
#include "archive/packed_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "report/run_context.h"
#include "../support/refused_calls.h"
#include "../support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::ScratchDir;
using testing_support::WriteBytes;

unsigned ModeOf(const std::string& host_path) {
    // lstat reports a symbolic link's own mode rather than its target's, and a missing path gives
    // 0. The mask keeps the permission and special bits.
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
    // With nothing to replace both ways end at 0640; the 04755 file passes on 0755 without setuid,
    // and a link's 0777 is not taken.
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
    // Every row is run with both ways of building the archive.
    for (const bool nameless : {true, false}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.label) + (nameless ? ", nameless" : ", named"));
            ResetRunContext();
            ScratchDir scratch;
            row.before(scratch);
            auto folder = host::Folder::Open(scratch.path());
            ASSERT_TRUE(folder.ok()) << folder.error().Text();
            std::optional<PackedArchive> packed;
            if (nameless) {
                host::File writable;
                // The umask is set to 027 only around Create and put back at once, because it
                // applies to the whole process.
                const mode_t mask = umask(027);
                auto made = PackedArchive::Create("x.dat", std::move(folder.value()), "x.dat", writable);
                umask(mask);
                ASSERT_TRUE(made.ok()) << made.error().Text();
                packed.emplace(std::move(made.value()));
                ASSERT_TRUE(writable.WriteAll("new", 3).ok());
                ASSERT_TRUE(packed->Finish(writable).ok());
                // The nameless archive never appears in the folder under a temporary name before
                // Commit.
                for (const auto& entry : fs::directory_iterator(scratch.path())) {
                    EXPECT_FALSE(entry.path().filename().string().starts_with("x.dat.tmp"))
                        << "the archive in the making has a name";
                }
            } else {
                std::string temporary;
                auto file = folder.value().CreateUnique("x.dat.tmp", temporary);
                ASSERT_TRUE(file.ok()) << file.error().Text();
                // The identity is taken while the file is still open, so Commit can tell whether
                // the name still leads to this file.
                auto identity = file.value().Identity();
                ASSERT_TRUE(identity.ok());
                ASSERT_TRUE(file.value().WriteAll("new", 3).ok());
                ASSERT_TRUE(file.value().Close().ok());
                // The temporary file is given 0640, the mode expected when nothing holds x.dat.
                chmod(scratch.Path(temporary).c_str(), 0640);
                host::TemporaryFileGuard guard(folder.value(), temporary);
                packed.emplace("x.dat", std::move(folder.value()), "x.dat", temporary,
                               identity.value(), std::move(guard));
            }

            EXPECT_TRUE(packed->Commit());

            EXPECT_EQ(ReadBytes(scratch.Path("x.dat")), "new");
            EXPECT_EQ(ModeOf(scratch.Path("x.dat")), row.expected_mode);
            EXPECT_EQ(RunOutcome(), Outcome::Clean);
            // If the link's target changed, Commit wrote through the link instead of replacing the
            // name.
            EXPECT_FALSE(fs::exists(scratch.Path("elsewhere")) &&
                         ReadBytes(scratch.Path("elsewhere")) != "old")
                << "written through the link";
        }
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
    host::TemporaryFileGuard guard(folder.value(), temporary);
    PackedArchive packed("x.dat", std::move(folder.value()), "x.dat", temporary,
                         identity.value(), std::move(guard));
    // A hard link to another file now holds the temporary name, so the name is the same but the
    // identity differs.
    fs::remove(scratch.Path(temporary));
    fs::create_hard_link(scratch.Path("someone else's"), scratch.Path(temporary));

    // Both messages are checked: a short one on standard output and a detailed one on standard
    // error.
    testing_support::StderrCapture error;
    const std::string printed = testing_support::CaptureStdout([&] { EXPECT_FALSE(packed.Commit()); });

    EXPECT_EQ(printed, "\n Error : Cannot Write Archive x.dat! \n");
    EXPECT_EQ(error.Text(), "varkel: x.dat: cannot write archive: "
                            "another file took the temporary archive's name\n");
    // The other file keeping 0644 shows its permissions were not changed.
    EXPECT_EQ(ModeOf(scratch.Path("someone else's")), 0644u);
    EXPECT_EQ(ReadBytes(scratch.Path("x.dat")), "old");
    EXPECT_EQ(RunOutcome(), Outcome::Failed);
}

// A private archive is never replaced by one that others may read: where its
// mode cannot be passed on, the old archive stays and the new one goes.
TEST(PackedArchive, AModeThatCannotBePassedOnKeepsTheOldArchive) {
    ScratchDir scratch;
    WriteBytes(scratch.Path("x.dat"), "old");
    chmod(scratch.Path("x.dat").c_str(), 0600);
    // The child refuses fchmod for itself alone, and the parent checks the folder after it ends.
    // _exit ends the child without running destructors or exit handlers, and each exit code names
    // the step that failed.
    const pid_t child = fork();
    if (child == 0) {
        ResetRunContext();
        auto folder = host::Folder::Open(scratch.path());
        std::string temporary;
        // Each Result passes the earlier error forward, so any failed step ends in exit code 9.
        auto file = folder ? folder.value().CreateUnique("x.dat.tmp", temporary)
                           : host::Result<host::File>(folder.error());
        auto identity = file ? file.value().Identity()
                             : host::Result<host::FileIdentity>(file.error());
        if (!identity || !file.value().Close()) _exit(9);
        if (!testing_support::RefuseFchmod()) _exit(10);
        host::TemporaryFileGuard guard(folder.value(), temporary);
        PackedArchive packed("x.dat", std::move(folder.value()), "x.dat", temporary,
                             identity.value(), std::move(guard));
        testing_support::StderrCapture error;
        const std::string printed = testing_support::CaptureStdout([&] {
            if (packed.Commit()) _exit(11);
        });
        if (printed != "\n Error : Cannot Write Archive x.dat! \n" ||
            error.Text() != "varkel: x.dat: cannot write archive: fchmod: Operation not permitted\n") {
            _exit(12);
        }
        _exit(RunOutcome() == Outcome::Failed ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "9: no temporary file, 10: no filter, 11: committed, 12: other lines, 13: outcome";
    EXPECT_EQ(ReadBytes(scratch.Path("x.dat")), "old");
    EXPECT_EQ(ModeOf(scratch.Path("x.dat")), 0600u);
    // The folder must hold only x.dat, so the refused commit also removed its temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator{}), 1)
        << "the temporary archive was left";
}

}  // namespace
