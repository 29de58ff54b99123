// The compression step against the world around it: two runs on one archive
// at once, links, the caller's environment, names the compressor would
// rename, a restore job run twice, a folder the user cannot write, a folder
// moved in the middle of a pack, a start folder with a double quote. The
// archive under its name is always whole (the old one, or the new one), and
// nothing is left beside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "archive/job_state.h"
#include "archive/writer.h"
#include "../support/archive_test_support.h"
#include "../support/pack_watcher.h"
#include "reliability_support.h"
#include "report/report.h"

namespace {

using namespace reliability;
using archive_testing::ParseArchive;
using archive_testing::StoredRecord;
using testing_support::PatternBytes;

bool IsBzip2(const std::string& path) { return ReadBytes(path).rfind("BZh", 0) == 0; }

// A tree of `count` files under `directory`/src, and the records an archive of it holds.
std::vector<StoredRecord> MakeTree(const std::string& directory, int count) {
    fs::create_directory(directory + "/src");
    std::vector<StoredRecord> records;
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d", i);
        const std::string data = PatternBytes(2000 + static_cast<std::size_t>(i) * 37);
        WriteBytes(directory + "/src/" + name, data);
        records.push_back({name, data});
    }
    return records;
}

const std::vector<std::string> kCompressedPack = {"COMPRESS=ON", "CHDIR_IN=src", "ADDDIR=src",
                                                  "PACK=x.dat"};

// Unpacks `archive` (a path relative to `directory`) into a fresh folder
// beside it and returns what came out, file by file.
std::map<std::string, std::string> Restored(const std::string& directory, const std::string& archive) {
    const std::string out = directory + "/restored";
    fs::remove_all(out);
    fs::create_directory(out);
    const Ended ended = RunJob(directory, {"COMPRESS=ON", "CHDIR_OUT=restored", "UNPACK=" + archive});
    EXPECT_EQ(ended.Describe(), "exit 0") << ended.output;
    std::map<std::string, std::string> files;
    for (const auto& [name, path] : RegularFilesUnder(out)) files[name] = ReadBytes(path);
    return files;
}

std::map<std::string, std::string> AsFiles(const std::vector<StoredRecord>& records) {
    std::map<std::string, std::string> files;
    for (const StoredRecord& record : records) files[record.name] = record.data;
    return files;
}

// Names in `directory` other than the ones expected there.
std::vector<std::string> StrayNames(const std::string& directory,
                                    const std::set<std::string>& expected) {
    std::vector<std::string> stray;
    for (const auto& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (expected.count(name) == 0) stray.push_back(name);
    }
    return stray;
}

TEST(CompressionStep, TwoPacksToOneNameAtOnceEachLeaveAWholeArchive) {
    ScratchDir scratch;
    const auto records = MakeTree(scratch.path(), 200);
    WriteBytes(scratch.Path("job.vkjob"), "COMPRESS=ON\nCHDIR_IN=src\nADDDIR=src\nPACK=x.dat\n");
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Child first({Program(), "job.vkjob"}, scratch.path());
        Child second({Program(), "job.vkjob"}, scratch.path());
        EXPECT_EQ(first.Wait().Describe(), "exit 0");
        EXPECT_EQ(second.Wait().Describe(), "exit 0");
        ASSERT_TRUE(IsBzip2(scratch.Path("x.dat")));
        EXPECT_EQ(StrayNames(scratch.path(), {"src", "job.vkjob", "x.dat"}),
                  std::vector<std::string>{});
    }
    EXPECT_EQ(Restored(scratch.path(), "x.dat"), AsFiles(records));
}

