// Packing as a hostile world would have it: standard output closed, full or
// a pipe nobody reads; the run interrupted; the archive's name held by
// something that is not a regular file, or by a link; a folder the user may
// not change. Whatever happens, an old archive stays whole until a complete
// new one replaces it, nothing temporary is left, and the exit status tells.
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <functional>
#include <string>
#include <vector>

#include "../support/archive_test_support.h"
#include "reliability_support.h"

namespace {

using namespace reliability;
using archive_testing::ParseArchive;
using archive_testing::StoredRecord;

const std::string kOldArchive =
    archive_testing::ArchiveHeader(1) + archive_testing::Record("old.txt", "old");

TEST(OutputChannels, TheJobRunsToItsEndAndAFailedOutputIsAFailedRun) {
    struct Case {
        const char* label;
        Output output;
        const char* status;  // lines that could not be written make the run a failure
        const char* errors;  // why, unless the reader left of its own accord
    };
    const std::vector<Case> cases = {
        {"standard output closed: nothing is lost, the archive cannot take its place", Output::Closed,
         "exit 0", ""},
        {"standard output on a full device", Output::DevFull, "exit 2",
         "varkel: standard output: cannot write: write: No space left on device\n"},
        {"standard output a pipe whose reader is gone", Output::ReaderGone, "exit 2", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        ScratchDir scratch;
        fs::create_directory(scratch.Path("src"));
        std::vector<StoredRecord> expected;
        // Enough files for a hundred progress dots, each a separate write.
        for (int i = 0; i < 2000; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "f%04d", i);
            WriteBytes(scratch.Path("src/") + name, name);
            expected.push_back({name, name});
        }
        WriteBytes(scratch.Path("job.vkjob"), "CHDIR_IN=src\nADDDIR=src\nPACK=x.dat\n");

        const Ended ended = RunProgram({"job.vkjob"}, scratch.path(), Limits{.output = row.output});

        EXPECT_EQ(ended.Describe(), row.status);
        EXPECT_EQ(ended.errors, row.errors);
        const auto parsed = ParseArchive(ReadBytes(scratch.Path("x.dat")));
        EXPECT_TRUE(parsed.well_formed);
        EXPECT_EQ(parsed.records, expected);
    }
}

TEST(OutputChannels, AListingThatCannotBeWrittenFailsAndSaysWhy) {
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        Output output;
        const char* errors;
    };
    const std::string full = "varkel: standard output: cannot write: write: No space left on device\n";
    const std::vector<Case> cases = {
        {"--list on a full device", {"--list", "x.dat"}, Output::DevFull, full.c_str()},
        {"--test -v on a full device", {"--test", "-v", "x.dat"}, Output::DevFull, full.c_str()},
        {"--version on a full device", {"--version"}, Output::DevFull, full.c_str()},
        {"--list to a reader that is gone", {"--list", "x.dat"}, Output::ReaderGone, ""},
        {"--list with standard output closed", {"--list", "x.dat"}, Output::Closed,
         "varkel: standard output: cannot write: it is closed\n"},
        {"--test with standard output closed", {"--test", "x.dat"}, Output::Closed,
         "varkel: standard output: cannot write: it is closed\n"},
    };
    ScratchDir scratch;
    WriteBytes(scratch.Path("a.txt"), "alpha");
    WriteBytes(scratch.Path("job.vkjob"), "ADDFILE=a.txt,a.txt\nPACK=x.dat\n");
    ASSERT_EQ(RunProgram({"job.vkjob"}, scratch.path()).Describe(), "exit 0");
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        const Ended ended = RunProgram(row.arguments, scratch.path(), Limits{.output = row.output});
        EXPECT_EQ(ended.Describe(), "exit 2");
        EXPECT_EQ(ended.errors, row.errors);
    }
}

