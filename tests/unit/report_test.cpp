#include "report/report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "report/run_context.h"
#include "../support/scratch_dir.h"

namespace {

using testing_support::CaptureStdout;

class ReportTest : public ::testing::Test {
protected:
    ReportTest() { ResetRunContext(); }
    ~ReportTest() override { ResetRunContext(); }
};

TEST_F(ReportTest, ErrorsPrintTheirLinesAndRecordTheOutcome) {
    struct Row {
        const char* name;
        std::function<void()> report;
        std::string printed;
        Outcome outcome;
    };
    const Row rows[] = {
        {"no reason: the line alone",
         [] { report::Error(Outcome::Failed, "Cannot Open Script", "job.vkjob"); },
         "\n Error : Cannot Open Script job.vkjob! \n", Outcome::Failed},
        {"a failed call: its name and errno on the next line",
         [] {
             report::Error(Outcome::Failed, "Cannot Write Archive", "a.dat",
                           host::Error{EISDIR, "rename"});
         },
         "\n Error : Cannot Write Archive a.dat! \nrename: Is a directory\n", Outcome::Failed},
        {"a call that found what cannot be used: what it found",
         [] {
             report::Error(Outcome::Failed, "Cannot Open File", "somedir",
                           host::Error{0, "fstat", "a directory, not a regular file"});
         },
         "\n Error : Cannot Open File somedir! \nfstat: a directory, not a regular file\n",
         Outcome::Failed},
        {"a reason of the program's own",
         [] {
             report::Error(Outcome::Failed, "Cannot Create Archive", "a.dat",
                           std::string_view("not a regular file"));
         },
         "\n Error : Cannot Create Archive a.dat! \nnot a regular file\n", Outcome::Failed},
        {"a changed file",
         [] { report::Error(Outcome::FileChanged, "File Changed While Packing", "log.txt"); },
         "\n Error : File Changed While Packing log.txt! \n", Outcome::FileChanged},
        {"left out as asked: nothing recorded",
         [] {
             report::Error(Outcome::Clean, "Cannot Include In Output File the Output File :P",
                           "a.dat");
         },
         "\n Error : Cannot Include In Output File the Output File :P a.dat! \n", Outcome::Clean},
        {"odd bytes in the subject stay as they are",
         [] { report::Error(Outcome::Failed, "Cannot Open File", "a\\b:c\nd"); },
         "\n Error : Cannot Open File a\\b:c\nd! \n", Outcome::Failed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetRunContext();
        EXPECT_EQ(CaptureStdout(row.report), row.printed);
        EXPECT_EQ(RunOutcome(), row.outcome);
    }
}

TEST_F(ReportTest, TheOutcomeOnlyGetsWorse) {
    CaptureStdout([] {
        report::Error(Outcome::Failed, "Truncated Archive", "a.dat");
        report::Error(Outcome::FileChanged, "File Changed While Packing", "b");
        report::Error(Outcome::Clean, "Cannot Include In Output File the Output File :P", "a.dat");
    });
    EXPECT_EQ(RunOutcome(), Outcome::Failed);
}

TEST_F(ReportTest, OneCallPutsTheWholeRunBackToItsStart) {
    ReportOutcome(Outcome::Failed);
    CurrentRun().before_packing_source = [](const std::string&) {};
    CurrentRun().before_unpacking_file = [](const std::string&) {};
    FlushProgress();

    ResetRunContext();

    EXPECT_EQ(RunOutcome(), Outcome::Clean);
    EXPECT_FALSE(CurrentRun().before_packing_source);
    EXPECT_FALSE(CurrentRun().before_unpacking_file);
    EXPECT_EQ(CurrentRun().last_progress_flush, std::chrono::steady_clock::time_point{});
}

}  // namespace