TEST(CompressionStep, TwoUnpacksOfOneArchiveAtOnceRestoreEverything) {
    ScratchDir scratch;
    const auto records = MakeTree(scratch.path(), 200);
    ASSERT_EQ(RunJob(scratch.path(), kCompressedPack).Describe(), "exit 0");
    const std::string compressed = ReadBytes(scratch.Path("x.dat"));
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        WriteBytes(scratch.Path("x.dat"), compressed);
        for (const char* out : {"one", "two"}) {
            fs::remove_all(scratch.Path(out));
            fs::create_directory(scratch.Path(out));
        }
        // Both name the archive through its folder, from output folders of their own.
        Child first({Program(), "../x.dat"}, scratch.Path("one"));
        Child second({Program(), "../x.dat"}, scratch.Path("two"));
        EXPECT_EQ(first.Wait().Describe(), "exit 0");
        EXPECT_EQ(second.Wait().Describe(), "exit 0");
        for (const char* out : {"one", "two"}) {
            std::map<std::string, std::string> files;
            for (const auto& [name, path] : RegularFilesUnder(scratch.Path(out))) {
                files[name] = ReadBytes(path);
            }
            EXPECT_EQ(files, AsFiles(records)) << out;
        }
        // Reading never changes the archive.
        EXPECT_EQ(ReadBytes(scratch.Path("x.dat")), compressed);
        EXPECT_EQ(StrayNames(scratch.path(), {"src", "job.vkjob", "x.dat", "one", "two"}),
                  std::vector<std::string>{});
    }
}

TEST(CompressionStep, AnArchiveNamedThroughALinkIsReadAndTheLinkStays) {
    ScratchDir scratch;
    const auto records = MakeTree(scratch.path(), 3);
    ASSERT_EQ(RunJob(scratch.path(), kCompressedPack).Describe(), "exit 0");
    fs::create_directory(scratch.Path("store"));
    fs::rename(scratch.Path("x.dat"), scratch.Path("store/x.dat"));
    const std::string compressed = ReadBytes(scratch.Path("store/x.dat"));
    fs::create_directory(scratch.Path("out"));
    fs::create_symlink("../store/x.dat", scratch.Path("out/in.dat"));

    const Ended ended = RunProgram({"in.dat"}, scratch.Path("out"));

    EXPECT_EQ(ended.Describe(), "exit 0") << ended.output;
    EXPECT_EQ(ended.output.find("Renaming"), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(scratch.Path("out/in.dat")));
    EXPECT_EQ(ReadBytes(scratch.Path("store/x.dat")), compressed);
    EXPECT_EQ(ReadBytes(scratch.Path("out/f002")), records[2].data);
    EXPECT_EQ(StrayNames(scratch.Path("out"), {"in.dat", "f000", "f001", "f002"}),
              std::vector<std::string>{});
}

TEST(CompressionStep, TheCompressorsOptionVariablesDoNotReachIt) {
    ScratchDir scratch;
    const auto records = MakeTree(scratch.path(), 5);
    const std::vector<std::pair<const char*, const char*>> variables = {
        {"LBZIP2", "-c"}, {"BZIP2", "--"}, {"BZIP", "-c"}};
    for (const auto& [name, value] : variables) setenv(name, value, 1);
    const Ended packed = RunJob(scratch.path(), kCompressedPack);
    const auto restored = Restored(scratch.path(), "x.dat");
    for (const auto& [name, value] : variables) unsetenv(name);

    EXPECT_EQ(packed.Describe(), "exit 0") << packed.output;
    EXPECT_EQ(restored, AsFiles(records));
}

