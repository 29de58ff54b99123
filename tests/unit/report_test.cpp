/*
 * Tests the report module: the line each report prints on standard output, the reason it prints on
 * standard error, and the run outcome that becomes the exit status. Each row captures both streams
 * around one call through CapturePrinted and compares the exact text. The run context is reset
 * first, so a job line or outcome left by one row cannot reach the next. Further tests cover the
 * order of the two streams when they share a file, the outcome only getting worse until
 * ResetOutcome, and a sweep over every report::Kind through LineOf.
 */
#include "report/report.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host/console.h"
#include "report/run_context.h"
#include "../support/scratch_dir.h"

namespace {

using testing_support::CaptureStdout;

class ReportTest : public ::testing::Test {
protected:
    // Resetting in both the constructor and the destructor keeps state left by other tests out,
    // and keeps this test's state from reaching them.
    ReportTest() { ResetRunContext(); }
    ~ReportTest() override { ResetRunContext(); }
};

// What a report printed on each stream.
struct Printed {
    std::string output;
    std::string error;
};

Printed CapturePrinted(const std::function<void()>& body) {
    // Both captures are live for the whole of body, so nothing printed on either stream escapes
    // the comparison.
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
    // The output line is "\n Error : " with the kind's text, the subject and "! \n". A standard
    // error line, "varkel: subject: message: reason", appears only when a reason is given.
    const Row rows[] = {
        {"no reason: the line alone",
         [] { report::Error(report::Kind::CannotOpenScript, "job.vkjob"); },
         "\n Error : Cannot Open Script job.vkjob! \n", "", Outcome::Failed},
        {"a failed call: its name and errno on standard error",
         [] {
             // The call name "rename" comes before the strerror text of EISDIR.
             report::Error(report::Kind::CannotWriteArchive, "a.dat", "cannot write archive",
                           host::Error{EISDIR, "rename"});
         },
         "\n Error : Cannot Write Archive a.dat! \n",
         "varkel: a.dat: cannot write archive: rename: Is a directory\n", Outcome::Failed},
        {"a call that found what cannot be used: what it found",
         [] {
             // With errno 0, the third text of host::Error takes the place of a strerror message.
             report::Error(report::Kind::CannotOpenFile, "somedir", "cannot open",
                           host::Error{0, "fstat", "a directory, not a regular file"});
         },
         "\n Error : Cannot Open File somedir! \n",
         "varkel: somedir: cannot open: fstat: a directory, not a regular file\n", Outcome::Failed},
        {"a reason of the program's own",
         [] {
             // A plain string as the reason follows the message without a call name.
             report::Error(report::Kind::CannotCreateArchive, "a.dat", "cannot create archive",
                           "not a regular file");
         },
         "\n Error : Cannot Create Archive a.dat! \n",
         "varkel: a.dat: cannot create archive: not a regular file\n", Outcome::Failed},
        {"a changed file",
         [] { report::Error(report::Kind::FileChanged, "log.txt"); },
         "\n Error : File Changed While Packing log.txt! \n", "", Outcome::FileChanged},
        {"left out as asked: nothing recorded",
         [] {
             // OutputFileItself prints its line yet leaves the outcome Clean.
             report::Error(report::Kind::OutputFileItself, "a.dat");
         },
         "\n Error : Cannot Include In Output File the Output File :P a.dat! \n", "",
         Outcome::Clean},
        {"odd bytes in the subject stay as they are",
         [] { report::Error(report::Kind::CannotOpenFile, "a\\b:c\nd"); },
         "\n Error : Cannot Open File a\\b:c\nd! \n", "", Outcome::Failed},
        {"a path of the program: the line's form, and the Linux form on standard error",
         [] {
             // A ProgramPath subject keeps its backslashes on standard output and shows them as
             // forward slashes on standard error.
             report::Error(report::Kind::CannotCreateArchive,
                           report::Subject::ProgramPath("no\\such\\x.vka"), "cannot create archive",
                           host::Error{ENOENT, "openat"});
         },
         "\n Error : Cannot Create Archive no\\such\\x.vka! \n",
         "varkel: no/such/x.vka: cannot create archive: openat: No such file or directory\n",
         Outcome::Failed},
        {"a path of the host: its own bytes on standard error, a backslash in a name too",
         [] {
             // A HostPath subject shows its slashes as backslashes on standard output. Standard
             // error gets its bytes unchanged, the backslash inside a name included.
             report::Error(report::Kind::CannotOpenFile, report::Subject::HostPath("/d/a\\b"),
                           "cannot open", host::Error{ENOENT, "openat"});
         },
         "\n Error : Cannot Open File \\d\\a\\b! \n",
         "varkel: /d/a\\b: cannot open: openat: No such file or directory\n", Outcome::Failed},
        {"control characters: escaped on standard error, once",
         [] {
             // The byte written \033 in the source goes out raw on standard output and as the four
             // characters \033 on standard error. The literal text "\033" in the name is not
             // escaped again; its backslash only turns into a slash.
             report::Error(report::Kind::CannotCreateArchive,
                           report::Subject::ProgramPath("e\033[2J\\w\\033.vka"),
                           "cannot create archive", host::Error{ENOENT, "openat"});
         },
         "\n Error : Cannot Create Archive e\033[2J\\w\\033.vka! \n",
         "varkel: e\\033[2J/w/033.vka: cannot create archive: openat: No such file or directory\n",
         Outcome::Failed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row resets again, because the rows share one fixture.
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
    // Standard error lines share one shape: "varkel: ", then the job file and line while a job
    // line is entered, then the subject, message and reason. Subjects have control characters
    // escaped, as the tab becomes \t. A ProgramPath subject also shows its backslashes as slashes.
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
        {"in an archive named in the program form",
         [] { report::StoredTwice("data/b.txt", report::Subject::ProgramPath("out\\x\t.dat")); },
         "varkel: data/b.txt: stored twice in out/x\\t.dat; unpacking keeps only the last\n"},
        {"a subject of any text, escaped",
         [] { report::Note("`ChDir_Out:\tout'", "not a command"); },
         "varkel: `ChDir_Out:\\tout': not a command\n"},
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
        // None of these calls may print anything on standard output.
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
    // Standard error is pointed at standard output's descriptor so one capture sees both streams.
    // The saved descriptor restores it afterwards.
    ASSERT_GE(dup2(STDOUT_FILENO, STDERR_FILENO), 0);
    // The text ".." stays unfinished in the output buffer. The expected text shows that
    // report::Error puts its line after it and before the reason, rather than letting the
    // unbuffered reason jump ahead.
    host::Print("Packing 2 files in a.dat\n..");
    report::Error(report::Kind::CannotOpenFile, "gone", "cannot open",
                  host::Error{ENOENT, "open"});
    host::Print(".");
    host::FlushOutput();
    // Standard error is restored before the check, so a failure message reaches the real stream.
    dup2(saved_error, STDERR_FILENO);
    close(saved_error);
    EXPECT_EQ(both.Text(),
              "Packing 2 files in a.dat\n..\n Error : Cannot Open File gone! \n"
              "varkel: gone: cannot open: open: No such file or directory\n.");
}

// The exit status tells the worst that happened: a later, milder failure
// never hides an earlier one.
TEST_F(ReportTest, TheOutcomeOnlyGetsWorseUntilReset) {
    using report::Kind;
    struct Row {
        std::vector<Kind> reports;
        Outcome result;
    };
    // The order of the outcomes is Failed, then FileChanged or Differs, then Clean. FileChanged
    // followed by OutputFileItself stays FileChanged. A NotCompared between two Differs makes the
    // run Failed.
    const std::vector<Row> rows = {
        {{}, Outcome::Clean},
        {{Kind::OutputFileItself}, Outcome::Clean},
        {{Kind::FileChanged}, Outcome::FileChanged},
        {{Kind::CannotReadFile, Kind::FileChanged, Kind::OutputFileItself}, Outcome::Failed},
        {{Kind::FileChanged, Kind::OutputFileItself}, Outcome::FileChanged},
        {{Kind::OutputFileItself, Kind::FileChanged, Kind::NotInArchive}, Outcome::Failed},
        {{Kind::Differs, Kind::OutputFileItself}, Outcome::Differs},
        {{Kind::Differs, Kind::NotCompared, Kind::Differs}, Outcome::Failed},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        ResetOutcome();
        for (Kind kind : rows[i].reports) report::Record(kind);
        EXPECT_EQ(RunOutcome(), rows[i].result);
    }
    ResetOutcome();
    EXPECT_EQ(RunOutcome(), Outcome::Clean);
    // The exit statuses scripts rely on.
    EXPECT_EQ(static_cast<int>(Outcome::FileChanged), 1);
    EXPECT_EQ(static_cast<int>(Outcome::Differs), 1);
    EXPECT_EQ(static_cast<int>(Outcome::Failed), 2);
}

// Every kind, reported with a reason: its line on standard output in the
// shape scripts read (the job's error lines "\n Error : WHAT SUBJECT! \n",
// the others whole lines of their own but one), nothing there for a kind
// told on standard error alone, the reason on standard error, and the
// outcome: every failure fails the run but a changed file (1), a difference
// --compare found (1) and the archive left out of itself as asked (0). No
// two kinds print one line.
TEST_F(ReportTest, EveryKindPrintsItsLineAndCostsItsOutcome) {
    std::set<std::string> lines;
    // Casting each index below kKindCount to report::Kind assumes the kinds are numbered from 0
    // without gaps.
    for (std::size_t i = 0; i < report::kKindCount; ++i) {
        const auto kind = static_cast<report::Kind>(i);
        const report::KindLine& shape = report::LineOf(kind);
        // The expected line is built from the kind's shape with subject "S". A kind whose start,
        // text and end are all empty yields just "S", which is cleared because such a kind prints
        // nothing on standard output.
        std::string line =
            std::string(shape.start) + std::string(shape.text) + "S" + std::string(shape.end);
        if (line == "S") line.clear();
        SCOPED_TRACE("kind " + std::to_string(i) + ": " + line);
        ResetRunContext();
        // The reason is the plain text "r", so standard error must read "varkel: S: m: r" for
        // every kind.
        const Printed printed = CapturePrinted([kind] { report::Error(kind, "S", "m", "r"); });
        EXPECT_EQ(printed.output, line);
        EXPECT_EQ(printed.error, "varkel: S: m: r\n");
        const Outcome expected = kind == report::Kind::FileChanged        ? Outcome::FileChanged
                                 : kind == report::Kind::Differs          ? Outcome::Differs
                                 : kind == report::Kind::OutputFileItself ? Outcome::Clean
                                                                          : Outcome::Failed;
        EXPECT_EQ(RunOutcome(), expected);
        if (line.empty()) continue;
        // Each line is keyed by its text and end, so no two kinds that print a line may share
        // both.
        EXPECT_TRUE(lines.insert(std::string(shape.text) + "|" + std::string(shape.end)).second);
        // A job-style line needs text that does not start with a space, ends in one space before
        // the subject, and holds no '!' or line feed. Its end is "! \n".
        if (shape.start == "\n Error : ") {
            EXPECT_TRUE(shape.text.size() > 1 && shape.text.back() == ' ' && shape.text[0] != ' ');
            EXPECT_EQ(shape.text.find_first_of("!\n"), std::string_view::npos);
            EXPECT_EQ(shape.end, "! \n");
        } else if (kind != report::Kind::DirectoryNotFound) {
            // The errno of a missing directory has never had a line feed.
            EXPECT_EQ(line.back(), '\n');
        }
    }
    // The sweep must have found more than 20 distinct lines.
    EXPECT_GT(lines.size(), 20u);
}

}  // namespace