// When standard output carries the data (an archive packed to "-", or the
// members unpacked with -O), an output that takes nothing is a loss: the
// run fails and says why, whatever else it could do.
TEST(OutputChannels, DataOnAStandardOutputThatTakesNothingFailsTheRun) {
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        Output output;
        const char* errors_hold;
    };
    const std::vector<Case> cases = {
        {"-c - with standard output closed", {"-c", "-", "src"}, Output::Closed,
         "varkel: standard output: cannot write: it is closed\n"},
        {"-O with standard output closed", {"-O", "x.dat"}, Output::Closed,
         "varkel: standard output: cannot write: it is closed\n"},
        {"-c - onto a full device", {"-c", "-", "src"}, Output::DevFull, "No space left on device"},
        {"-O onto a full device", {"-O", "x.dat"}, Output::DevFull, "No space left on device"},
        {"-c - into a pipe whose reader is gone", {"-c", "-", "src"}, Output::ReaderGone, ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        ScratchDir scratch;
        fs::create_directory(scratch.Path("src"));
        WriteBytes(scratch.Path("src/a"), std::string(1 << 20, 'a'));
        ASSERT_EQ(RunProgram({"-c", "x.dat", "src"}, scratch.path()).Describe(), "exit 0");
        Limits limits;
        limits.output = row.output;
        const Ended ended = RunProgram(row.arguments, scratch.path(), limits);
        EXPECT_EQ(ended.Describe(), "exit 2") << ended.errors;
        EXPECT_NE(ended.errors.find(row.errors_hold), std::string::npos) << ended.errors;
        EXPECT_EQ(ReadBytes(scratch.Path("src/a")), std::string(1 << 20, 'a'));
    }
}

// ---- Interrupted runs ----------------------------------------------------------------------

TEST(Interrupted, APackStoppedBySignalLeavesTheOldArchiveAndNoTemporaryFile) {
    ScratchDir scratch;
    fs::create_directory(scratch.Path("src"));
    WriteBytes(scratch.Path("src/big"), "");
    fs::resize_file(scratch.Path("src/big"), std::uintmax_t{1} << 30);  // sparse: no room taken
    WriteBytes(scratch.Path("job.vkjob"), "CHDIR_IN=src\nADDDIR=src\nPACK=x.dat\n");
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        WriteBytes(scratch.Path("x.dat"), kOldArchive);
        Child child({Program(), "job.vkjob"}, scratch.path());
        const bool sent =
            SignalWhenFileReaches(child, scratch.path(), "x.dat.tmp", 1u << 20, signal_number);
        const Ended ended = child.Wait();
        ASSERT_TRUE(sent) << "the pack ended first: " << ended.Describe();
        EXPECT_EQ(ended.Describe(), "signal " + std::to_string(signal_number));
        EXPECT_EQ(ReadBytes(scratch.Path("x.dat")), kOldArchive);
        EXPECT_EQ(NamesStartingWith(scratch.path(), "x.dat.tmp"), std::vector<std::string>{});
    }
}

// Signals at moments spread over a whole pack, from before the temporary
// archive exists to after the rename, many times over: whenever the run
// ends, the archive is the old one or the complete new one, and no
// temporary file is left.
TEST(Interrupted, SignalsAtSpreadMomentsNeverLeaveATemporaryFile) {
    ScratchDir scratch;
    fs::create_directory(scratch.Path("src"));
    for (int i = 0; i < 50; ++i) WriteBytes(scratch.Path("src/f" + std::to_string(i)), "data");
    WriteBytes(scratch.Path("job.vkjob"), "CHDIR_IN=src\nADDDIR=src\nPACK=x.dat\n");
    const int rounds = kSanitized ? 40 : 200;
    int ended_by_signal = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        WriteBytes(scratch.Path("x.dat"), kOldArchive);
        Child child({Program(), "job.vkjob"}, scratch.path());
        // From 0 to 10 ms, in steps of 50 µs, again and again.
        std::this_thread::sleep_for(std::chrono::microseconds((round % 200) * 50));
        child.Kill(SIGHUP);
        const Ended ended = child.Wait();
        if (!ended.exited) ++ended_by_signal;
        const std::string archive = ReadBytes(scratch.Path("x.dat"));
        EXPECT_TRUE(archive == kOldArchive || ParseArchive(archive).well_formed);
        ASSERT_EQ(NamesStartingWith(scratch.path(), "x.dat.tmp"), std::vector<std::string>{});
    }
    EXPECT_GT(ended_by_signal, 0) << "no signal came while the pack ran";
    Figure("interrupts at spread moments", std::to_string(rounds) + " packs sent SIGHUP 0 to 10 ms after their start; " +
                                               std::to_string(ended_by_signal) +
                                               " ended by it, none left a temporary file");
}