TEST(CompressionStep, NamesThatBzip2WouldRenameAreUnpackedAndNothingElseIsTouched) {
    struct Case {
        const char* archive;
        const char* neighbour;  // the name bzip2 itself would decompress into
    };
    const std::vector<Case> cases = {{"backup.bz2", "backup"}, {"x.tbz", "x.tar"},
                                     {"x.tbz2", "x.tar"},      {"x.tar.bz2", "x.tar"},
                                     {"x.bz", "x"}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.archive);
        ScratchDir scratch;
        const auto records = MakeTree(scratch.path(), 3);
        // Packed under that name with compression on: a bzip2 file, complete.
        const Ended packed = RunJob(scratch.path(), {"COMPRESS=ON", "CHDIR_IN=src", "ADDDIR=src",
                                                     std::string("PACK=") + row.archive});
        EXPECT_EQ(packed.Describe(), "exit 0") << packed.output;
        ASSERT_TRUE(IsBzip2(scratch.Path(row.archive)));
        const std::string compressed = ReadBytes(scratch.Path(row.archive));
        fs::create_directory(scratch.Path("out"));
        fs::rename(scratch.Path(row.archive), scratch.Path("out/") + row.archive);
        WriteBytes(scratch.Path("out/") + row.neighbour, "a file of the user's");

        const Ended ended = RunProgram({row.archive}, scratch.Path("out"));

        EXPECT_EQ(ended.Describe(), "exit 0") << ended.output;
        EXPECT_EQ(ReadBytes(scratch.Path("out/") + row.neighbour), "a file of the user's");
        EXPECT_EQ(ReadBytes(scratch.Path("out/f001")), records[1].data);
        EXPECT_EQ(ReadBytes(scratch.Path("out/") + row.archive), compressed);
    }
}

// A restore job reads the archive as it is, whatever COMPRESS says: run
// twice, or with compression off, it gives the same files and the same lines,
// and the archive stays as it was.
TEST(CompressionStep, ARestoreJobRunsAgainOnTheArchiveAsItWas) {
    ScratchDir scratch;
    const auto records = MakeTree(scratch.path(), 3);
    ASSERT_EQ(RunJob(scratch.path(), kCompressedPack).Describe(), "exit 0");
    const std::string compressed = ReadBytes(scratch.Path("x.dat"));
    fs::create_directory(scratch.Path("out"));

    const Ended first = RunJob(scratch.path(), {"COMPRESS=ON", "CHDIR_OUT=out", "UNPACK=x.dat"});
    const Ended second = RunJob(scratch.path(), {"COMPRESS=ON", "CHDIR_OUT=out", "UNPACK=x.dat"});
    const Ended off = RunJob(scratch.path(), {"COMPRESS=OFF", "CHDIR_OUT=out", "UNPACK=x.dat"});

    for (const Ended* ended : {&first, &second, &off}) {
        EXPECT_EQ(ended->Describe(), "exit 0") << ended->output << ended->errors;
        EXPECT_EQ(ended->output, first.output);
        EXPECT_EQ(ended->output.find("Renaming"), std::string::npos);
        EXPECT_NE(ended->output.find("UnCompressing x.dat...\n"), std::string::npos)
            << ended->output;
    }
    EXPECT_EQ(ReadBytes(scratch.Path("x.dat")), compressed);
    EXPECT_EQ(ReadBytes(scratch.Path("out/f002")), records[2].data);
}

TEST(CompressionStep, AnArchiveInAFolderTheUserCannotWriteIsUnpackedAndLeftAsItIs) {
    const auto copy = ProgramForNobody();
    if (!copy.ready()) GTEST_SKIP() << copy.why_not();
    ScratchDir scratch;
    fs::permissions(scratch.path(), fs::perms::all);
    const auto records = MakeTree(scratch.path(), 3);
    ASSERT_EQ(RunJob(scratch.path(), kCompressedPack).Describe(), "exit 0");
    fs::create_directory(scratch.Path("media"));
    fs::rename(scratch.Path("x.dat"), scratch.Path("media/x.dat"));
    fs::permissions(scratch.Path("media/x.dat"), fs::perms::owner_all | fs::perms::others_read);
    fs::permissions(scratch.Path("media"), fs::perms::owner_all | fs::perms::others_read |
                                               fs::perms::others_exec);
    const std::string compressed = ReadBytes(scratch.Path("media/x.dat"));
    fs::create_directory(scratch.Path("out"));
    fs::permissions(scratch.Path("out"), fs::perms::all);

    Limits as_nobody;
    as_nobody.user = kNobody;
    const Ended ended =
        RunProgram({scratch.Path("media/x.dat")}, scratch.Path("out"), as_nobody, copy.path());

    EXPECT_EQ(ended.Describe(), "exit 0") << ended.output << ended.errors;
    EXPECT_EQ(ReadBytes(scratch.Path("media/x.dat")), compressed);
    EXPECT_EQ(StrayNames(scratch.Path("media"), {"x.dat"}), std::vector<std::string>{});
    EXPECT_EQ(ReadBytes(scratch.Path("out/f000")), records[0].data);
}

