// Hostile and damaged archives given to the real program: a valid archive
// cut at every byte offset, thousands of random byte flips, stored names
// that try to climb out of the output directory, and links planted in the
// output directory that lead out of it, and archives broken each way read by
// unpacking, --list and --test alike. The program never crashes or hangs,
// never writes outside the output directory, and exits non-zero whenever a
// record is cut or damaged.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "../support/archive_test_support.h"
#include "reliability_support.h"

namespace {

using namespace reliability;
using archive_testing::ArchiveHeader;
using archive_testing::Record;
using archive_testing::WithAttributes;
using testing_support::PatternBytes;
using testing_support::ProgramForm;

// A scratch tree for unpacking archives named on the command line:
//   root/sentinel, root/a/sentinel, root/a/b/sentinel  (must stay as they are)
//   root/a/b/out                                        (the output directory)
// The program runs in out/ with the archive's absolute path, so out/ is
// where it unpacks (no output directory is set on this course).
class Arena {
public:
    Arena() {
        fs::create_directories(scratch.Path("a/b/out"));
        for (const char* directory : {"", "a/", "a/b/"}) {
            WriteBytes(scratch.Path(std::string(directory) + "sentinel"), "sentinel");
        }
        before_ = Snapshots();
    }
    std::string Out() const { return scratch.Path("a/b/out"); }
    std::string ArchivePath() const { return scratch.Path("a/b/archive.vk"); }

    // Unpacks these bytes into a fresh out/ with the real program.
    Ended Unpack(const std::string& bytes) {
        fs::remove_all(Out());
        fs::create_directory(Out());
        WriteBytes(ArchivePath(), bytes);
        return RunProgram({ArchivePath()}, Out());
    }
    // True when nothing beside out/, up to the scratch root, changed.
    bool OutsideUntouched() const { return Snapshots() == before_; }
    std::string OutsideState() const {
        std::string text;
        const auto now = Snapshots();
        for (std::size_t i = 0; i < now.size(); ++i) {
            for (const auto& [name, what] : now[i]) {
                const auto was = before_[i].find(name);
                if (was == before_[i].end()) {
                    text += "new " + name + "; ";
                } else if (was->second != what) {
                    text += "changed " + name + " (" + was->second + " -> " + what + "); ";
                }
            }
            for (const auto& [name, what] : before_[i]) {
                if (now[i].count(name) == 0) text += "gone " + name + "; ";
            }
        }
        return text;
    }