// The process number a slow tool writes into `pid_file` as it starts; 0
// when it has not within 30 seconds.
pid_t ToolPid(const std::string& pid_file) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ReadBytes(pid_file).find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::stoi("0" + ReadBytes(pid_file));
}

// A copy of the program in the scratch folder, beside a compression tool
// that tells who it is (in tool.pid) and then takes its time.
std::string ProgramWithSlowTool(const ScratchDir& scratch) {
    const std::string program = CopyProgramTo(scratch.path());
    WriteBytes(scratch.Path(kToolName),
               "#!/bin/sh\necho $$ > '" + scratch.Path("tool.pid") + "'\nexec sleep 60\n");
    fs::permissions(scratch.Path(kToolName), fs::perms::owner_all);
    return program;
}

// The tool ends with the run: an interrupt's handler ends it, and a SIGKILL,
// which no handler sees, ends it through the kernel (it dies with its parent)
// and leaves no file behind.
TEST(Interrupted, ARunningCompressionToolIsEndedWithTheRun) {
    for (const int signal_number : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal_number));
        ScratchDir scratch;
        const std::string program = ProgramWithSlowTool(scratch);
        WriteBytes(scratch.Path("a.txt"), "alpha");
        WriteBytes(scratch.Path("job.vkjob"), "COMPRESS=ON\nADDFILE=a.txt,a.txt\nPACK=x.dat\n");
        Child child({program, "job.vkjob"}, scratch.path());
        const pid_t tool = ToolPid(scratch.Path("tool.pid"));
        ASSERT_GT(tool, 0);
        child.Kill(signal_number);
        const Ended ended = child.Wait(std::chrono::seconds(20));
        EXPECT_EQ(ended.Describe(), "signal " + std::to_string(signal_number));
        // After SIGKILL the kernel ends the tool soon after the run, not before.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (signal_number == SIGKILL && kill(tool, 0) == 0 &&
               std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_NE(kill(tool, 0), 0) << "the tool outlived the run";
        // The temporary archive and the tool's result have no names to leave.
        EXPECT_EQ(NamesStartingWith(scratch.path(), "x.dat"), std::vector<std::string>{});
    }
}

// An interrupted compressed unpack ends the tool reading the archive, leaves
// the archive as it was and nothing beside it.
TEST(Interrupted, ACompressedUnpackEndsItsToolAndLeavesTheArchiveAsItWas) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        ScratchDir scratch;
        WriteBytes(scratch.Path("a.txt"), "alpha");
        WriteBytes(scratch.Path("job.vkjob"), "COMPRESS=ON\nADDFILE=a.txt,a.txt\nPACK=x.dat\n");
        ASSERT_EQ(RunProgram({"job.vkjob"}, scratch.path()).Describe(), "exit 0");
        const std::string compressed = ReadBytes(scratch.Path("x.dat"));
        const std::string program = ProgramWithSlowTool(scratch);
        fs::create_directory(scratch.Path("out"));
        Child child({program, "-C", "out", "x.dat"}, scratch.path());
        const pid_t tool = ToolPid(scratch.Path("tool.pid"));
        ASSERT_GT(tool, 0);
        child.Kill(signal_number);
        const Ended ended = child.Wait(std::chrono::seconds(20));
        EXPECT_EQ(ended.Describe(), "signal " + std::to_string(signal_number));
        EXPECT_NE(kill(tool, 0), 0) << "the tool outlived the run";
        EXPECT_EQ(ReadBytes(scratch.Path("x.dat")), compressed);
        EXPECT_EQ(NamesStartingWith(scratch.path(), "x.dat."), std::vector<std::string>{});
        EXPECT_TRUE(fs::is_empty(scratch.Path("out")));
    }
}