// Double quotes, which no command line can carry, in the start folder and
// in the archive's name: the tool is handed descriptors, never a command line.
TEST(CompressionStep, DoubleQuotesInTheStartFolderAndTheArchiveNameDoNotMatter) {
    ScratchDir scratch;
    const std::string start = scratch.Path("tools \"v2\"");
    fs::create_directory(start);
    const std::string program = CopyProgramTo(start);
    fs::copy_file(BuildDir() + "/" + kToolName, start + "/" + kToolName);
    const auto records = MakeTree(scratch.path(), 3);

    const Ended ended = RunJob(scratch.path(), kCompressedPack, {}, program);

    EXPECT_EQ(ended.Describe(), "exit 0") << ended.output << ended.errors;
    EXPECT_TRUE(IsBzip2(scratch.Path("x.dat")));
    EXPECT_EQ(Restored(scratch.path(), "x.dat"), AsFiles(records));

    const std::string quoted = "say \"hi\".dat";
    fs::rename(scratch.Path("x.dat"), scratch.Path(quoted));
    const std::string compressed = ReadBytes(scratch.Path(quoted));
    fs::create_directory(scratch.Path("out"));
    const Ended unpacked = RunProgram({"../" + quoted}, scratch.Path("out"), {}, program);
    EXPECT_EQ(unpacked.Describe(), "exit 0") << unpacked.output << unpacked.errors;
    EXPECT_EQ(ReadBytes(scratch.Path("out/f002")), records[2].data);
    EXPECT_EQ(ReadBytes(scratch.Path(quoted)), compressed);
}

// In process, through the writer's seam: the folder of the archive is moved
// while the archive is being written. The archive is finished in the folder
// where it now is, and no temporary file is left anywhere.
TEST(CompressionStep, AFolderMovedDuringThePackGetsTheArchiveAndNoTemporaryFile) {
    ScratchDir scratch;
    fs::create_directory(scratch.Path("src"));
    WriteBytes(scratch.Path("src/a.txt"), "alpha");
    WriteBytes(scratch.Path("src/b.txt"), "beta");
    fs::create_directory(scratch.Path("backups"));
    ResetJobState();
    ResetOutcome();
    DIR_OUT = testing_support::ProgramForm(scratch.Path("backups")) + "\\";
    system_add_file(scratch.Path("src/a.txt"), "a.txt", 5);
    system_add_file(scratch.Path("src/b.txt"), "b.txt", 4);
    bool moved = false;
    testing_support::PackWatcher watcher;
    watcher.before_copying = [&](const std::string&) {
        if (!moved) fs::rename(scratch.Path("backups"), scratch.Path("moved"));
        moved = true;
    };

    const std::string printed = testing_support::CaptureStdout(
        [&] { EXPECT_TRUE(testing_support::PackWatched("x.dat", watcher)); });

    EXPECT_EQ(ParseArchive(ReadBytes(scratch.Path("moved/x.dat"))).records,
              (std::vector<StoredRecord>{{"a.txt", "alpha"}, {"b.txt", "beta"}}))
        << printed;
    EXPECT_EQ(StrayNames(scratch.Path("moved"), {"x.dat"}), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(scratch.Path("backups")));
    ResetJobState();
    ResetOutcome();
}

}  // namespace

