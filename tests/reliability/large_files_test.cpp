// Files of 2 GiB and more: stored as pieces of at most 2^31 - 1 bytes and
// joined again. Sources are sparse (they cost no disk), archives go through
// a pipe or are crafted sparse, and unpacking makes holes of runs of zeros,
// so that no test writes gigabytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "reliability_support.h"

namespace {

using namespace reliability;

constexpr std::int64_t kPiece = (std::int64_t{1} << 31) - 1;

// A sparse file of `size` bytes whose few bytes of data lie where a
// misplaced piece would show: at the start, on both sides of each piece
// boundary, and at the end.
void MakeMarkedSparse(const std::string& path, std::int64_t size) {
    WriteBytes(path, "");
    fs::resize_file(path, static_cast<std::uintmax_t>(size));
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    std::vector<std::int64_t> marks = {0, size - 1};
    for (std::int64_t boundary = kPiece; boundary < size; boundary += kPiece) {
        marks.push_back(boundary - 1);
        marks.push_back(boundary);
    }
    for (std::int64_t at : marks) {
        const char mark = static_cast<char>('A' + at % 23);
        ASSERT_EQ(pwrite(fd, &mark, 1, at), 1);
    }
    close(fd);
}

// Allocated bytes of a file.
std::int64_t DiskUse(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return -1;
    return static_cast<std::int64_t>(info.st_blocks) * 512;
}

// A record of a crafted archive: its name field, its data size, and the
// first bytes of its data (the rest is zero bytes, left as a hole).
struct CraftedRecord {
    std::string name;
    std::int64_t data_size = 0;
    std::string data_start = {};
};

// Writes an archive of these records sparse: only headers, names and the
// data starts take room. Returns where each record begins.
std::vector<std::int64_t> CraftSparseArchive(const std::string& path,
                                             const std::vector<CraftedRecord>& records) {
    std::string header = "VK1";
    header += std::string(5, '\0');
    const auto put32 = [](std::string& out, std::int64_t value) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put32(header, static_cast<std::int64_t>(records.size()));
    WriteBytes(path, header);
    const int fd = open(path.c_str(), O_WRONLY);
    std::int64_t at = static_cast<std::int64_t>(header.size());
    std::vector<std::int64_t> offsets;
    for (const CraftedRecord& record : records) {
        offsets.push_back(at);
        std::string bytes;
        put32(bytes, record.data_size);
        put32(bytes, static_cast<std::int64_t>(record.name.size()));
        bytes += record.name + record.data_start;
        EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
        at += 8 + static_cast<std::int64_t>(record.name.size()) + record.data_size;
    }
    EXPECT_EQ(ftruncate(fd, at), 0);
    close(fd);
    return offsets;
}

// A piece's name field as the writer makes it.
std::string PieceName(const std::string& name, int piece, const std::string& tildes = "") {
    const std::string shown = name + ".part" + std::to_string(piece) + tildes;
    return shown + std::string(1, '\0') + shown + std::string(1, '\0') + "piece=" +
           std::to_string(piece);
}

// An archive's records read from a program's standard output as they
// come, their data passed over: its header's file count, each record's
// name field and data size, and whether it ended after a whole record.
struct StreamedArchive {
    std::int32_t file_count = -1;
    std::vector<std::pair<std::string, std::int64_t>> records;
    bool complete = false;
};

StreamedArchive ReadStream(const std::string& directory, const std::string& line) {
    StreamedArchive archive;
    FILE* stream = popen(("cd " + ShellQuoted(directory) + " && " + WithProgram(line)).c_str(), "r");
    if (stream == nullptr) return archive;
    const auto int32 = [](const char* at) {
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(at[i])) << (8 * i);
        return static_cast<std::int32_t>(bits);
    };
    char header[12];
    if (std::fread(header, 1, 12, stream) == 12) {
        archive.file_count = int32(header + 8);
        std::vector<char> skip(1 << 20);
        for (;;) {
            char entry[8];
            const std::size_t got = std::fread(entry, 1, 8, stream);
            if (got == 0) {
                archive.complete = true;
                break;
            }
            if (got < 8) break;
            std::string name(static_cast<std::size_t>(int32(entry + 4)), '\0');
            if (std::fread(name.data(), 1, name.size(), stream) != name.size()) break;
            std::int64_t left = int32(entry);
            archive.records.emplace_back(name, left);
            while (left > 0) {
                const std::size_t part = std::fread(
                    skip.data(), 1, static_cast<std::size_t>(std::min<std::int64_t>(left, 1 << 20)), stream);
                if (part == 0) break;
                left -= static_cast<std::int64_t>(part);
            }
            if (left > 0) break;
        }
    }
    pclose(stream);
    return archive;
}

