// Linux attributes of a packed entry: what an archive made with
// ATTRIBUTES=ON stores after the exact form of each name.
//
// The attribute text is blank-separated key=value words: `mode=` the
// permission bits in octal (all of 07777), `mtime=` seconds and nanoseconds
// since the epoch ("1733900000.123456789"), the owner as `uid=` and `gid=`
// with `user=` and `group=` their names where this machine has them, and
// for anything but a regular file `type=dir`, `type=link` with `link=` the
// link's target, `type=fifo`, `type=sock`, or `type=chr` or `type=blk`
// with `rdev=MAJOR,MINOR`. Names and targets are escaped ("\\" a
// backslash, "\s" a blank, "\n" a line feed). A second name of a file
// already in the archive is a record of no data with `hardlink=` the exact
// name of the first, escaped the same way. Extended attributes and ACLs are
// `xattr.NAME=VALUE` words, the name escaped and the value (bytes that may
// hold NULs) in base64. `piece=K` marks piece K (2 or more) of a file too
// large for one record (archive/pieces.h); such a record carries no other
// word but the record checksum. `xxh3=` is the checksum of a regular
// file's data and `xxh3r=`, last on every record, the record's own
// (archive/checksum.h), when the pack asked for checksums. Readers ignore
// keys they do not know, so later versions can add more; a released reader
// makes an empty regular file of a `type=` it does not know.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace attributes {

enum class Kind { File, Directory, Link, Fifo, CharacterDevice, BlockDevice, Socket };

// The permission bits an archive carries. Set-user-ID and set-group-ID
// (kSetIdBits) travel too, but unpacking applies them only as root, once the
// entry's owner is set.
inline constexpr std::uint32_t kModeBits = 07777;
inline constexpr std::uint32_t kSetIdBits = 06000;

struct DeviceNumbers {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
};

struct Attributes {
    Kind kind = Kind::File;
    bool has_mode = false;
    std::uint32_t mode = 0;  // within kModeBits
    bool has_time = false;   // an mtime word was there and well formed
    bool time_fits = true;   // false: a time no file system can hold, left unset
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    // The digits of the fraction stored (0 to 9): the time's precision. The
    // writer stores all nine.
    int time_digits = 9;
    std::string link_target;  // unescaped
    std::string hard_link;    // the exact name of the first name of this file, unescaped
    struct Extended {
        std::string name;   // "user.x", "system.posix_acl_access", ...
        std::string value;  // bytes
    };
    std::vector<Extended> extended;  // in the order stored
    std::optional<std::uint32_t> uid;  // the owner's ids, as stored
    std::optional<std::uint32_t> gid;
    std::string user;   // their names, unescaped; empty: none stored
    std::string group;
    std::optional<DeviceNumbers> device;  // a device's numbers
    int piece = 0;            // piece=K: K (2 or more); 0 when the record is no piece
    std::optional<std::uint64_t> xxh3;  // the data's checksum, when stored
};

// The word that stores one extended attribute, without a leading blank.
std::string ExtendedWord(const Attributes::Extended& attribute);

// Whether the entry carries an access or default ACL.
bool HasAcl(const Attributes& attributes);

// Whether a record of this kind is made without data (anything but a file).
inline bool WithoutData(Kind kind) { return kind != Kind::File; }
// A character or block device.
inline bool IsDevice(Kind kind) { return kind == Kind::CharacterDevice || kind == Kind::BlockDevice; }

// The text for one entry.
std::string Format(const Attributes& attributes);

struct Parsed {
    Attributes attributes;
    std::vector<std::string> malformed;  // the words that could not be read
};

// Reads an attribute text; malformed words are listed and otherwise ignored,
// unknown keys are ignored.
Parsed Parse(std::string_view text);

// The name field of an entry added while ATTRIBUTES is on: its program form,
// its exact form and an empty attribute text, which the writer fills in from
// the file as it packs it. A directory's forms end in their separator.
std::string RequestField(std::string_view exact_name, Kind kind);

// "drwxr-xr-x", "-rw-r--r--", "lrwxrwxrwx", "prw-r--r--", "-rwsr-xr-x": the
// mode as a listing shows it, with "+" after it when the entry carries an ACL.
std::string ModeText(const Attributes& attributes);

}  // namespace attributes