namespace {

// ---- Reading a compressed archive -------------------------------------------------------------

// Every way of reading a compressed archive leaves it byte for byte as it
// was, and puts nothing beside it.
TEST(CompressedReads, NoReadChangesTheArchive) {
    ScratchDir scratch;
    const auto records = MakeTree(scratch.path(), 4);
    ASSERT_EQ(RunJob(scratch.path(), kCompressedPack).Describe(), "exit 0");
    fs::remove(scratch.Path("job.vkjob"));
    const std::string compressed = ReadBytes(scratch.Path("x.dat"));
    struct Case {
        const char* label;
        std::vector<std::string> arguments;  // run in the scratch folder
        std::vector<std::string> job;        // instead, when not empty
        bool unpacks;
    };
    const std::vector<Case> cases = {
        {"named on the command line", {"../x.dat"}, {}, true},
        {"with -C", {"-C", "out", "x.dat"}, {}, true},
        {"UNPACK with COMPRESS=ON", {}, {"COMPRESS=ON", "CHDIR_OUT=out", "UNPACK=x.dat"}, true},
        {"UNPACK with COMPRESS=OFF", {}, {"COMPRESS=OFF", "CHDIR_OUT=out", "UNPACK=x.dat"}, true},
        {"--list", {"--list", "x.dat"}, {}, false},
        {"--test", {"--test", "x.dat"}, {}, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        fs::remove_all(scratch.Path("out"));
        fs::create_directory(scratch.Path("out"));
        const bool from_out = !row.arguments.empty() && row.arguments.front() == "../x.dat";
        const Ended ended =
            row.job.empty()
                ? RunProgram(row.arguments, from_out ? scratch.Path("out") : scratch.path())
                : RunJob(scratch.path(), row.job);
        fs::remove(scratch.Path("job.vkjob"));

        EXPECT_EQ(ended.Describe(), "exit 0") << ended.output << ended.errors;
        EXPECT_EQ(ReadBytes(scratch.Path("x.dat")), compressed);
        EXPECT_EQ(StrayNames(scratch.path(), {"src", "x.dat", "out"}), std::vector<std::string>{});
        std::map<std::string, std::string> files;
        for (const auto& [name, path] : RegularFilesUnder(scratch.Path("out"))) {
            files[name] = ReadBytes(path);
        }
        const std::map<std::string, std::string> expected =
            row.unpacks ? AsFiles(records) : std::map<std::string, std::string>();
        EXPECT_EQ(files, expected);
    }
}

// bzip2 data that holds no archive of ours (a tar file) is refused, and
// stays as it was.
TEST(CompressedReads, ABzip2FileOfAnotherKindIsRefusedAndLeftAsItIs) {
    ScratchDir scratch;
    MakeTree(scratch.path(), 2);
    ASSERT_EQ(std::system(("tar -C '" + scratch.path() + "' -cjf '" + scratch.Path("etc.tar.bz2") +
                           "' src")
                              .c_str()),
              0);
    const std::string before = ReadBytes(scratch.Path("etc.tar.bz2"));
    fs::create_directory(scratch.Path("out"));

    const Ended ended = RunProgram({"../etc.tar.bz2"}, scratch.Path("out"));

    EXPECT_EQ(ended.Describe(), "exit 2");
    EXPECT_NE(ended.output.find("\n Error : Not An Archive ..\\etc.tar.bz2! \n"), std::string::npos)
        << ended.output;
    EXPECT_EQ(ended.output.find("Renaming"), std::string::npos) << ended.output;
    EXPECT_EQ(ReadBytes(scratch.Path("etc.tar.bz2")), before);
    EXPECT_TRUE(fs::is_empty(scratch.Path("out")));
    EXPECT_EQ(StrayNames(scratch.path(), {"src", "etc.tar.bz2", "out"}), std::vector<std::string>{});
}

// A compressed archive cut short or damaged restores the records the tool
// delivers before the damage, each byte for byte except the files named as
// partial or possibly damaged (the tool checks a block only after it has
// delivered it); the tool's failure is said after them.
TEST(CompressedReads, ADamagedArchiveRestoresWhatPrecedesTheDamage) {
    ScratchDir scratch;
    fs::create_directory(scratch.Path("src"));
    std::vector<StoredRecord> records;
    for (int i = 0; i < 200; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "r%03d", i);
        // Random letters: the archive spans some twenty bzip2 blocks, of
        // which a cut leaves many whole (the tool may drop the last few it
        // decompressed before it found the cut).
        std::string data(100000, '\0');
        std::uint32_t state = 2463534242u + static_cast<std::uint32_t>(i);
        for (char& byte : data) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            byte = static_cast<char>('a' + state % 4);
        }
        WriteBytes(scratch.Path("src/") + name, data);
        records.push_back({name, data});
    }
    ASSERT_EQ(RunJob(scratch.path(), kCompressedPack).Describe(), "exit 0");
    const std::string compressed = ReadBytes(scratch.Path("x.dat"));
    // The records in the archive's order, which is the listing's.
    ASSERT_EQ(std::system(("bzip2 -dc '" + scratch.Path("x.dat") + "' > '" +
                           scratch.Path("plain.dat") + "'")
                              .c_str()),
              0);
    records = ParseArchive(ReadBytes(scratch.Path("plain.dat"))).records;
    ASSERT_EQ(records.size(), 200u);
    struct Damage {
        std::string label;
        std::string bytes;
        bool cut;
    };
    const auto flipped = [&](std::size_t at) {
        std::string bytes = compressed;
        for (std::size_t k = 0; k < 40; ++k) bytes[at + k * 7] ^= 0x55;
        return bytes;
    };
    const std::vector<Damage> damages = {
        {"cut at a half", compressed.substr(0, compressed.size() / 2), true},
        {"cut at three quarters", compressed.substr(0, compressed.size() * 3 / 4), true},
        {"40 bytes flipped at a half", flipped(compressed.size() / 2), false},
        {"40 bytes flipped at a quarter", flipped(compressed.size() / 4), false},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.label);
        fs::remove_all(scratch.Path("out"));
        fs::create_directory(scratch.Path("out"));
        WriteBytes(scratch.Path("bad.dat"), damage.bytes);