TEST(LargeFiles, BoundarySizesComeBackWholeThroughAPipe) {
    ScratchDir scratch;
    const std::string src = scratch.Path("src");
    fs::create_directories(src);
    struct Size {
        const char* name;
        std::int64_t size;
    };
    const std::vector<Size> sizes = {{"largest-record", kPiece},
                                     {"one-more", kPiece + 1},
                                     {"over-4-GiB", (std::int64_t{1} << 32) + 5}};
    for (const Size& size : sizes) MakeMarkedSparse(src + "/" + size.name, size.size);
    // A file and a folder of the tree already have the names of pieces:
    // those pieces take `~`.
    WriteBytes(src + "/over-4-GiB.part2", "not a piece");
    fs::create_directories(src + "/one-more.part2");
    WriteBytes(src + "/one-more.part2/x", "x");

    const Ended unpacked = RunShell(scratch.path(), "@V@ -c - src 2>/dev/null | @V@ -C out - >/dev/null");
    ASSERT_EQ(unpacked.Describe(), "exit 0") << unpacked.errors;
    for (const Size& size : sizes) {
        SCOPED_TRACE(size.name);
        const std::string restored = scratch.Path("out/src/") + size.name;
        EXPECT_EQ(fs::file_size(restored), static_cast<std::uintmax_t>(size.size));
        EXPECT_TRUE(SameContent(src + "/" + size.name, restored));
        // Runs of zeros come back as holes.
        EXPECT_LT(DiskUse(restored), std::int64_t{1} << 20);
    }
    EXPECT_EQ(ReadBytes(scratch.Path("out/src/over-4-GiB.part2")), "not a piece");
    EXPECT_EQ(ReadBytes(scratch.Path("out/src/one-more.part2/x")), "x");
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.Path("out/src")), fs::directory_iterator()),
              5);

    // One line each, with the whole size; the header counts files, not records.
    const Ended listed = RunShell(scratch.path(), "@V@ -c - src 2>/dev/null | @V@ -tv -");
    ASSERT_EQ(listed.Describe(), "exit 0") << listed.errors;
    EXPECT_NE(listed.output.find(" 4294967301 2"), std::string::npos) << listed.output;
    const Ended tested = RunShell(scratch.path(), "@V@ -c - src 2>/dev/null | @V@ --test -v -");
    EXPECT_EQ(tested.Describe(), "exit 0") << tested.errors;
    EXPECT_EQ(tested.output, "ok: 7 files, 8589934608 bytes\n");

    // The records themselves, as an older reader sees them.
    const StreamedArchive archive = ReadStream(scratch.path(), "@V@ -c - src 2>/dev/null");
    EXPECT_TRUE(archive.complete);
    EXPECT_EQ(archive.file_count, 7);
    std::vector<std::pair<std::string, std::int64_t>> pieces;
    for (const auto& record : archive.records) {
        if (record.first.find("piece=") != std::string::npos) pieces.push_back(record);
    }
    const std::string nul(1, '\0');
    const auto piece_field = [&](const std::string& name, int piece) {
        return "src\\" + name + nul + "src/" + name + nul + "piece=" + std::to_string(piece);
    };
    EXPECT_EQ(pieces, (std::vector<std::pair<std::string, std::int64_t>>{
                          {piece_field("one-more.part2~", 2), 1},
                          {piece_field("over-4-GiB.part2~", 2), kPiece},
                          {piece_field("over-4-GiB.part3", 3), 7}}));
    Figure("large files", "sparse files of 2^31 - 1, 2^31 and 2^32 + 5 bytes packed through a pipe "
                          "(pieces of at most 2^31 - 1 bytes), unpacked whole as sparse files, "
                          "listed and tested as one entry each");
}

