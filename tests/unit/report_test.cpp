#include "report/report.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "host/console.h"
#include "report/run_context.h"
#include "../support/scratch_dir.h"

namespace {

using testing_support::CaptureStdout;

class ReportTest : public ::testing::Test {
protected:
    ReportTest() { ResetRunContext(); }
    ~ReportTest() override { ResetRunContext(); }
};

// What a report printed on each stream.
struct Printed {
    std::string output;
    std::string error;
};

Printed CapturePrinted(const std::function<void()>& body) {
    testing_support::StdoutCapture output;
    testing_support::StderrCapture error;
    body();
    std::string output_text = output.Text();
    return {output_text, error.Text()};
}

TEST_F(ReportTest, ErrorsPrintTheirLineAndTheirReasonApart) {
    struct Row {
        const char* name;
        std::function<void()> report;
        std::string output;
        std::string error;
        Outcome outcome;
    };
    const Row rows[] = {
        {"no reason: the line alone",
         [] { report::Error(Outcome::Failed, "Cannot Open Script", "job.vkjob"); },
         "\n Error : Cannot Open Script job.vkjob! \n", "", Outcome::Failed},
        {"a failed call: its name and errno on standard error",
         [] {
             report::Error(Outcome::Failed, "Cannot Write Archive", "a.dat",
                           "cannot write archive", host::Error{EISDIR, "rename"});
         },
         "\n Error : Cannot Write Archive a.dat! \n",
         "varkel: a.dat: cannot write archive: rename: Is a directory\n", Outcome::Failed},
        {"a call that found what cannot be used: what it found",
         [] {
             report::Error(Outcome::Failed, "Cannot Open File", "somedir", "cannot open",
                           host::Error{0, "fstat", "a directory, not a regular file"});
         },
         "\n Error : Cannot Open File somedir! \n",
         "varkel: somedir: cannot open: fstat: a directory, not a regular file\n", Outcome::Failed},
        {"a reason of the program's own",
         [] {
             report::Error(Outcome::Failed, "Cannot Create Archive", "a.dat",
                           "cannot create archive", std::string_view("not a regular file"));
         },
         "\n Error : Cannot Create Archive a.dat! \n",
         "varkel: a.dat: cannot create archive: not a regular file\n", Outcome::Failed},
        {"a changed file",
         [] { report::Error(Outcome::FileChanged, "File Changed While Packing", "log.txt"); },
         "\n Error : File Changed While Packing log.txt! \n", "", Outcome::FileChanged},
        {"left out as asked: nothing recorded",
         [] {
             report::Error(Outcome::Clean, "Cannot Include In Output File the Output File :P",
                           "a.dat");
         },
         "\n Error : Cannot Include In Output File the Output File :P a.dat! \n", "",
         Outcome::Clean},
        {"odd bytes in the subject stay as they are",
         [] { report::Error(Outcome::Failed, "Cannot Open File", "a\\b:c\nd"); },
         "\n Error : Cannot Open File a\\b:c\nd! \n", "", Outcome::Failed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetRunContext();
        const Printed printed = CapturePrinted(row.report);
        EXPECT_EQ(printed.output, row.output);
        EXPECT_EQ(printed.error, row.error);
        EXPECT_EQ(RunOutcome(), row.outcome);
    }
}

TEST_F(ReportTest, EveryLineForAPersonHasOneShape) {
    struct Row {
        const char* name;
        std::function<void()> say;
        std::string line;
    };
    const Row rows[] = {
        {"a subject and what was not done",
         [] { report::Note("doc", "not in the archive"); }, "varkel: doc: not in the archive\n"},
        {"and why",
         [] { report::Note("src/f", "cannot write", host::Error{EISDIR, "unlink"}); },
         "varkel: src/f: cannot write: unlink: Is a directory\n"},
        {"a finding of the program's own",
         [] { report::Note("dir/", "cannot write", host::Refusal("no file name")); },
         "varkel: dir/: cannot write: no file name\n"},
        {"a leading part taken off a name",
         [] { report::RemovedPrefix("..\\", "..\\docs\\"); },
         "varkel: ..\\docs\\: removing leading `..\\'\n"},
        {"a path stored twice",
         [] { report::StoredTwice("data/b.txt", "x.dat"); },
         "varkel: data/b.txt: stored twice in x.dat; unpacking keeps only the last\n"},
        {"the job line being run comes first",
         [] {
             report::EnterJobLine("job.vkjob", 7);
             report::Note("nothere", "cannot list", host::Error{ENOENT, "open"});
         },
         "varkel: job.vkjob:7: nothere: cannot list: open: No such file or directory\n"},
        {"advice names its line too",
         [] {
             report::EnterJobLine("job.vkjob", 1);
             report::Advice("line longer than 2047 characters; the rest is not read");
         },
         "varkel: job.vkjob:1: line longer than 2047 characters; the rest is not read\n"},
        {"once the job is over, no line is named",
         [] {
             report::EnterJobLine("job.vkjob", 3);
             report::LeaveJob();
             report::Note("standard output", "cannot write", host::Error{ENOSPC, "write"});
         },
         "varkel: standard output: cannot write: write: No space left on device\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetRunContext();
        const Printed printed = CapturePrinted(row.say);
        EXPECT_EQ(printed.output, "");
        EXPECT_EQ(printed.error, row.line);
    }
}

// With both streams on one file, as "2>&1" or a terminal has them, the
// reason follows the error line it explains, though standard output is
// buffered and standard error is not.
TEST_F(ReportTest, TheReasonFollowsItsErrorLineOnASharedStream) {
    testing_support::StdoutCapture both;
    const int saved_error = dup(STDERR_FILENO);
    ASSERT_GE(saved_error, 0);
    ASSERT_GE(dup2(STDOUT_FILENO, STDERR_FILENO), 0);
    host::Print("Packing 2 files in a.dat\n..");
    report::Error(Outcome::Failed, "Cannot Open File", "gone", "cannot open",
                  host::Error{ENOENT, "open"});
    host::Print(".");
    host::FlushOutput();
    dup2(saved_error, STDERR_FILENO);
    close(saved_error);
    EXPECT_EQ(both.Text(),
              "Packing 2 files in a.dat\n..\n Error : Cannot Open File gone! \n"
              "varkel: gone: cannot open: open: No such file or directory\n.");
}

// The exit status tells the worst that happened: a later, milder outcome
// never hides an earlier failure.
TEST_F(ReportTest, TheOutcomeOnlyGetsWorseUntilReset) {
    struct Row {
        std::vector<Outcome> reports;
        Outcome result;
    };
    const std::vector<Row> rows = {
        {{}, Outcome::Clean},
        {{Outcome::FileChanged}, Outcome::FileChanged},
        {{Outcome::Failed, Outcome::FileChanged, Outcome::Clean}, Outcome::Failed},
        {{Outcome::FileChanged, Outcome::Clean}, Outcome::FileChanged},
        {{Outcome::Clean, Outcome::FileChanged, Outcome::Failed}, Outcome::Failed},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        ResetOutcome();
        for (Outcome report : rows[i].reports) ReportOutcome(report);
        EXPECT_EQ(RunOutcome(), rows[i].result);
    }
    ResetOutcome();
    EXPECT_EQ(RunOutcome(), Outcome::Clean);
    // The exit statuses scripts rely on.
    EXPECT_EQ(static_cast<int>(Outcome::FileChanged), 1);
    EXPECT_EQ(static_cast<int>(Outcome::Failed), 2);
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