        const Ended ended = RunProgram({"../bad.dat"}, scratch.Path("out"));

        EXPECT_EQ(ended.Describe(), "exit 2");
        if (damage.cut) {
            EXPECT_NE(ended.output.find("\n Error : Compression Tool Failed On ..\\bad.dat! \n"),
                      std::string::npos)
                << ended.output;
        }
        // What came back is a prefix of the records: each file byte for
        // byte, or named as partial or possibly damaged.
        std::size_t whole = 0;
        std::size_t present = 0;
        for (const StoredRecord& record : records) {
            if (!fs::exists(scratch.Path("out/") + record.name)) break;
            ++present;
            if (ReadBytes(scratch.Path("out/") + record.name) == record.data) ++whole;
            const bool is_named =
                ended.output.find("\n Error : Partial File " + record.name + "! \n") !=
                    std::string::npos ||
                ended.output.find("\n Error : Possibly Damaged " + record.name + "! \n") !=
                    std::string::npos;
            if (!is_named) {
                EXPECT_EQ(ReadBytes(scratch.Path("out/") + record.name), record.data)
                    << record.name << " is wrong and not named";
            }
        }
        if (damage.cut) {
            EXPECT_GT(whole, 0u) << "nothing before the cut came back";
        }
        EXPECT_LT(whole, records.size());
        EXPECT_EQ(RegularFilesUnder(scratch.Path("out")).size(), present)
            << "a file after the first missing one came back";
    }
}

}  // namespace