TEST(LargeFiles, AChecksumCoversEveryPiece) {
    ScratchDir scratch;
    fs::create_directories(scratch.Path("src"));
    MakeMarkedSparse(scratch.Path("src/big"), kPiece + 3);
    const Ended tested = RunShell(scratch.path(), "@V@ -c --checksum - src 2>/dev/null | @V@ --test -v -");
    EXPECT_EQ(tested.Describe(), "exit 0") << tested.errors;
    EXPECT_EQ(tested.output, "ok: 2 files, 2147483650 bytes\n");
    const Ended unpacked =
        RunShell(scratch.path(), "@V@ -c --checksum - src 2>/dev/null | @V@ -C out - >/dev/null");
    EXPECT_EQ(unpacked.Describe(), "exit 0") << unpacked.output;
    EXPECT_TRUE(SameContent(scratch.Path("src/big"), scratch.Path("out/src/big")));
}

// Each piece carries its own record checksum: a byte changed in a piece's
// record is damage at that record's offset, though the file's data checksum
// is sound. The archive is kept sparse, as the file is.
TEST(LargeFiles, EachPieceCarriesItsRecordChecksum) {
    ScratchDir scratch;
    fs::create_directories(scratch.Path("src"));
    MakeMarkedSparse(scratch.Path("src/big"), kPiece + 3);
    const Ended packed = RunShell(scratch.path(), "@V@ -c --checksum - src 2>/dev/null | "
                                                  "dd of=x.vka bs=1M iflag=fullblock conv=sparse status=none");
    ASSERT_EQ(packed.Describe(), "exit 0") << packed.errors;
    const auto archive = archive_layout::ParseArchiveFile(scratch.Path("x.vka"));
    ASSERT_EQ(archive.spans.size(), 3u);  // the folder, the file and its second piece
    const archive_layout::RecordSpan& piece = archive.spans[2];
    EXPECT_NE(piece.name.find("piece=2 xxh3r="), std::string::npos);
    EXPECT_EQ(RunProgram({"--test", "-v", "x.vka"}, scratch.path()).output,
              "ok: 2 files, 2147483650 bytes\n");
    const std::uint64_t field = piece.offset + archive_layout::kEntryHeaderSize;
    const std::vector<std::pair<const char*, std::uint64_t>> flips = {
        {"the piece's name length", piece.offset + 4},
        {"the piece's name", field},
        {"the piece's record checksum", field + piece.name.size() - 1},
        {"the piece's data", piece.data_offset + 1},
        {"the first record's checksum", archive.spans[1].data_offset - 1},
    };
    const auto flip = [&](std::uint64_t at) {
        std::fstream file(scratch.Path("x.vka"), std::ios::binary | std::ios::in | std::ios::out);
        file.seekg(static_cast<std::streamoff>(at));
        const char byte = static_cast<char>(file.get() ^ 0x01);
        file.seekp(static_cast<std::streamoff>(at));
        file.put(byte);
    };
    for (const auto& [label, at] : flips) {
        SCOPED_TRACE(label);
        flip(at);
        const Ended tested = RunProgram({"--test", "x.vka"}, scratch.path());
        EXPECT_EQ(tested.Describe(), "exit 2");
        EXPECT_NE(tested.errors.find("damaged"), std::string::npos) << tested.errors;
        flip(at);
    }
    // The piece read under another name: the unpack says the file is damaged.
    flip(field);
    const Ended unpacked = RunProgram({"-C", "out", "x.vka"}, scratch.path());
    EXPECT_EQ(unpacked.Describe(), "exit 2");
    EXPECT_NE(unpacked.errors.find("damaged"), std::string::npos) << unpacked.errors;
}

