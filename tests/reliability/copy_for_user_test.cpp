// The copies that tests run as a normal user (tests/support/copy_for_user.h):
// run as that user, each one starts and does its work, where a copy the user
// could not reach or read would end in exit 127 (or 126) before anything
// ran; and a temporary root behind a folder the user may not search is
// reported with that folder, not used.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "reliability_support.h"

namespace {

using namespace reliability;

// Run as the normal user in a folder it may write: the program asked its
// version, the compression tool called without a mode (it says how to call
// it), and the program packing compressed with the tool it finds beside
// itself. Each ends as it does for root.
TEST(CopyForUser, EachCopyRunsAsTheNormalUser) {
    const auto copy = ProgramForNobody();
    if (!copy.ready()) GTEST_SKIP() << copy.why_not();
    struct Case {
        const char* label;
        std::string program;
        std::vector<std::string> arguments;
        const char* status;
        std::function<std::string(const Ended&, const ScratchDir&)> result;
        const char* result_starts_with;
    };
    const auto output = [](const Ended& ended, const ScratchDir&) { return ended.output; };
    const auto errors = [](const Ended& ended, const ScratchDir&) { return ended.errors; };
    const auto archive = [](const Ended&, const ScratchDir& scratch) {
        return ReadBytes(scratch.Path("x.dat"));
    };
    const std::vector<Case> cases = {
        {"the program, asked its version", copy.path(), {"--version"}, "exit 0", output,
         "varkel "},
        {"the compression tool, called without a mode", copy.folder() + "/" + kToolName, {},
         "exit 2", errors, "usage: "},
        {"the program packing compressed with the tool beside it", copy.path(), {"job.vkjob"},
         "exit 0", archive, "BZh"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        ScratchDir scratch;
        fs::permissions(scratch.path(), fs::perms::all);
        WriteBytes(scratch.Path("a.txt"), "alpha");
        WriteBytes(scratch.Path("job.vkjob"), "COMPRESS=ON\nADDFILE=a.txt,a.txt\nPACK=x.dat\n");
        Limits as_nobody;
        as_nobody.user = kNobody;

        const Ended ended = RunProgram(row.arguments, scratch.path(), as_nobody, row.program);

        EXPECT_EQ(ended.Describe(), row.status) << ended.output << ended.errors;
        EXPECT_EQ(row.result(ended, scratch).rfind(row.result_starts_with, 0), 0u)
            << ended.output << ended.errors;
    }
}

// The copies are placed under a temporary root that lies behind a folder of
// each mode. Only where the normal user may search every folder on the way
// are they ready (and then they run); elsewhere the reason names the folder
// the user cannot search. Either way, nothing is left under the root.
TEST(CopyForUser, AFolderOnTheWayTheUserCannotSearchIsReportedNotUsed) {
    // The check is made as the normal user: where it cannot be, no row can
    // tell a reachable folder from another.
    if (const auto probe = ProgramForNobody(); !probe.ready()) GTEST_SKIP() << probe.why_not();
    struct Case {
        const char* label;
        fs::perms folder_mode;
        bool ready;
    };
    const auto mode = [](unsigned bits) { return static_cast<fs::perms>(bits); };
    const std::vector<Case> cases = {
        {"a folder only its owner may enter, as a home or a mktemp -d folder", mode(0700), false},
        {"a folder others may list but not search", mode(0744), false},
        {"a folder others may search but not list", mode(0711), true},
        {"a folder open to all", mode(0755), true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        ScratchDir scratch;
        fs::permissions(scratch.path(), mode(0755));
        const std::string folder = scratch.Path("folder");
        const std::string root = folder + "/tmp";
        fs::create_directories(root);
        fs::permissions(root, fs::perms::all);
        fs::permissions(folder, row.folder_mode);
        {
            const testing_support::CopyForUser copy(kNobody, Program(), {}, root);

            EXPECT_EQ(copy.ready(), row.ready) << copy.why_not();
            if (row.ready) {
                Limits as_nobody;
                as_nobody.user = kNobody;
                const Ended ended = RunProgram({"--version"}, scratch.path(), as_nobody, copy.path());
                EXPECT_EQ(ended.Describe(), "exit 0") << ended.errors;
            } else {
                EXPECT_NE(copy.why_not().find("uid " + std::to_string(kNobody) +
                                               " cannot search " + folder + " ("),
                          std::string::npos)
                    << copy.why_not();
            }
        }
        EXPECT_TRUE(fs::is_empty(root)) << "the folder of the copies was left behind";
    }
}

}  // namespace