// A FIFO or a link that another user puts under the name of the tool's
// result, as soon as the temporary archive appears, is never opened: the
// program creates the result itself, new, and the tool writes only to the
// descriptor it is given. The pack fails and the old archive stays. (Where
// the file system has nameless files, the result has no name to plant
// anything under: this is the run on one that has none.)
TEST(PlantedResult, AFifoOrALinkUnderTheResultsNameIsNeverOpened) {
    struct Case {
        const char* label;
        std::function<void(const std::string& at, const std::string& scratch)> plant;
    };
    const std::vector<Case> cases = {
        {"FIFO", [](const std::string& at, const std::string&) { mkfifo(at.c_str(), 0666); }},
        {"link to a file of the planter's",
         [](const std::string& at, const std::string& scratch) {
             symlink((scratch + "/theirs").c_str(), at.c_str());
         }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        ScratchDir scratch;
        fs::create_directory(scratch.Path("src"));
        WriteBytes(scratch.Path("src/big"), std::string(64u << 20, 'x'));
        WriteBytes(scratch.Path("theirs"), "");
        WriteBytes(scratch.Path("x.dat"), kOldArchive);
        WriteBytes(scratch.Path("job.vkjob"), "COMPRESS=ON\nCHDIR_IN=src\nADDDIR=src\nPACK=x.dat\n");
        Limits limits;
        limits.no_nameless_files = true;
        Child child({Program(), "job.vkjob"}, scratch.path(), limits);
        bool planted = false;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!planted && std::chrono::steady_clock::now() < give_up) {
            for (const std::string& name : NamesStartingWith(scratch.path(), "x.dat.tmp")) {
                row.plant(scratch.Path(name + ".bz2"), scratch.path());
                planted = true;
            }
        }
        const Ended ended = child.Wait(std::chrono::seconds(60));
        ASSERT_TRUE(planted);
        EXPECT_EQ(ended.Describe(), "exit 2") << ended.output << ended.errors;
        EXPECT_NE(ended.output.find("\n Error : Compression Tool Failed On x.dat! \n"),
                  std::string::npos)
            << ended.output;
        EXPECT_NE(ended.errors.find(
                      "x.dat: compression tool failed: openat: File exists\n"),
                  std::string::npos)
            << ended.errors;
        EXPECT_EQ(ReadBytes(scratch.Path("x.dat")), kOldArchive);
        EXPECT_EQ(ReadBytes(scratch.Path("theirs")), "");
    }
}

// ---- What holds the archive's name ---------------------------------------------------------

