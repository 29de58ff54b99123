// One verdict per archive: unpacking, -O, --list, --test and --compare read
// a table of archives (every kind of entry, checksums sound, changed,
// unreadable and missing, hard links, a path stored twice, a cut and a
// damaged name), each as a plain file, a compressed file and from a pipe,
// and agree on whether it is sound. --list reads no data, so only damage in
// the records themselves fails it. --compare holds each archive against the
// tree an unpack of it made: a sound one finds no difference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reliability_support.h"

namespace {

using namespace reliability;

struct ArchiveCase {
    const char* name;
    const char* make;   // a shell line that leaves the archive in x.vka (the program is @V@)
    bool sound;         // unpacking, -O and --test succeed
    bool records_sound; // --list succeeds
};

// A tree of every kind a normal user can make: a FIFO, an empty file, an
// empty folder, a link and a file of two names.
const char* const kEveryKind =
    "mkdir -p src/empty src/a src/b && mkfifo src/p && : > src/nothing && "
    "ln -s nothing src/link && echo linked > src/a/first && ln src/a/first src/b/second && "
    "printf 'some data' > src/data";

const std::vector<ArchiveCase> kCases = {
    {"every kind", "@V@ -c x.vka src", true, true},
    {"checksums", "@V@ -c --checksum x.vka src", true, true},
    {"data changed under its checksum",
     "@V@ -c --checksum x.vka src && sed -i 's/some data/some dat!/' x.vka", false, true},
    {"checksum unreadable",
     "@V@ -c --checksum x.vka src && sed -i 's/xxh3=./xxh3=x/' x.vka", false, true},
    {"checksum missing after others",
     "@V@ -c --checksum x.vka src/data && @V@ -c y.vka src/nothing && tail -c +13 y.vka >> x.vka",
     false, true},
    {"one path stored twice", "@V@ -c x.vka src src; test -f x.vka", false, true},
    {"second name whose first is nowhere before it",
     "@V@ -c x.vka src && printf '\\0\\0\\0\\0\\16\\0\\0\\0x\\0x\\0hardlink=y' >> x.vka",
     false, true},
    {"cut inside data", "@V@ -c x.vka src && truncate -s -3 x.vka", false, false},
    {"impossible record",
     "@V@ -c x.vka src && printf '\\377\\377\\377\\377' | dd of=x.vka bs=1 seek=12 conv=notrunc "
     "status=none",
     false, false},
};

struct Reader {
    const char* name;
    const char* line;  // reads ARCHIVE (a file) or its bytes from standard input
    bool reads_data;
    const char* before = "";  // a shell line run first, whatever it ends with
};

const std::vector<Reader> kReaders = {
    {"unpack", "@V@ -C out ARCHIVE > /dev/null", true},
    // A second name's data cannot be read again from a pipe (a case of its
    // own): -O leaves that one out here.
    {"-O", "@V@ -O ARCHIVE --exclude src/b/second > /dev/null", true},
    {"--list", "@V@ --list ARCHIVE > /dev/null", false},
    {"--test", "@V@ --test ARCHIVE > /dev/null", true},
    // Against what the unpack of the plain file made: differences on standard output.
    {"--compare", "@V@ --compare -C out ARCHIVE", true, "@V@ -C out x.vka > /dev/null 2>&1"},
};

// The archive as each reader gets it: the plain file, the same compressed,
// and the plain bytes through a pipe.
struct Form {
    const char* name;
    const char* prepare;  // after x.vka is made
    const char* archive;  // what ARCHIVE becomes in a reader's line
    const char* input;    // a shell line piped into the reader, or empty
};

const std::vector<Form> kForms = {
    {"plain", "true", "x.vka", ""},
    {"compressed", "bzip2 -k x.vka", "x.vka.bz2", ""},
    {"pipe", "true", "-", "cat x.vka"},
};

std::string ReaderLine(const Reader& reader, const Form& form) {
    std::string line = reader.line;
    line.replace(line.find("ARCHIVE"), 7, form.archive);
    return std::string(form.input).empty() ? line : std::string(form.input) + " | " + line;
}

TEST(ReadersAgree, EveryReaderJudgesEachArchiveAlike) {
    for (const ArchiveCase& archive : kCases) {
        for (const Form& form : kForms) {
            SCOPED_TRACE(std::string(archive.name) + ", " + form.name);
            ScratchDir scratch;
            const Ended made = RunShell(scratch.path(), std::string(kEveryKind) + " && { " +
                                                            archive.make + "; } > /dev/null 2>&1 && " +
                                                            form.prepare);
            ASSERT_TRUE(made.exited && made.exit_code == 0) << made.errors;
            for (const Reader& reader : kReaders) {
                SCOPED_TRACE(reader.name);
                RunShell(scratch.path(), "rm -rf out");
                if (*reader.before != '\0') RunShell(scratch.path(), reader.before);
                const Ended read = RunShell(scratch.path(), ReaderLine(reader, form));
                const bool expect_success = reader.reads_data ? archive.sound : archive.records_sound;
                ASSERT_TRUE(read.exited) << read.Describe();
                EXPECT_EQ(read.exit_code, expect_success ? 0 : 2) << read.errors;
                // What --compare prints is a difference; the others print nowhere.
                if (expect_success) {
                    EXPECT_EQ(read.output, "");
                }
            }
        }
    }
}

}  // namespace