TEST(LargeFiles, MissingOrReorderedPieceIsDamage) {
    struct Case {
        const char* label;
        std::vector<CraftedRecord> records;
        std::size_t stray;               // the record that is out of place
        std::string reason;              // --test's words for it
        std::vector<std::string> files;  // what the unpack leaves, by name and size
        bool partial;                    // the file before it is incomplete
    };
    const std::vector<Case> cases = {
        {"a piece missing",
         {{"big", kPiece, "b"}, {PieceName("big", 3), 5, "third"}, {"after", 2, "ok"}},
         1,
         "`big.part3' is piece 3, where piece 2 was due",
         {"after 2", "big 2147483647", "big.part3 5"},
         true},
        {"pieces out of order",
         {{"big", kPiece, "b"}, {PieceName("big", 3), 3, "3rd"}, {PieceName("big", 2), kPiece, "2"}},
         1,
         "`big.part3' is piece 3, where piece 2 was due",
         {"big 2147483647", "big.part2 2147483647", "big.part3 3"},
         true},
        {"a piece of no file",
         {{PieceName("lone", 2), 4, "lone"}, {"after", 2, "ok"}},
         0,
         "`lone.part2' is piece 2 of a file that does not come just before it",
         {"after 2", "lone.part2 4"},
         false},
        {"a piece of another file",
         {{"first", kPiece, "f"}, {PieceName("other", 2), 4, "four"}},
         1,
         "`other.part2' is piece 2 of a file that does not come just before it",
         {"first 2147483647", "other.part2 4"},
         false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        ScratchDir scratch;
        const std::vector<std::int64_t> offsets =
            CraftSparseArchive(scratch.Path("a.vka"), row.records);
        const std::string at = std::to_string(offsets[row.stray]);

        const Ended tested = RunProgram({"--test", "a.vka"}, scratch.path());
        EXPECT_EQ(tested.Describe(), "exit 2");
        EXPECT_NE(tested.errors.find("varkel: a.vka: byte " + at + ": " + row.reason + "\n"),
                  std::string::npos)
            << tested.errors;

        // Through a pipe as from a file: the pieces that follow are joined,
        // the stray one is kept under its own name, as an older reader
        // keeps it, and the run fails.
        const Ended unpacked = RunShell(scratch.path(), "mkdir out && cd out && @V@ - < ../a.vka");
        EXPECT_EQ(unpacked.Describe(), "exit 2");
        EXPECT_NE(unpacked.output.find("\n Error : Damaged Archive - at byte " + at + "! \n"),
                  std::string::npos)
            << unpacked.output;
        EXPECT_NE(unpacked.errors.find("varkel: - at byte " + at + ": damaged: " + row.reason + "\n"),
                  std::string::npos)
            << unpacked.errors;
        EXPECT_EQ(unpacked.output.find(" Error : Partial File big! ") != std::string::npos,
                  row.partial)
            << unpacked.output;
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(scratch.Path("out"))) {
            files.push_back(entry.path().filename().string() + " " +
                            std::to_string(fs::file_size(entry.path())));
            EXPECT_LT(DiskUse(entry.path()), std::int64_t{1} << 20);
        }
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, row.files);
    }
}

