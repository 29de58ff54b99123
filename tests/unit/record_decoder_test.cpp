/*
 * Tests RecordDecoder on archives built in memory with ArchiveHeader and Record. The input is fed
 * through a ByteSource that hands out at most 5 bytes per read, so fields are split across reads.
 * Decode reads the header, collects each record's name_field until Next stops, and returns the
 * names with the decoder's problem. The cases check which names come out and which kind of problem
 * is reported at which byte offset. A second test makes the source fail after a set number of
 * bytes and checks that the failure is reported as ReadFailed, or as Damaged when MeansDamage says
 * so.
 */
#include "archive/record_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "../support/archive_test_support.h"

namespace {

using archive_testing::ArchiveHeader;
using archive_testing::Record;
using Kind = DecodeProblem::Kind;

// Bytes in memory, handed out a few at a time as a pipe would.
class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
    host::Result<std::size_t> Read(char* buffer, std::size_t capacity) override {
        // The count is the smallest of the capacity, the bytes left and 5. Once the bytes run out
        // it is 0, which the caller sees as the end.
        const std::size_t count = std::min({capacity, bytes_.size() - at_, std::size_t{5}});
        std::memcpy(buffer, bytes_.data() + at_, count);
        at_ += count;
        return count;
    }

private:
    std::string bytes_;
    std::size_t at_ = 0;
};

struct Decoded {
    std::vector<std::string> names;
    std::optional<DecodeProblem> problem;
};

Decoded Decode(const std::string& bytes) {
    MemorySource source(bytes);
    RecordDecoder decoder(source);
    Decoded decoded;
    archive_format::HeaderBytes header{};
    // Names are gathered only when the header was read. The problem is taken afterwards either
    // way.
    if (decoder.ReadHeader(header)) {
        DecodedRecord record;
        while (decoder.Next(record)) decoded.names.push_back(record.name_field);
    }
    decoded.problem = decoder.problem();
    return decoded;
}

TEST(RecordDecoder, FindsEveryRecordAndSaysWhereAnArchiveGoesWrong) {
    // The offsets below rest on a 12-byte archive header and 18 bytes for the first record, so the
    // second record starts at 30. A cut inside a record's header or name is expected to report the
    // record's start. A cut inside the data reports where the bytes ran out: 28.
    const std::string two = ArchiveHeader(2) + Record("a.txt", "alpha") + Record("b", "beta");
    // The explicit length 7 keeps the embedded NUL. The decoder must return name_field byte for
    // byte, NUL included.
    const std::string exact = std::string("x\\y\0x/y", 7);
    struct Case {
        const char* label;
        std::string bytes;
        std::vector<std::string> names;
        std::optional<Kind> kind;
        std::int64_t offset;
    };
    const std::vector<Case> cases = {
        {"whole", two, {"a.txt", "b"}, std::nullopt, 0},
        {"an extended name", ArchiveHeader(1) + Record(exact, "z"), {exact}, std::nullopt, 0},
        {"no signature", "PK" + two.substr(2), {}, Kind::NotAnArchive, 0},
        {"shorter than a header", two.substr(0, 7), {}, Kind::NotAnArchive, 0},
        {"cut inside the second record's header", two.substr(0, 12 + 18 + 3), {"a.txt"},
         Kind::Truncated, 30},
        {"cut inside a name", two.substr(0, 12 + 8 + 2), {}, Kind::Truncated, 12},
        {"cut inside the data", two.substr(0, 12 + 18 - 2), {"a.txt"}, Kind::Truncated, 28},
        {"ends exactly after a record", two.substr(0, 12 + 18), {"a.txt"}, std::nullopt, 0},
        {"impossible name length", ArchiveHeader(1) + std::string("\1\0\0\0\xff\xff\0\0", 8),
         {}, Kind::Damaged, 12},
        // What a name means is not the decoder's business (archive/names.h).
        {"exact name that is not the name shown",
         ArchiveHeader(1) + Record(std::string("x\\y\0x/z", 7), "z"),
         {std::string("x\\y\0x/z", 7)}, std::nullopt, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        const Decoded decoded = Decode(row.bytes);
        EXPECT_EQ(decoded.names, row.names);
        // ASSERT stops the row before problem is dereferenced when no problem was reported.
        ASSERT_EQ(decoded.problem.has_value(), row.kind.has_value());
        if (!row.kind) continue;
        EXPECT_EQ(decoded.problem->kind, *row.kind);
        // The offset is not checked for NotAnArchive.
        if (*row.kind != Kind::NotAnArchive) {
            EXPECT_EQ(decoded.problem->offset, row.offset);
        }
    }
}

// Hands out the bytes, then fails with `error`; `damage` says whether such
// a failure means damaged data (a decompressor's check) or a failed read.
class FailingSource : public MemorySource {
public:
    FailingSource(std::string bytes, host::Error error, bool damage)
        : MemorySource(std::move(bytes)), error_(error), damage_(damage) {}
    host::Result<std::size_t> Read(char* buffer, std::size_t capacity) override {
        auto got = MemorySource::Read(buffer, capacity);
        // Once MemorySource runs dry, the error takes the place of end of file, so the decoder
        // never sees a clean end.
        if (got && got.value() == 0) return error_;
        return got;
    }
    bool MeansDamage(const host::Error&) const override { return damage_; }

private:
    host::Error error_;
    bool damage_;
};

TEST(RecordDecoder, AFailedReadIsNeitherTheEndNorDamageUnlessTheSourceSaysSo) {
    const std::string two = ArchiveHeader(2) + Record("a.txt", "alpha") + Record("b", "beta");
    struct Case {
        const char* label;
        std::size_t readable;  // bytes handed out before the failure
        bool damage;
        Kind kind;
        std::int64_t offset;
    };
    // The expected offset is the number of bytes handed out before the failure: 5 inside the
    // header, 30 at the end of the first record, 39 inside the second record's data.
    const Case cases[] = {
        {"in the header", 5, false, Kind::ReadFailed, 5},
        {"between records", 12 + 18, false, Kind::ReadFailed, 30},
        {"inside a record's data", 12 + 18 + 9, false, Kind::ReadFailed, 12 + 18 + 9},
        {"data that fails a check", 12 + 18 + 9, true, Kind::Damaged, 12 + 18 + 9},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        FailingSource source(two.substr(0, row.readable), host::Error{EIO, "read"}, row.damage);
        RecordDecoder decoder(source);
        archive_format::HeaderBytes header{};
        if (decoder.ReadHeader(header)) {
            DecodedRecord record;
            while (decoder.Next(record)) decoder.SkipData();
        }
        ASSERT_TRUE(decoder.problem().has_value());
        EXPECT_EQ(decoder.problem()->kind, row.kind);
        EXPECT_EQ(decoder.problem()->offset, row.offset);
        // The detail joins the call name given in host::Error with the strerror text of EIO.
        EXPECT_EQ(decoder.problem()->detail, "read: Input/output error");
    }
}

}  // namespace