TEST(ArchiveTarget, AnythingButARegularFileIsLeftAloneAndReported) {
    struct Case {
        const char* label;
        std::function<void(const std::string& target)> make;
    };
    const std::vector<Case> cases = {
        {"FIFO", [](const std::string& target) { ASSERT_EQ(mkfifo(target.c_str(), 0644), 0); }},
        {"character device",
         [](const std::string& target) {
             ASSERT_EQ(mknod(target.c_str(), S_IFCHR | 0644, makedev(1, 3)), 0);
         }},
        {"directory", [](const std::string& target) { fs::create_directory(target); }},
        {"link that leads nowhere",
         [](const std::string& target) { fs::create_symlink("nowhere", target); }},
        {"link to a directory",
         [](const std::string& target) { fs::create_directory_symlink(".", target); }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        ScratchDir scratch;
        WriteBytes(scratch.Path("a.txt"), "alpha");
        row.make(scratch.Path("x.dat"));
        const auto before = fs::symlink_status(scratch.Path("x.dat")).type();

        const Ended ended =
            RunJob(scratch.path(), {"COMPRESS=ON", "ADDFILE=a.txt,a.txt", "PACK=x.dat", "PRINT=next"});

        EXPECT_EQ(ended.Describe(), "exit 2");
        EXPECT_NE(ended.output.find("Packing archive to file x.dat\n\n Error : Cannot Create Archive "
                                    "x.dat! \nnext\n"),
                  std::string::npos)
            << ended.output;
        EXPECT_EQ(ended.errors, "varkel: job.vkjob:3: x.dat: cannot create archive: not a regular file\n");
        EXPECT_EQ(ended.output.find("OVERWRITE"), std::string::npos) << ended.output;
        EXPECT_EQ(fs::symlink_status(scratch.Path("x.dat")).type(), before);
        EXPECT_EQ(NamesStartingWith(scratch.path(), "x.dat."), std::vector<std::string>{});
    }
}

TEST(ArchiveTarget, ALinkToAFileKeepsItsPlaceAndTheFileGetsTheArchive) {
    ScratchDir scratch;
    fs::create_directory(scratch.Path("store"));
    WriteBytes(scratch.Path("store/x.dat"), kOldArchive);
    fs::create_symlink("store/x.dat", scratch.Path("x.dat"));
    WriteBytes(scratch.Path("a.txt"), "alpha");

    const Ended ended = RunJob(scratch.path(), {"ADDFILE=a.txt,a.txt", "PACK=x.dat"});

    EXPECT_EQ(ended.Describe(), "exit 0") << ended.output;
    EXPECT_NE(ended.output.find("OVERWRITE , DELETING !!!!\nDeleted file x.dat!!  \n"),
              std::string::npos)
        << ended.output;
    ASSERT_TRUE(fs::is_symlink(scratch.Path("x.dat")));
    EXPECT_EQ(fs::read_symlink(scratch.Path("x.dat")), "store/x.dat");
    EXPECT_EQ(ParseArchive(ReadBytes(scratch.Path("store/x.dat"))).records,
              (std::vector<StoredRecord>{{"a.txt", "alpha"}}));
    EXPECT_EQ(NamesStartingWith(scratch.Path("store"), "x.dat.tmp"), std::vector<std::string>{});
}

// The archive that takes a name keeps the permission bits of the one it
// replaces, so that an archive made private stays private; a new archive
// gets what the umask leaves of 0666. A compressed archive unpacked keeps
// them too: reading it changes nothing. Run as root, the job also gives
// the archive back to the owner of the one it replaces, who could not read
// it otherwise.
TEST(ArchivePermissions, AReplacedArchiveKeepsItsModeANewOneFollowsTheUmask) {
    struct Case {
        const char* label;
        std::vector<std::string> job;
        std::optional<fs::perms> old_mode;  // none: no archive there before
        uid_t old_owner;                    // of the archive there before
        mode_t umask;
        fs::perms expected;
    };
    const std::vector<std::string> plain = {"ADDFILE=a.txt,a.txt", "PACK=x.dat"};
    const std::vector<std::string> compressed = {"COMPRESS=ON", "ADDFILE=a.txt,a.txt",
                                                 "PACK=x.dat"};
    const std::vector<std::string> unpack = {"COMPRESS=ON", "CHDIR_OUT=out", "UNPACK=x.dat"};
    const auto mode = [](unsigned bits) { return static_cast<fs::perms>(bits); };
    const uid_t root = 0;
    const std::vector<Case> cases = {
        {"a new archive", plain, std::nullopt, root, 027, mode(0640)},
        {"a new compressed archive", compressed, std::nullopt, root, 022, mode(0644)},
        {"a new compressed archive, a strict umask", compressed, std::nullopt, root, 077,
         mode(0600)},
        {"a private archive packed again", plain, mode(0600), root, 022, mode(0600)},
        {"a private compressed archive packed again", compressed, mode(0600), root, 022,
         mode(0600)},
        {"a read-only archive packed again", plain, mode(0444), root, 022, mode(0444)},
        {"a private compressed archive unpacked", unpack, mode(0600), root, 022, mode(0600)},
        {"a user's private archive packed again", plain, mode(0600), kNobody, 022, mode(0600)},
        {"a user's private compressed archive packed again", compressed, mode(0600), kNobody,
         022, mode(0600)},
        {"a user's private compressed archive unpacked", unpack, mode(0600), kNobody, 022,
         mode(0600)},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        ScratchDir scratch;
        WriteBytes(scratch.Path("a.txt"), "alpha");
        if (row.old_mode) {
            ASSERT_EQ(RunJob(scratch.path(), compressed).Describe(), "exit 0");
            fs::permissions(scratch.Path("x.dat"), *row.old_mode);
            ASSERT_EQ(chown(scratch.Path("x.dat").c_str(), row.old_owner, row.old_owner), 0);
        }
        Limits limits;
        limits.umask = row.umask;

        const Ended ended = RunJob(scratch.path(), row.job, limits);

        EXPECT_EQ(ended.Describe(), "exit 0") << ended.output << ended.errors;
        EXPECT_EQ(fs::status(scratch.Path("x.dat")).permissions(), row.expected);
        struct stat info {};
        ASSERT_EQ(stat(scratch.Path("x.dat").c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, row.old_owner);
        EXPECT_EQ(info.st_gid, row.old_owner);
        EXPECT_EQ(ParseArchive(ReadBytes(scratch.Path("x.dat"))).well_formed, row.job == plain)
            << "packed plain, the archive is plain; packed compressed or unpacked, bzip2 data";
    }
}

// As a normal user: whether the old archive can be replaced is the folder's
// to say. When it cannot, the old archive stays and the run fails.
TEST(ArchiveTarget, AFolderTheUserMayNotChangeKeepsTheOldArchive) {
    const auto copy = ProgramForNobody();
    if (!copy.ready()) GTEST_SKIP() << copy.why_not();
    struct Case {
        const char* label;
        fs::perms folder_mode;
        const char* announcement;
        const char* status;
    };
    const std::vector<Case> cases = {
        {"a folder the user may write", fs::perms::all, "Deleted file x.dat!!  \n", "exit 0"},
        {"a read-only folder",
         fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
             fs::perms::others_read | fs::perms::others_exec,
         "Could not delete file x.dat!!  \n", "exit 2"},
        {"a sticky folder, the old archive another user's", fs::perms::all | fs::perms::sticky_bit,
         "Could not delete file x.dat!!  \n", "exit 2"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        ScratchDir scratch;
        fs::permissions(scratch.path(), fs::perms::all);
        fs::create_directory(scratch.Path("work"));
        const std::string work = scratch.Path("work");
        WriteBytes(work + "/a.txt", "alpha");
        WriteBytes(work + "/x.dat", kOldArchive);  // root's
        fs::permissions(work + "/x.dat", fs::perms::all);
        WriteBytes(work + "/job.vkjob", "ADDFILE=a.txt,a.txt\nPACK=x.dat\n");
        fs::permissions(work, row.folder_mode);
        Child child({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                     copy.path(), "job.vkjob"},
                    work);
        const Ended ended = child.Wait();

        EXPECT_EQ(ended.Describe(), row.status) << ended.output << ended.errors;
        EXPECT_NE(ended.output.find("OVERWRITE , DELETING !!!!\n" + std::string(row.announcement)),
                  std::string::npos)
            << ended.output;
        if (std::string(row.status) == "exit 0") {
            EXPECT_EQ(ParseArchive(ReadBytes(work + "/x.dat")).records,
                      (std::vector<StoredRecord>{{"a.txt", "alpha"}}));
        } else {
            EXPECT_EQ(ReadBytes(work + "/x.dat"), kOldArchive);
        }
        EXPECT_EQ(NamesStartingWith(work, "x.dat.tmp"), std::vector<std::string>{});
    }
}

}  // namespace