// --compare holds a file in pieces against the disk whole: its data across
// the boundary between two pieces, and its size, which is known only once
// every piece has been read.
TEST(LargeFiles, AFileInPiecesIsComparedWhole) {
    ScratchDir scratch;
    CraftSparseArchive(scratch.Path("a.vka"), {{"big", kPiece, "b"}, {PieceName("big", 2), 3, "end"}});
    fs::create_directories(scratch.Path("disk"));
    struct Row {
        const char* label;
        std::int64_t size;  // of the file on the disk, "b" at its start and "end" at kPiece
        std::string change;  // written at kPiece + 1
        const char* output;
        const char* status;
    };
    const Row rows[] = {
        {"as stored", kPiece + 3, "n", "", "exit 0"},
        {"a byte of the second piece changed", kPiece + 3, "N", "big: Contents differ\n", "exit 1"},
        {"a byte longer", kPiece + 4, "n", "big: Size differs\n", "exit 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string big = scratch.Path("disk/big");
        WriteBytes(big, "b");
        fs::resize_file(big, static_cast<std::uintmax_t>(row.size));
        const int fd = open(big.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(pwrite(fd, "end", 3, kPiece), 3);
        EXPECT_EQ(pwrite(fd, row.change.data(), 1, kPiece + 1), 1);
        close(fd);
        const Ended compared = RunProgram({"--compare", "-C", "disk", "a.vka"}, scratch.path());
        EXPECT_EQ(compared.Describe(), row.status) << compared.errors;
        EXPECT_EQ(compared.output, row.output);
    }
}

TEST(LargeFiles, PlainArchiveInPiecesIsJoinedByAJob) {
    // An archive made without attributes: the pieces still carry piece=K,
    // the first record its bare name.
    ScratchDir scratch;
    fs::create_directories(scratch.Path("src"));
    MakeMarkedSparse(scratch.Path("src/big"), kPiece + 2);
    const Ended packed = RunJob(scratch.path(), {"CHDIR_IN=src", "ADDDIR=src", "PACK=plain.vka"});
    ASSERT_EQ(packed.Describe(), "exit 0") << packed.output;
    EXPECT_NE(packed.output.find("Packing 1 files in plain.vka\n"), std::string::npos) << packed.output;
    const auto archive = archive_layout::ParseArchiveFile(scratch.Path("plain.vka"));
    ASSERT_EQ(archive.spans.size(), 2u);
    EXPECT_EQ(archive.spans[0].name, "big");
    EXPECT_EQ(archive.spans[1].name, PieceName("big", 2));
    EXPECT_EQ(archive.spans[1].data_size, 2);

    const Ended unpacked =
        RunJob(scratch.path(), {"CHDIR_OUT=out", "UNPACK=plain.vka"});
    ASSERT_EQ(unpacked.Describe(), "exit 0") << unpacked.output;
    EXPECT_NE(unpacked.output.find("Files inside = 1\n\n."), std::string::npos) << unpacked.output;
    EXPECT_EQ(unpacked.output.find("Files inside = 1\n\n.."), std::string::npos) << unpacked.output;
    EXPECT_TRUE(SameContent(scratch.Path("src/big"), scratch.Path("out/big")));
    EXPECT_FALSE(fs::exists(scratch.Path("out/big.part2")));
}

}  // namespace

namespace {

// A tree of sparse files and runs of zeros, and what each takes on disk.
struct SparseTree {
    std::vector<std::string> names = {"holes-inside", "zeros-written", "hole-at-end"};

    explicit SparseTree(const std::string& src) {
        fs::create_directories(src);
        // 8 MiB: 4 KiB of data, a hole, 1 MiB of data at 4 MiB, a hole.
        MakeMarkedSparse(src + "/holes-inside", std::int64_t{8} << 20);
        const int fd = open((src + "/holes-inside").c_str(), O_WRONLY);
        const std::string block(std::size_t{1} << 20, 'x');
        EXPECT_EQ(pwrite(fd, block.data(), 4096, 0), 4096);
        EXPECT_EQ(pwrite(fd, block.data(), block.size(), std::int64_t{4} << 20),
                  static_cast<ssize_t>(block.size()));
        close(fd);
        // 1 MiB of zero bytes really written, between data.
        WriteBytes(src + "/zeros-written", "head" + std::string(std::size_t{1} << 20, '\0') + "tail");
        // Data, then a hole up to the end: the size must still come back.
        WriteBytes(src + "/hole-at-end", "abc");
        fs::resize_file(src + "/hole-at-end", std::uintmax_t{1} << 20);
    }
};

TEST(SparseFiles, RunsOfZerosComeBackAsHolesWhateverTheRoad) {
    struct Road {
        const char* label;
        std::string line;  // packs src and unpacks it into out
    };
    const std::vector<Road> roads = {
        {"a job's archive on disk", "printf 'ADDDIR=src\\nPACK=a.vka\\n' > p.vkjob && @V@ p.vkjob "
                                    ">/dev/null && @V@ -C out a.vka >/dev/null"},
        {"compressed", "printf 'COMPRESS=ON\\nADDDIR=src\\nPACK=a.vka\\n' > p.vkjob && @V@ p.vkjob "
                       ">/dev/null && @V@ -C out a.vka >/dev/null"},
        {"a pipe, with attributes", "@V@ -c - src 2>/dev/null | @V@ -C out - >/dev/null"},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.label);
        ScratchDir scratch;
        const SparseTree tree(scratch.Path("src"));
        const Ended ended = RunShell(scratch.path(), road.line);
        ASSERT_EQ(ended.Describe(), "exit 0") << ended.errors;
        for (const std::string& name : tree.names) {
            SCOPED_TRACE(name);
            const std::string source = scratch.Path("src/" + name);
            const std::string restored = scratch.Path("out/src/" + name);
            EXPECT_EQ(fs::file_size(restored), fs::file_size(source));
            EXPECT_TRUE(SameContent(source, restored));
            // No more than the source takes; the zeros written take nothing.
            const std::int64_t zeros_written = name == "zeros-written" ? (1 << 20) - 8192 : 0;
            EXPECT_LE(DiskUse(restored), DiskUse(source) - zeros_written)
                << "du " << DiskUse(restored) << " against " << DiskUse(source);
        }
    }
}

}  // namespace
