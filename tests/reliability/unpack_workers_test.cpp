// One worker or many: every hostile and damaged archive of the fuzzing
// seeds, and archives of a tree of many files (sound, with checksums, with
// data changed under its checksum, cut in the middle, a path stored twice),
// plain, compressed and through a pipe, unpacked by a job and by -x with
// one worker and with eight (and with -k over an unpack already there),
// give the same files, the same lines on standard output and standard
// error, and the same exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "reliability_support.h"

namespace {

using namespace reliability;
namespace fs = std::filesystem;

// Three folders of a hundred files each, some with blocks of zeros (holes),
// and every other kind of entry a normal user can make.
const char* const kManyFiles =
    "for d in 1 2 3; do mkdir -p src/d$d; for f in $(seq 1 100); do "
    "head -c $((f * 37 % 3000)) /dev/urandom > src/d$d/f$f; done; done && "
    "head -c 20000 /dev/zero > src/d2/zeros && printf tail >> src/d2/zeros && "
    "mkdir src/empty && mkfifo src/p && ln -s d1/f1 src/link && ln src/d3/f7 src/second";

struct MadeArchive {
    const char* name;
    const char* make;  // leaves the archive in x.vka (the program is @V@)
};

const std::vector<MadeArchive> kMadeArchives = {
    {"many files", "@V@ -c x.vka src"},
    {"checksums", "@V@ -c --checksum x.vka src"},
    // A byte of a file in the second folder changed under its checksum.
    {"data changed under its checksum",
     "@V@ -c --checksum x.vka src && size=$(stat -c %s x.vka) && "
     "printf '\\001' | dd of=x.vka bs=1 seek=$((size / 2)) conv=notrunc status=none"},
    {"cut in the middle",
     "@V@ -c x.vka src && truncate -s $(( $(stat -c %s x.vka) * 55 / 100 )) x.vka"},
    {"a folder stored twice", "@V@ -c x.vka src src/d2; test -f x.vka"},
};

// What an unpack leaves and says.
struct Unpacked {
    Ended ended;
    std::string tree;  // every entry made: path, kind, mode, size, link target, data's digest
};

// A shell line that describes the tree under out whole into tree.txt.
const char* const kDescribeTree =
    "(cd out && find . -printf '%p %y %m %s %l\\n' | LC_ALL=C sort && "
    "find . -type f -print0 | LC_ALL=C sort -z | xargs -0r md5sum) > tree.txt 2>&1";

// Unpacks into a new, empty folder out by `line` (a shell line, `@N@` the
// worker count), in one shell with the description of what it made.
Unpacked UnpackWith(const std::string& directory, std::string line, int workers) {
    for (std::size_t at = line.find("@N@"); at != std::string::npos; at = line.find("@N@")) {
        line.replace(at, 3, std::to_string(workers));
    }
    Unpacked unpacked{RunShell(directory, "rm -rf out && mkdir out && { " + line +
                                              "; }; status=$?; " + kDescribeTree +
                                              "; exit $status"),
                      ""};
    unpacked.tree = ReadBytes(directory + "/tree.txt");
    return unpacked;
}

// The ways an archive file is unpacked: a job (the original lines), -x
// with -v (tar's), and -x from a pipe.
using UnpackLine = std::pair<const char*, const char*>;
const UnpackLine kByJob = {
    "job", "printf 'THREADS=@N@\\nCHDIR_OUT=out\\nUNPACK=ARCHIVE\\n' > job.vkjob && @V@ job.vkjob"};
const UnpackLine kByOption = {"-x", "@V@ --threads=@N@ -xvf ARCHIVE -C out"};
const UnpackLine kFromPipe = {"-x from a pipe", "cat ARCHIVE | @V@ --threads=@N@ -xvf - -C out"};
// Over what an unpack made already, keeping old files: every file is refused.
const UnpackLine kKeepingOld = {
    "-xk over an unpack", "@V@ -xf ARCHIVE -C out 2>/dev/null; @V@ --threads=@N@ -xkvf ARCHIVE -C out"};

void ExpectSameWithOneAndEight(const std::string& directory, const std::string& archive,
                               const std::vector<UnpackLine>& lines) {
    for (const auto& [how, line] : lines) {
        SCOPED_TRACE(how);
        std::string filled = line;
        filled.replace(filled.find("ARCHIVE"), 7, archive);
        const Unpacked one = UnpackWith(directory, filled, 1);
        const Unpacked eight = UnpackWith(directory, filled, 8);
        ASSERT_TRUE(one.ended.exited && eight.ended.exited)
            << one.ended.Describe() << " / " << eight.ended.Describe();
        EXPECT_EQ(one.ended.exit_code, eight.ended.exit_code);
        EXPECT_EQ(one.ended.output, eight.ended.output);
        EXPECT_EQ(one.ended.errors, eight.ended.errors);
        EXPECT_EQ(one.tree, eight.tree);
    }
}

TEST(UnpackWorkers, EverySeedArchiveGivesTheSameWithOneWorkerAndEight) {
    const fs::path seeds = fs::path(VARKEL_SOURCE_DIR) / "tests/fuzz/corpus/reader";
    std::size_t archives = 0;
    for (const auto& seed : fs::directory_iterator(seeds)) {
        SCOPED_TRACE(seed.path().filename().string());
        ScratchDir scratch;
        fs::copy_file(seed.path(), fs::path(scratch.path()) / "x");
        ExpectSameWithOneAndEight(scratch.path(), "x", {kByJob, kByOption});
        ++archives;
    }
    EXPECT_GT(archives, 40u);
}

TEST(UnpackWorkers, ManyFilesSoundOrDamagedGiveTheSameWithOneWorkerAndEight) {
    ScratchDir scratch;
    ASSERT_EQ(RunShell(scratch.path(), kManyFiles).exit_code, 0);
    for (const MadeArchive& made : kMadeArchives) {
        SCOPED_TRACE(made.name);
        const Ended packed = RunShell(scratch.path(), std::string("rm -f x.vka x.vka.bz2 && { ") +
                                                          made.make +
                                                          "; } > /dev/null 2>&1 && bzip2 -k x.vka");
        ASSERT_EQ(packed.exit_code, 0) << packed.errors;
        for (const char* archive : {"x.vka", "x.vka.bz2"}) {
            SCOPED_TRACE(archive);
            ExpectSameWithOneAndEight(scratch.path(), archive,
                                      {kByJob, kByOption, kFromPipe, kKeepingOld});
        }
    }
}

// The workers' files are the source's, bytes and modes, holes or not.
TEST(UnpackWorkers, ManyFilesComeBackWhole) {
    ScratchDir scratch;
    ASSERT_EQ(RunShell(scratch.path(), kManyFiles).exit_code, 0);
    ASSERT_EQ(RunShell(scratch.path(), "@V@ -c x.vka src").exit_code, 0);
    const Ended unpacked = RunShell(scratch.path(), "mkdir out && @V@ --threads=8 -xf x.vka -C out");
    ASSERT_EQ(unpacked.exit_code, 0) << unpacked.errors;
    const Ended compared = RunShell(scratch.path(), "diff -r --no-dereference -x p src out/src && test -p out/src/p");
    EXPECT_EQ(compared.exit_code, 0) << compared.output << compared.errors;
}

}  // namespace
