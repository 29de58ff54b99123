/*
 * Checks the attribute text of archive entries in both directions: Format turns an Attributes
 * value into space-separated key=value words, and Parse turns such text back into fields plus a
 * list of words it could not read. Most tests are tables of rows, each run under SCOPED_TRACE so a
 * failure names its row. The round-trip table pins the exact word order and escaping, while the
 * second table pins which words are applied, which are silently ignored and which are reported as
 * malformed. The remaining tests cover fraction precision, request names split by archive_format,
 * the ls-style ModeText, and hard links with base64 extended attributes.
 */
#include "archive/attributes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/format.h"

namespace {

namespace at = attributes;

TEST(AttributesTest, FormatAndParseAgree) {
    struct Row {
        const char* label;
        at::Attributes attributes;
        std::string text;
    };
    // An entry with a mode and a time, as packing stores every one.
    const auto entry = [](at::Kind kind, std::uint32_t mode, std::int64_t seconds,
                          std::uint32_t nanoseconds, std::string link_target = "") {
        // Both has_mode and has_time are set here, so every expected text below starts with mode
        // and mtime, and mtime is always written with nine fraction digits.
        at::Attributes attributes;
        attributes.kind = kind;
        attributes.has_mode = true;
        attributes.mode = mode;
        attributes.has_time = true;
        attributes.seconds = seconds;
        attributes.nanoseconds = nanoseconds;
        attributes.link_target = std::move(link_target);
        return attributes;
    };
    // Adds numeric ids and owner names; an empty name is left out of the text, as the row with no
    // group name shows.
    const auto owned = [](at::Attributes attributes, std::uint32_t uid, std::uint32_t gid,
                          std::string user, std::string group) {
        attributes.uid = uid;
        attributes.gid = gid;
        attributes.user = std::move(user);
        attributes.group = std::move(group);
        return attributes;
    };
    const auto device = [](at::Attributes attributes, std::uint32_t major, std::uint32_t minor) {
        attributes.device = at::DeviceNumbers{major, minor};
        return attributes;
    };
    const std::vector<Row> rows = {
        {"file", entry(at::Kind::File, 0755, 1733900000, 123456789),
         "mode=755 mtime=1733900000.123456789"},
        {"sticky directory", entry(at::Kind::Directory, 01777, 0, 5),
         "mode=1777 mtime=0.000000005 type=dir"},
        {"link with blanks, backslashes and a line feed",
         entry(at::Kind::Link, 0777, -2, 500000000, "../a b\\c\nd"),
         "mode=777 mtime=-2.500000000 type=link link=../a\\sb\\\\c\\nd"},
        {"set-user-ID file of a named owner",
         owned(entry(at::Kind::File, 04755, 1, 0), 0, 42, "root", "shadow"),
         "mode=4755 mtime=1.000000000 uid=0 gid=42 user=root group=shadow"},
        {"owner names with a blank and a backslash, ids only for the group",
         owned(entry(at::Kind::File, 02640, 1, 0), 1000, 4242, "ann smith\\x", ""),
         "mode=2640 mtime=1.000000000 uid=1000 gid=4242 user=ann\\ssmith\\\\x"},
        {"FIFO", entry(at::Kind::Fifo, 0600, 1, 0),
         "mode=600 mtime=1.000000000 type=fifo"},
        {"socket", entry(at::Kind::Socket, 0755, 1, 0),
         "mode=755 mtime=1.000000000 type=sock"},
        {"character device",
         device(entry(at::Kind::CharacterDevice, 0666, 1, 0), 1, 3),
         "mode=666 mtime=1.000000000 type=chr rdev=1,3"},
        {"block device",
         device(entry(at::Kind::BlockDevice, 0660, 1, 0), 259, 1048575),
         "mode=660 mtime=1.000000000 type=blk rdev=259,1048575"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The text must match exactly, not just parse back to the same values.
        EXPECT_EQ(at::Format(row.attributes), row.text);
        const at::Parsed parsed = at::Parse(row.text);
        // A clean round trip reports no malformed words at all.
        EXPECT_TRUE(parsed.malformed.empty());
        EXPECT_EQ(parsed.attributes.kind, row.attributes.kind);
        EXPECT_EQ(parsed.attributes.mode, row.attributes.mode);
        EXPECT_EQ(parsed.attributes.seconds, row.attributes.seconds);
        EXPECT_EQ(parsed.attributes.nanoseconds, row.attributes.nanoseconds);
        EXPECT_EQ(parsed.attributes.link_target, row.attributes.link_target);
        EXPECT_EQ(parsed.attributes.uid, row.attributes.uid);
        EXPECT_EQ(parsed.attributes.gid, row.attributes.gid);
        EXPECT_EQ(parsed.attributes.user, row.attributes.user);
        EXPECT_EQ(parsed.attributes.group, row.attributes.group);
        // A device must be present on both sides or absent on both; its numbers are compared only
        // when both have one.
        EXPECT_EQ(parsed.attributes.device.has_value(), row.attributes.device.has_value());
        if (parsed.attributes.device && row.attributes.device) {
            EXPECT_EQ(parsed.attributes.device->major, row.attributes.device->major);
            EXPECT_EQ(parsed.attributes.device->minor, row.attributes.device->minor);
        }
    }
}

TEST(AttributesTest, WhatIsAppliedAndWhatIsMalformed) {
    struct Row {
        std::string text;
        std::vector<std::string> malformed;
        bool has_mode;
        std::uint32_t mode;
        bool time_set;  // a time to apply
    };
    // Unknown keys are dropped without a report, while known keys with bad values are listed as
    // malformed, in the order the parser reports them; a missing link target or missing device
    // numbers is reported against the type word, after any bad rdev word.
    const std::vector<Row> rows = {
        {"mode=7777 mtime=5", {}, true, 07777, true},  // the reader decides on set-ID bits
        {"mode=4755", {}, true, 04755, false},
        {"mode=644 mtime=100000000000000000000", {}, true, 0644, false},  // left unset
        {"mode=644 owner=root later=1", {}, true, 0644, false},           // unknown keys
        {"mode=644 xxh3r=0123456789abcdef", {}, true, 0644, false},       // the record's checksum
        {"mode=644 xxh3r=0123 xxh3=x", {"xxh3r=0123", "xxh3=x"}, true, 0644, false},
        {"mode=9 mtime=1.1234567890 junk =x type=odd link=\\q",
         {"mode=9", "mtime=1.1234567890", "junk", "=x", "type=odd", "link=\\q"}, false, 0, false},
        {"mode=17777", {"mode=17777"}, false, 0, false},
        {"type=link", {"type=link"}, false, 0, false},  // a link without a target
        {"type=chr", {"type=chr"}, false, 0, false},    // a device without its numbers
        {"type=blk rdev=1", {"rdev=1", "type=blk"}, false, 0, false},
        {"uid=4294967295 gid=-1 uid=x rdev=1,x", {"uid=4294967295", "gid=-1", "uid=x", "rdev=1,x"},
         false, 0, false},
        {"", {}, false, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const at::Parsed parsed = at::Parse(row.text);
        EXPECT_EQ(parsed.malformed, row.malformed);
        EXPECT_EQ(parsed.attributes.has_mode, row.has_mode);
        EXPECT_EQ(parsed.attributes.mode, row.mode);
        // A time counts as applied only when it was both present and in range, so the oversized
        // mtime in the third row yields false even though has_time may be set.
        EXPECT_EQ(parsed.attributes.has_time && parsed.attributes.time_fits, row.time_set);
    }
}

// A time keeps the precision it was stored in: what a reader compares it at.
TEST(AttributesTest, ATimeKeepsThePrecisionItWasStoredIn) {
    struct Row {
        const char* text;
        std::int64_t seconds;
        std::uint32_t nanoseconds;
        int digits;
    };
    // time_digits counts the fraction digits as written, so 5.1 gives 100000000 nanoseconds with 1
    // digit and -2.050 keeps the sign on the seconds and three digits.
    const Row rows[] = {
        {"mtime=1733900000.123456789", 1733900000, 123456789, 9},
        {"mtime=5", 5, 0, 0},
        {"mtime=5.1", 5, 100000000, 1},
        {"mtime=-2.050", -2, 50000000, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const at::Attributes parsed = at::Parse(row.text).attributes;
        ASSERT_TRUE(parsed.has_time);
        EXPECT_EQ(parsed.seconds, row.seconds);
        EXPECT_EQ(parsed.nanoseconds, row.nanoseconds);
        EXPECT_EQ(parsed.time_digits, row.digits);
    }
}

TEST(AttributesTest, RequestFieldsSplitIntoMatchingForms) {
    // A directory's request field gets a trailing slash in both forms; the program form writes
    // every separator as a backslash, and its backslashes stay as they are.
    const std::string field = at::RequestField("sub/a\\b", at::Kind::Directory);
    const archive_format::StoredNameParts parts = archive_format::SplitStoredName(field);
    EXPECT_EQ(parts.program, "sub\\a\\b\\");
    EXPECT_EQ(parts.exact, "sub/a\\b/");
    // The field carries an attribute part, and that part is empty.
    EXPECT_TRUE(parts.has_attributes);
    EXPECT_TRUE(parts.attributes.empty());
    // A name holding a NUL byte that is not in RequestField's shape is expected to report no
    // attribute part.
    EXPECT_FALSE(archive_format::SplitStoredName(std::string("a\0a", 3)).has_attributes);
    const auto mode_text = [](at::Kind kind, std::uint32_t mode) {
        at::Attributes attributes;
        attributes.kind = kind;
        attributes.mode = mode;
        return at::ModeText(attributes);
    };
    // The sticky bit shows in the others' execute slot: T because others have no execute here, t
    // when they do.
    EXPECT_EQ(mode_text(at::Kind::Directory, 01750), "drwxr-x--T");
    EXPECT_EQ(mode_text(at::Kind::File, 0755), "-rwxr-xr-x");
    EXPECT_EQ(mode_text(at::Kind::Link, 0777), "lrwxrwxrwx");
    // Set-user-ID and set-group-ID show as s over an execute bit and as S without one, as the next
    // line checks.
    EXPECT_EQ(mode_text(at::Kind::File, 06755), "-rwsr-sr-x");
    EXPECT_EQ(mode_text(at::Kind::File, 06644), "-rwSr-Sr--");
    EXPECT_EQ(mode_text(at::Kind::Fifo, 0644), "prw-r--r--");
    EXPECT_EQ(mode_text(at::Kind::CharacterDevice, 0666), "crw-rw-rw-");
    EXPECT_EQ(mode_text(at::Kind::BlockDevice, 0660), "brw-rw----");
    EXPECT_EQ(mode_text(at::Kind::Socket, 0755), "srwxr-xr-x");
}

// Second names and extended attributes: the first name escaped as a link's
// target is, values of any bytes in base64 (every length of padding), and
// words that cannot be read listed as malformed.
TEST(AttributesTest, SecondNamesAndExtendedAttributesTravelIntact) {
    // Only mode is set, so the text still gets mtime=0.000000000 from the default time fields.
    at::Attributes made;
    made.mode = 0644;
    made.hard_link = "d 1/a\\b";
    made.extended = {{"user.bin", std::string("\0\xff\0A", 4)},
                     {"user.a b", "xy"},
                     {"user.empty", ""},
                     {"system.posix_acl_access", "12345"}};
    const std::string text = at::Format(made);
    // The hard link name is escaped as a link target is; values of four, two, zero and five bytes
    // give two, one, no and one padding characters, and an empty value leaves nothing after the
    // equals sign.
    EXPECT_EQ(text,
              "mode=644 mtime=0.000000000 hardlink=d\\s1/a\\\\b xattr.user.bin=AP8AQQ== "
              "xattr.user.a\\sb=eHk= xattr.user.empty= xattr.system.posix_acl_access=MTIzNDU=");
    const at::Parsed parsed = at::Parse(text);
    EXPECT_TRUE(parsed.malformed.empty());
    EXPECT_EQ(parsed.attributes.hard_link, made.hard_link);
    // Extended attributes come back in the order they were written, checked pair by pair.
    ASSERT_EQ(parsed.attributes.extended.size(), made.extended.size());
    for (std::size_t i = 0; i < made.extended.size(); ++i) {
        EXPECT_EQ(parsed.attributes.extended[i].name, made.extended[i].name);
        EXPECT_EQ(parsed.attributes.extended[i].value, made.extended[i].value);
    }
    // With extended attributes present, including an access ACL, the mode text gains a trailing
    // plus.
    EXPECT_EQ(at::ModeText(parsed.attributes), "-rw-r--r--+");

    // Each word breaks one rule: an empty hard link, a length not a multiple of four, padding in
    // the middle, an empty attribute name, a character outside base64, and too much padding.
    const at::Parsed bad =
        at::Parse("hardlink= xattr.user.a=abc xattr.user.b=a=bc xattr.=eHk= xattr.user.c=eH!= "
                  "xattr.user.d=e===");
    EXPECT_EQ(bad.malformed,
              (std::vector<std::string>{"hardlink=", "xattr.user.a=abc", "xattr.user.b=a=bc",
                                        "xattr.=eHk=", "xattr.user.c=eH!=", "xattr.user.d=e==="}));
    // A malformed xattr word adds nothing, so none of the good-looking names survive either.
    EXPECT_TRUE(bad.attributes.extended.empty());
}

}  // namespace