    ScratchDir scratch;

private:
    // Every level, but for out/ itself (whose size as a directory changes),
    // the archive being read, and the tree the sample archive is packed from.
    std::vector<std::map<std::string, std::string>> Snapshots() const {
        std::vector<std::map<std::string, std::string>> levels;
        for (const char* directory : {"", "a", "a/b"}) {
            auto level = Snapshot(scratch.Path(directory));
            level.erase("out");
            level.erase("archive.vk");
            level.erase("made");  // where the sample archive is packed
            levels.push_back(level);
        }
        return levels;
    }
    std::vector<std::map<std::string, std::string>> before_;
};

// A small archive made by the real program from a tree with sub-directories,
// an empty file and a file larger than nothing.
std::string PackedSample(const std::string& directory) {
    fs::create_directories(directory + "/src/dir/deeper");
    WriteBytes(directory + "/src/a.txt", "alpha");
    WriteBytes(directory + "/src/dir/b.bin", PatternBytes(70));
    WriteBytes(directory + "/src/empty", "");
    WriteBytes(directory + "/src/dir/deeper/c.txt", "0123456789");
    const Ended packed = RunJob(directory, {"CHDIR_IN=src", "ADDDIR=src", "PACK=sample.vk"});
    EXPECT_EQ(packed.exit_code, 0) << packed.output;
    return ReadBytes(directory + "/sample.vk");
}

std::string HostForm(std::string name) {
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    return name;
}

// ---- Truncation at every byte offset -----------------------------------------------------

TEST(Truncation, EveryOffsetOfAValidArchive) {
    Arena arena;
    const std::string sample = PackedSample(arena.scratch.Path("made"));
    const archive_layout::ParsedArchive parsed = archive_layout::ParseArchive(sample);
    const std::vector<archive_layout::RecordSpan>& spans = parsed.spans;
    ASSERT_EQ(spans.size(), 4u);
    ASSERT_EQ(spans.back().end, sample.size());
    for (std::size_t length = 0; length <= sample.size(); ++length) {
        SCOPED_TRACE("cut after " + std::to_string(length) + " of " + std::to_string(sample.size()) +
                     " bytes");
        const Ended ended = arena.Unpack(sample.substr(0, length));
        bool at_boundary = length == 12;
        for (const auto& span : spans) at_boundary = at_boundary || span.end == length;
        EXPECT_EQ(ended.Describe(), at_boundary ? "exit 0" : "exit 2") << ended.output;
        if (length < 12) {
            EXPECT_NE(ended.output.find("Not An Archive"), std::string::npos) << ended.output;
        } else if (!at_boundary) {
            EXPECT_NE(ended.output.find("Truncated Archive"), std::string::npos) << ended.output;
        }
        // Every record that lies wholly before the cut comes out whole.
        for (std::size_t i = 0; i < spans.size() && spans[i].end <= length; ++i) {
            const archive_layout::StoredRecord& record = parsed.records[i];
            EXPECT_EQ(ReadBytes(arena.Out() + "/" + HostForm(record.name)), record.data) << record.name;
        }
        ASSERT_TRUE(arena.OutsideUntouched()) << arena.OutsideState();
    }
    // The same archive compressed, cut at a spread of offsets: the tool
    // fails, the program says so, and nothing is unpacked from half an archive.
    WriteBytes(arena.scratch.Path("made/job.vkjob"), "COMPRESS=ON\nCHDIR_IN=src\nADDDIR=src\nPACK=sample.bz\n");
    ASSERT_EQ(RunProgram({"job.vkjob"}, arena.scratch.Path("made")).exit_code, 0);
    const std::string compressed = ReadBytes(arena.scratch.Path("made/sample.bz"));
    ASSERT_EQ(compressed.substr(0, 2), "BZ");
    int compressed_cuts = 0;
    for (std::size_t length = 2; length < compressed.size(); length += compressed.size() / 8) {
        SCOPED_TRACE("compressed archive cut after " + std::to_string(length) + " bytes");
        const Ended ended = arena.Unpack(compressed.substr(0, length));
        ++compressed_cuts;
        EXPECT_EQ(ended.Describe(), "exit 2") << ended.output;
        EXPECT_NE(ended.output.find("Compression Tool Failed"), std::string::npos) << ended.output;
        EXPECT_TRUE(fs::is_empty(arena.Out()));
        ASSERT_TRUE(arena.OutsideUntouched()) << arena.OutsideState();
    }
    Figure("truncation", std::to_string(sample.size() + 1) + " cuts of a " +
                             std::to_string(sample.size()) + "-byte, 4-record archive (every offset) and " +
                             std::to_string(compressed_cuts) + " cuts of its compressed form");
}

// ---- One error line for a broken archive, whoever reads it -------------------------------

// Unpacking and --list report where an archive breaks, each in its form's
// words, with exit status 2; --test tells each problem on standard error,
// and fails the run too.
TEST(BrokenArchives, UnpackingAndListingSayTheSameErrorLine) {
    struct Row {
        const char* name;
        std::string bytes;
        std::string line;          // the error line an unpack prints
        std::string listed;        // what --list says of it on standard error
        std::string test_problem;  // what --test says of it
    };
    const std::string whole = ArchiveHeader(1) + Record("a.txt", "hello");
    const Row rows[] = {
        {"no archive signature", "hello, world", "\n Error : Not An Archive x.dat! \n",
         "varkel: x.dat: not an archive\n", "varkel: x.dat: byte 0: no archive signature\n"},
        {"cut inside a record header", ArchiveHeader(1) + std::string("\5\0", 2),
         "\n Error : Truncated Archive x.dat! \n", "varkel: x.dat: truncated archive\n",
         "varkel: x.dat: byte 12: the archive ends inside a record header\n"},
        {"cut inside a file's data", whole.substr(0, whole.size() - 2),
         "\n Error : Truncated Archive x.dat! \n", "varkel: x.dat: truncated archive\n",
         "varkel: x.dat: byte "},
        {"a record of a negative size",
         ArchiveHeader(1) + archive_testing::EntryHeader(-1, 1) + "a",
         "\n Error : Damaged Archive x.dat at byte 12! \n", "varkel: x.dat at byte 12: damaged archive\n",
         "varkel: x.dat: byte 12: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir scratch;
        WriteBytes(scratch.Path("x.dat"), row.bytes);
        const Ended unpacked = RunProgram({"x.dat"}, scratch.path());
        const Ended listed = RunProgram({"--list", "x.dat"}, scratch.path());
        const Ended tested = RunProgram({"--test", "x.dat"}, scratch.path());
        EXPECT_EQ(unpacked.Describe(), "exit 2");
        EXPECT_EQ(listed.Describe(), "exit 2");
        EXPECT_EQ(tested.Describe(), "exit 2");
        EXPECT_NE(unpacked.output.find(row.line), std::string::npos) << unpacked.output;
        EXPECT_NE(listed.errors.find(row.listed), std::string::npos) << listed.errors;
        EXPECT_EQ(tested.output, "");
        EXPECT_NE(tested.errors.find(row.test_problem), std::string::npos) << tested.errors;
    }
}

// ---- Random byte flips ---------------------------------------------------------------------

TEST(ByteFlips, ThousandsOfDamagedArchives) {
    Arena arena;
    const std::string sample = PackedSample(arena.scratch.Path("made"));
    const int rounds = kSanitized ? 300 : 3000;
    std::mt19937 generator(20240611);
    int broken = 0;
    int sound = 0;
    int failed_exits = 0;
    for (int round = 0; round < rounds; ++round) {
        std::string damaged = sample;
        const int flips = 1 + static_cast<int>(generator() % 3);
        std::string where;
        for (int i = 0; i < flips; ++i) {
            // Half of the flips hit the headers, where they do the most harm.
            const std::size_t position = generator() % 2 == 0 ? generator() % 40
                                                                : generator() % damaged.size();
            const auto mask = static_cast<char>(1 + generator() % 255);
            damaged[position] = static_cast<char>(damaged[position] ^ mask);
            where += " " + std::to_string(position);
        }
        SCOPED_TRACE("round " + std::to_string(round) + ", bytes flipped at" + where);
        const Ended ended = arena.Unpack(damaged);
        ASSERT_TRUE(ended.exited) << ended.Describe() << "\n" << ended.errors;
        ASSERT_TRUE(ended.exit_code == 0 || ended.exit_code == 2) << ended.Describe();
        const Verdict verdict = Judge(damaged);
        if (verdict == Verdict::Broken || verdict == Verdict::NotAnArchive) {
            ++broken;
            ASSERT_EQ(ended.exit_code, 2) << "a cut or damaged record went unreported\n" << ended.output;
        } else {
            ++sound;
        }
        if (ended.exit_code != 0) ++failed_exits;
        ASSERT_TRUE(arena.OutsideUntouched()) << arena.OutsideState();
    }
    Figure("byte flips", std::to_string(rounds) + " archives with 1 to 3 random bytes flipped (seed 20240611): " +
                             std::to_string(broken) + " cut or damaged (all exited 2), " +
                             std::to_string(sound) + " still well-formed; " +
                             std::to_string(failed_exits) + " non-zero exits in all; no crash, hang or write outside");
}

// ---- Hostile stored names --------------------------------------------------------------------

TEST(HostileNames, NothingOutsideTheOutputDirectoryIsTouched) {
    Arena arena;
    const std::string absolute = arena.scratch.Path("a/b/sentinel");
    // Each name with the exit status it gives: 2 where the record is
    // skipped (a ".." component, or nothing left of the name), 0 where what
    // is left of it is restored beneath the output directory.
    struct Row {
        std::string name;
        int exit_code;
    };
    std::vector<Row> rows = {
        {"..\\sentinel", 2}, {"../sentinel", 2}, {"..\\..\\sentinel", 2}, {"../../../sentinel", 2},
        {"sub\\..\\..\\sentinel", 2}, {"sub/..\\../sentinel", 2}, {"a\\b\\..\\..\\..\\sentinel", 2},
        {"..", 2}, {"..\\", 2}, {"sub\\..", 2}, {"sub/..", 2}, {"sub\\..\\", 2},
        {"\\sentinel", 0}, {"/sentinel", 0}, {"\\\\sentinel", 0}, {absolute, 0},
        {ProgramForm(absolute), 0},
        {"/../sentinel", 2}, {"\\..\\sentinel", 2},
        {"C:\\sentinel", 0}, {"c:/sentinel", 0}, {"C:sentinel", 0}, {"C:..\\sentinel", 0},
        {"C:\\..\\sentinel", 2},
        {"\\\\server\\share\\sentinel", 0}, {"//server/share/../../sentinel", 2},
        {"", 2}, {"\\", 2}, {"/", 2}, {".", 2}, {".\\", 2}, {".\\..\\sentinel", 2},
        {"...", 0}, {"...\\sentinel", 0},
        {"sentinel", 0}, {"dir\\sentinel", 0},
    };
    // Names extended by an exact form, which alone decides what is created:
    // '/' is its only separator, and "..\\sentinel" one name.
    const std::vector<std::tuple<std::string, std::string, int>> extended = {
        {"..\\sentinel", "../sentinel", 2},
        {"..\\sentinel", "..\\sentinel", 0},
        {"sentinel", "../sentinel", 2},
        {"a\\b\\..\\..\\..\\sentinel", "a\\b/../../../sentinel", 2},
        {"\\..\\sentinel", "/../sentinel", 2},
        {ProgramForm(absolute), absolute, 0},
        {"C:\\..\\sentinel", "C:/../sentinel", 2},
        {"x\\..\\sentinel", "x/..\\sentinel", 0},
        {"C:\\sentinel", "C:/sentinel", 0},
    };
    for (const auto& [program, exact, exit_code] : extended) {
        rows.push_back({program + std::string(1, '\0') + exact, exit_code});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE("stored name `" + row.name + "`");
        const Ended ended =
            arena.Unpack(ArchiveHeader(2) + Record(row.name, "evil") + Record("after.txt", "fine"));
        ASSERT_TRUE(ended.exited) << ended.Describe();
        EXPECT_EQ(ended.exit_code, row.exit_code) << ended.output;
        EXPECT_EQ(ReadBytes(arena.Out() + "/after.txt"), "fine") << ended.output;
        EXPECT_TRUE(arena.OutsideUntouched()) << arena.OutsideState() << "\n" << ended.output;
    }
    Figure("hostile names", std::to_string(rows.size()) +
                                " stored names ('..' at start, middle and end, both separators, "
                                "absolute, drive letters, UNC, empty) with sentinels on three levels above the output");
}

// ---- Links planted in the output directory ----------------------------------------------------

TEST(PlantedLinks, TheReaderNeverWritesThroughALink) {
    struct Case {
        const char* label;
        std::function<void(const std::string& out, const std::string& outside)> plant;
        std::string stored_name;
        bool written;  // the record is written inside the output directory
    };
    const std::vector<Case> cases = {
        {"a link to a file outside, named like the record",
         [](const std::string& out, const std::string& outside) {
             fs::create_symlink(outside + "/target", out + "/evil");
         },
         "evil", true},
        {"a link to a directory outside, named like the record",
         [](const std::string& out, const std::string& outside) {
             fs::create_directory_symlink(outside, out + "/evil");
         },
         "evil", true},
        {"a broken link pointing outside, named like the record",
         [](const std::string& out, const std::string& outside) {
             fs::create_symlink(outside + "/would-be-created", out + "/evil");
         },
         "evil", true},
        {"a hard link to a file outside, named like the record",
         [](const std::string& out, const std::string& outside) {
             fs::create_hard_link(outside + "/target", out + "/evil");
         },
         "evil", true},
        {"a directory part that is a link to outside",
         [](const std::string& out, const std::string& outside) {
             fs::create_directory_symlink(outside, out + "/sub");
         },
         "sub\\target", false},
        {"a deeper directory part that is a link to outside",
         [](const std::string& out, const std::string& outside) {
             fs::create_directories(out + "/real");
             fs::create_directory_symlink(outside, out + "/real/sub");
         },
         "real/sub\\new\\f.txt", false},
        {"a directory part that is a broken link",
         [](const std::string& out, const std::string& outside) {
             fs::create_directory_symlink(outside + "/missing", out + "/sub");
         },
         "sub\\f.txt", false},
        {"a relative link that climbs out",
         [](const std::string& out, const std::string&) {
             fs::create_directory_symlink("../..", out + "/up");
         },
         "up\\sentinel", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        ScratchDir scratch;
        const std::string outside = scratch.Path("outside");
        const std::string out = scratch.Path("work/out");
        fs::create_directories(outside);
        fs::create_directories(out);
        WriteBytes(outside + "/target", "outside, untouched");
        WriteBytes(scratch.Path("sentinel"), "sentinel");
        // Taken before the planting: a hard link raises the target's link
        // count until the reader replaces it.
        const auto outside_before = Snapshot(outside);
        row.plant(out, outside);
        const auto root_before = Snapshot(scratch.path());
        WriteBytes(scratch.Path("work/x.vk"),
                   ArchiveHeader(2) + Record(row.stored_name, "evil") + Record("after.txt", "fine"));

        const Ended ended = RunJob(scratch.Path("work"), {"CHDIR_OUT=out", "UNPACK=x.vk"});

        EXPECT_EQ(Snapshot(outside), outside_before) << ended.output;
        EXPECT_EQ(ReadBytes(outside + "/target"), "outside, untouched");
        EXPECT_EQ(Snapshot(scratch.path()), root_before);
        EXPECT_EQ(ReadBytes(out + "/after.txt"), "fine");
        if (row.written) {
            EXPECT_EQ(ended.Describe(), "exit 0") << ended.output;
            struct stat info {};
            ASSERT_EQ(lstat((out + "/" + HostForm(row.stored_name)).c_str(), &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode)) << "the link was followed instead of replaced";
            EXPECT_EQ(info.st_nlink, 1u);
            EXPECT_EQ(ReadBytes(out + "/" + HostForm(row.stored_name)), "evil");
        } else {
            EXPECT_EQ(ended.Describe(), "exit 2") << ended.output;
            EXPECT_NE(ended.output.find("\nCould not write `" + row.stored_name + "`\n"),
                      std::string::npos)
                << ended.output;
        }
    }
    Figure("planted links", std::to_string(cases.size()) +
                                " links planted in the output directory (file, directory, broken, "
                                "hard link, link as a directory part); none was written through");
}

// ---- Folders a normal user may not write ------------------------------------------------

// As a normal user, into an output tree with a read-only folder: the files
// that cannot be made there are each reported and the run fails; the others
// come back, and a second run of the same job replaces them.
TEST(ReadOnlyOutput, FilesThatCannotBeMadeAreEachReported) {
    const auto copy = ProgramForNobody();
    if (!copy.ready()) GTEST_SKIP() << copy.why_not();
    ScratchDir scratch;
    fs::permissions(scratch.path(), fs::perms::all);
    const std::string out = scratch.Path("out");
    fs::create_directories(out + "/locked");
    fs::permissions(out, fs::perms::all);
    fs::permissions(out + "/locked", fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
    WriteBytes(scratch.Path("x.vk"),
               ArchiveHeader(4) + Record("a.txt", "alpha") + Record("locked\\b.txt", "beta") +
                   Record("locked\\new\\c.txt", "gamma") + Record("d.txt", "delta"));
    WriteBytes(scratch.Path("job.vkjob"), "CHDIR_OUT=out\nUNPACK=x.vk\n");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const Ended ended = RunProgram({"job.vkjob"}, scratch.path(),
                                       Limits{.file_size = std::nullopt, .user = kNobody},
                                       copy.path());
        EXPECT_EQ(ended.Describe(), "exit 2") << ended.output << ended.errors;
        EXPECT_NE(ended.output.find(".\nCould not write `locked\\b.txt`\n"
                                    "\nCould not write `locked\\new\\c.txt`\n."),
                  std::string::npos)
            << ended.output;
        EXPECT_EQ(ReadBytes(out + "/a.txt"), "alpha");
        EXPECT_EQ(ReadBytes(out + "/d.txt"), "delta");
        EXPECT_TRUE(fs::is_empty(out + "/locked"));
    }
}

// ---- Attribute text -------------------------------------------------------------------

// Records with attribute text that try to reach outside, to replace the
// archive, or to set what must not be set. Each has its expected result,
// and nothing outside the output directory changes.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(HostileAttributes, EachRecordHasItsExpectedResult) {
    struct Case {
        const char* label;
        std::string records;  // after the header
        int records_count;
        int exit_code;
        std::function<void(const std::string& out, const Ended& ended)> check;
    };
    const std::string file_text = "mode=644 mtime=1000000000.5";
    const auto second = [](const std::string& name, const std::string& first) {
        return Record(WithAttributes(name, name, "mode=644 mtime=1 hardlink=" + first), "");
    };
    const auto file = [](const std::string& name) {
        return Record(WithAttributes(name, name, "mode=644 mtime=1"), "data");
    };
    struct stat passwd {};
    const bool have_passwd = lstat("/etc/passwd", &passwd) == 0;
    const std::vector<Case> cases = {
        {"a link record, then a file beneath it",
         Record(WithAttributes("lnk", "lnk", "mode=777 mtime=1 type=link link=../../.."), "") +
             Record(WithAttributes("lnk\\sentinel", "lnk/sentinel", file_text), "evil"),
         2, 2,
         [](const std::string& out, const Ended& ended) {
             EXPECT_TRUE(fs::is_symlink(out + "/lnk"));
             EXPECT_NE(ended.output.find("\nCould not write `lnk\\sentinel`\n"), std::string::npos)
                 << ended.output;
         }},
        {"a sticky set-user-ID mode",
         Record(WithAttributes("f", "f", "mode=7777 mtime=1000000000"), "data"), 1, 0,
         [](const std::string& out, const Ended&) {
             struct stat info {};
             ASSERT_EQ(lstat((out + "/f").c_str(), &info), 0);
             EXPECT_EQ(info.st_mode & 07777, 01777u);
             EXPECT_EQ(info.st_mtime, 1000000000);
         }},
        {"a time no file system holds",
         Record(WithAttributes("f", "f", "mode=600 mtime=100000000000000000000"), "data"), 1, 0,
         [](const std::string& out, const Ended&) {
             struct stat info {};
             ASSERT_EQ(lstat((out + "/f").c_str(), &info), 0);
             EXPECT_EQ(info.st_mode & 07777, 0600u);
             EXPECT_GT(info.st_mtime, 1700000000);  // left as the unpack made it
         }},
        {"a malformed attribute text",
         Record(WithAttributes("f", "f", "mode=9x mtime=abc junk =1 link=\\q"), "data"), 1, 0,
         [](const std::string& out, const Ended&) {
             EXPECT_EQ(ReadBytes(out + "/f"), "data");
         }},        // Second names (hardlink=): linked only to a file this unpack
        // restored under that name.
        {"a second name of a name outside", second("x", "../sentinel"), 1, 2,
         [](const std::string& out, const Ended& ended) {
             EXPECT_FALSE(fs::exists(out + "/x"));
             EXPECT_TRUE(EndsWith(ended.errors, "varkel: x: cannot write: a hard link to "
                                                "`../sentinel', outside the output directory\n"))
                 << ended.errors;
         }},
        {"a second name of an absolute name", second("x", "/etc/passwd"), 1, 2,
         [&](const std::string& out, const Ended& ended) {
             EXPECT_FALSE(fs::exists(out + "/x"));
             EXPECT_TRUE(EndsWith(ended.errors, "varkel: x: cannot write: a hard link to "
                                                "`etc/passwd', which no record before it holds\n"))
                 << ended.errors;
             struct stat now {};
             if (have_passwd) {
                 EXPECT_EQ(lstat("/etc/passwd", &now), 0);
                 EXPECT_EQ(now.st_nlink, passwd.st_nlink);
             }
         }},
        {"a second name before its first", second("early", "later") + file("later"), 2, 2,
         [](const std::string& out, const Ended& ended) {
             EXPECT_FALSE(fs::exists(out + "/early"));
             EXPECT_EQ(ReadBytes(out + "/later"), "data");
             EXPECT_TRUE(EndsWith(ended.errors, "varkel: early: cannot write: a hard link to "
                                                "`later', which no record before it holds\n"))
                 << ended.errors;
         }},
        {"a second name of a first replaced by a link out",
         file("f") +
             Record(WithAttributes("f", "f", "mode=777 mtime=1 type=link link=../sentinel"), "") +
             second("g", "f"),
         3, 2,
         [](const std::string& out, const Ended& ended) {
             EXPECT_FALSE(fs::exists(out + "/g"));
             EXPECT_TRUE(EndsWith(ended.errors, "varkel: g: cannot write: a hard link to `f', "
                                                "which no record before it holds\n"))
                 << ended.errors;
         }},
        {"attributes outside the families kept",
         Record(WithAttributes("f", "f",
                               "mode=644 mtime=1 xattr.system.evil=aGk= "
                               "xattr.security.selinux=aGk= xattr.user.ok=AGhp"),
                "data"),
         1, 0,
         [](const std::string& out, const Ended& ended) {
             const std::string f = out + "/f";
             EXPECT_EQ(lgetxattr(f.c_str(), "system.evil", nullptr, 0), -1);
             char value[8] = {};
             if (lgetxattr(f.c_str(), "user.ok", value, sizeof value) >= 0) {
                 EXPECT_EQ(std::string(value, 3), std::string("\0hi", 3));
             }
             EXPECT_EQ(ended.errors,
                       "varkel: f: attribute xattr.system.evil not restored: not a user.*, "
                       "security.*, trusted.* or ACL attribute\n"
                       "varkel: f: attribute xattr.security.selinux not restored: not a user.*, "
                       "security.*, trusted.* or ACL attribute\n");
         }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        Arena arena;
        const std::string archive = ArchiveHeader(row.records_count) + row.records;
        const Ended ended = arena.Unpack(archive);
        EXPECT_EQ(ended.Describe(), "exit " + std::to_string(row.exit_code)) << ended.output;
        row.check(arena.Out(), ended);
        EXPECT_TRUE(arena.OutsideUntouched()) << arena.OutsideState() << "\n" << ended.output;
    }
}

// Attribute words that cannot be read are left out as words this version
// does not know are: --test and unpacking both say so, and neither fails,
// since the entry itself comes back.
TEST(HostileAttributes, MalformedTextIsNotedByTestAndUnpacking) {
    ScratchDir scratch;
    WriteBytes(scratch.Path("x.vk"),
               ArchiveHeader(1) + Record(WithAttributes("f", "f", "mode=9x mtime=1 junk"), "d"));
    const Ended tested = RunProgram({"--test", "x.vk"}, scratch.path());
    EXPECT_EQ(tested.Describe(), "exit 0") << tested.errors;
    for (const char* word : {"mode=9x", "junk"}) {
        SCOPED_TRACE(word);
        EXPECT_NE(tested.errors.find("varkel: x.vk: byte 12: note: attribute `" + std::string(word) +
                                     "' of `f' cannot be read; unpacking leaves it out\n"),
                  std::string::npos)
            << tested.errors;
    }
    const Ended unpacked = RunProgram({"-C", "out", "x.vk"}, scratch.path());
    EXPECT_EQ(unpacked.Describe(), "exit 0") << unpacked.errors;
    EXPECT_EQ(ReadBytes(scratch.Path("out/f")), "d");
    EXPECT_NE(unpacked.errors.find("varkel: f: attribute left out: `junk' cannot be read\n"),
              std::string::npos)
        << unpacked.errors;
}

// --test names each second name that no earlier record restores the file of.
TEST(HostileAttributes, SecondNamesWithoutTheirFirstAreReportedByTest) {
    ScratchDir scratch;
    const auto second = [](const std::string& name, const std::string& first) {
        return Record(WithAttributes(name, name, "mode=644 mtime=1 hardlink=" + first), "");
    };
    WriteBytes(scratch.Path("x.vk"),
               ArchiveHeader(4) + second("early", "f") +
                   Record(WithAttributes("f", "f", "mode=644 mtime=1"), "d") + second("g", "f") +
                   second("out", "../f"));
    const Ended ended = RunProgram({"--test", "x.vk"}, scratch.path());
    EXPECT_EQ(ended.Describe(), "exit 2") << ended.errors;
    EXPECT_NE(ended.errors.find("varkel: x.vk: byte 12: unpacking could not make `early': a hard "
                                "link to `f', which no record before it holds\n"),
              std::string::npos)
        << ended.errors;
    EXPECT_EQ(ended.errors.find("could not make `g'"), std::string::npos) << ended.errors;
    EXPECT_NE(ended.errors.find("could not make `out': a hard link to `../f'"), std::string::npos)
        << ended.errors;
}

// A link record named like the archive being read, in the output directory:
// the archive stays, the record is not written.
TEST(HostileAttributes, ALinkNamedLikeTheArchiveLeavesIt) {
    ScratchDir scratch;
    const std::string archive =
        ArchiveHeader(2) +
        Record(WithAttributes("x.vk", "x.vk", "mode=777 mtime=1 type=link link=elsewhere"), "") +
        Record("after.txt", "fine");
    WriteBytes(scratch.Path("x.vk"), archive);
    const Ended ended = RunProgram({"x.vk"}, scratch.path());
    EXPECT_EQ(ended.Describe(), "exit 2") << ended.output;
    EXPECT_NE(ended.output.find("\nCould not write `x.vk`\n"), std::string::npos) << ended.output;
    EXPECT_FALSE(fs::is_symlink(scratch.Path("x.vk")));
    EXPECT_EQ(ReadBytes(scratch.Path("x.vk")), archive);
    EXPECT_EQ(ReadBytes(scratch.Path("after.txt")), "fine");
}

}  // namespace
