// Round trips of real trees that no one here wrote: the system's C headers
// and its package documentation, packed with ADDDIR and unpacked elsewhere,
// plain and compressed, must come back identical file for file (what the
// walker skips left aside: FIFOs, sockets, links to directories, broken
// links; a link to a file comes back as a file with its target's content).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reliability_support.h"

namespace {

using namespace reliability;

TEST(RealTrees, RoundTripsAreIdenticalFileForFile) {
    struct Case {
        std::string tree;
        bool compressed;
    };
    const std::vector<Case> cases = {
        {"/usr/include", false},
        {"/usr/include", true},
        {"/usr/share/doc", false},
        {"/usr/share/doc", true},
    };
    std::size_t files = 0;
    std::uint64_t bytes = 0;
    int trips = 0;
    std::vector<std::string> missing_trees;  // rows that could not run here
    for (const Case& row : cases) {
        SCOPED_TRACE(row.tree + (row.compressed ? ", compressed" : ", plain"));
        if (!fs::is_directory(row.tree)) {
            missing_trees.push_back(row.tree);
            continue;
        }
        ScratchDir scratch;
        std::vector<std::string> job = {"CHDIR_IN=" + row.tree, "ADDDIR=" + row.tree, "PACK=x.dat",
                                        "CHDIR_IN=.", "CHDIR_OUT=restored", "UNPACK=x.dat"};
        if (row.compressed) job.insert(job.begin(), "COMPRESS=ON");

        const Ended ended = RunJob(scratch.path(), job);

        EXPECT_EQ(ended.Describe(), "exit 0") << ended.output.substr(0, 4000);
        EXPECT_EQ(ended.output.find("Error"), std::string::npos) << ended.output.substr(0, 4000);
        if (row.compressed) {
            EXPECT_NE(ended.output.find("Compressing x.dat...\n"), std::string::npos);
            EXPECT_NE(ended.output.find("UnCompressing .\\x.dat...\n"), std::string::npos);
        }
        const TreeComparison comparison = CompareTrees(row.tree, scratch.Path("restored"));
        EXPECT_TRUE(comparison.identical()) << comparison.Summary();
        EXPECT_GT(comparison.files_compared, 100u);
        files += comparison.files_compared;
        bytes += comparison.bytes_compared;
        ++trips;
    }
    Figure("real trees", std::to_string(trips) + " round trips (/usr/include and /usr/share/doc, plain "
                                                 "and compressed): " +
                             std::to_string(files) + " files, " + std::to_string(bytes >> 20) +
                             " MiB compared byte for byte");
    // The rows that ran passed or failed above; the ones that could not run
    // make the test a skip, never a silent pass.
    if (!missing_trees.empty()) {
        GTEST_SKIP() << missing_trees.size() << " rows not run: no " << missing_trees.front() << " here";
    }
}

TEST(RealTrees, SystemTreesComeBackAsTarKeepsThem) {
    if (geteuid() != 0) GTEST_SKIP() << "owners and set-ID bits come back only for root";
    const std::string tar = "tar --xattrs --xattrs-include='*' --acls -p";
    for (const std::string tree : {"etc", "usr/bin"}) {
        SCOPED_TRACE("/" + tree);
        ScratchDir scratch;
        fs::create_directories(scratch.Path("by-varkel"));
        fs::create_directories(scratch.Path("by-tar"));
        const Ended packed = RunProgram({"-c", "x.vka", "-C", "/", tree}, scratch.path());
        EXPECT_EQ(packed.Describe(), "exit 0") << packed.errors.substr(0, 4000);
        const Ended unpacked = RunProgram({"-C", "by-varkel", "x.vka"}, scratch.path());
        EXPECT_EQ(unpacked.Describe(), "exit 0") << unpacked.errors.substr(0, 4000);
        ASSERT_EQ(RunShell("cd " + ShellQuoted(scratch.path()) + " && " + tar + " -cf t.tar -C / " +
                           tree + " && " + tar + " -xf t.tar -C by-tar"),
                  0);
        // Below the tree: the folders above it were made by each unpack.
        EXPECT_EQ(TreeDifferences(scratch.Path("by-varkel/" + tree), scratch.Path("by-tar/" + tree)),
                  "");
    }
}

}  // namespace