namespace {

// ---- The progress line -----------------------------------------------------------------------

// What a command prints on a pseudo-terminal (standard output and standard
// error together), run by `script` in `directory`.
std::string OnATerminal(const std::string& directory, const std::string& command) {
    const std::string transcript = directory + "/transcript";
    const std::string run = "cd '" + directory + "' && script -qec \"" + command + "\" /dev/null > '" +
                            transcript + "'";
    EXPECT_EQ(std::system(run.c_str()), 0) << run;
    return ReadBytes(transcript);
}

// While the tool works, a terminal shows one line on standard error,
// rewritten in place and erased before the next line; never when standard
// error is not a terminal, and never while the job's own dots go to the
// same terminal.
TEST(ProgressLine, ShownOnlyOnATerminalAndErasedWhenDone) {
    ScratchDir scratch;
    fs::create_directory(scratch.Path("src"));
    WriteBytes(scratch.Path("src/big"), PatternBytes(8u << 20));
    WriteBytes(scratch.Path("job.vkjob"), "COMPRESS=ON\nADDDIR=src\nPACK=x.dat\n");
    const std::string erase = "\r\x1b[K";

    const std::string packed = OnATerminal(scratch.path(), "'" + Program() + "' job.vkjob");
    const std::size_t shown = packed.find(erase + "varkel: compressing x.dat: ");
    EXPECT_NE(shown, std::string::npos) << packed;
    EXPECT_NE(packed.find(erase + "Renaming x.dat.bz2", shown), std::string::npos) << packed;

    const Ended quiet = RunProgram({"job.vkjob"}, scratch.path());
    EXPECT_EQ(quiet.Describe(), "exit 0");
    EXPECT_EQ(quiet.errors, "") << "no progress line where standard error is no terminal";

    fs::create_directory(scratch.Path("out"));
    const std::string apart =
        OnATerminal(scratch.path(), "'" + Program() + "' -C out x.dat > unpacked.txt");
    EXPECT_NE(apart.find(erase + "varkel: decompressing "), std::string::npos) << apart;
    EXPECT_TRUE(apart.ends_with(erase)) << apart;
    const std::string together = OnATerminal(scratch.path(), "'" + Program() + "' -C out x.dat");
    EXPECT_EQ(together.find("decompressing"), std::string::npos) << together;
}

// Long work of the program's own shows its line too, once it has taken about
// a second: here an archive that stalls in its pipe, unpacked and tested.
// Names said with -v come on lines of their own, the progress line erased
// first, and the line is gone at the end.
TEST(ProgressLine, LongUnpacksAndTestsShowTheirsAfterASecond) {
    ScratchDir scratch;
    fs::create_directory(scratch.Path("src"));
    for (int i = 0; i < 200; ++i) {
        WriteBytes(scratch.Path("src/f" + std::to_string(i)), PatternBytes(1000));
    }
    ASSERT_EQ(RunProgram({"-c", "a.vka", "src"}, scratch.path()).Describe(), "exit 0");
    const std::string erase = "\r\x1b[K";
    const std::string stalled = "(head -c 100000 a.vka; sleep 1.5; tail -c +100001 a.vka) | ";
    struct Row {
        const char* what;
        std::string command;
        std::string line;
    };
    const Row rows[] = {
        {"unpack", "'" + Program() + "' -v -C out - > unpacked.txt", "varkel: unpacking -: "},
        {"test", "'" + Program() + "' --test - > tested.txt", "varkel: checking -: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string shown = OnATerminal(scratch.path(), stalled + row.command);
        const std::size_t at = shown.find(erase + row.line);
        EXPECT_NE(at, std::string::npos) << shown;
        // Every showing is erased before anything else is written, the
        // last one included.
        for (std::size_t from = at; from != std::string::npos;
             from = shown.find(erase + "varkel: ", from + 1)) {
            const std::size_t next = shown.find('\r', from + erase.size());
            ASSERT_NE(next, std::string::npos) << shown.substr(from);
            EXPECT_EQ(shown.compare(next, erase.size(), erase), 0) << shown.substr(from, 200);
        }
    }
    const Ended quick = RunProgram({"--test", "a.vka"}, scratch.path());
    EXPECT_EQ(quick.errors, "") << "no line where standard error is no terminal";
}

}  // namespace
