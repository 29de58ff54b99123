// The name field of each entry a pack stores: the stored name checked, the
// attributes and the checksum word added; and the records that hold a name
// field alone (a directory, a link, a special file, a second name of a file).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "archive/checksum.h"
#include "archive/pack_output.h"
#include "archive/pack_sources.h"
#include "host/file.h"

namespace packing {

// Where the checksum words of a name field lie, when it ends with them:
// the record's word, and just before it the digits of the data's word (on
// a file's first record only).
struct ChecksumWords {
    checksum::RecordWord record;
    std::optional<std::size_t> data_digits_at;
};
std::optional<ChecksumWords> ChecksumWordsOf(std::string_view field);

// The bytes the checksum words take at the end of a name field that has
// attribute text: the record's word, and the data's when `of_data`.
std::size_t ChecksumWordsSize(bool of_data);

// Appends the record checksum word, its digits still zeros, to a name
// field that carries attribute text.
void AppendRecordWord(std::string& field);

// A file's device and inode: what its names share.
inline std::pair<std::uint64_t, std::uint64_t> FileKey(const host::FileInfo& info) {
    return {info.identity.device, info.identity.inode};
}

// Whether a name field can be stored for an entry that makes a directory
// or not: an unpack must be able to make it, and it must fit the archive.
// A name that cannot is reported here and its entry left out, so that no
// record is stored that no reader can restore. The one exception is a name
// left empty in the job (ADDFILE without a stored name), which has always
// been stored as it is: a person is told that it cannot come back.
host::Status CheckStoredName(ArchiveOutput& archive, const std::string& source,
                             const std::string& field, bool makes_directory, bool& storable);

// Ends a name field with the words that will hold its checksums, their
// digits written once its bytes are: the data's (a regular file's,
// `of_data`), then the record's, after its attributes (a name without them
// gets its exact form and the words); false when the whole no longer fits
// the archive, which is reported here.
host::Status AddChecksumWords(ArchiveOutput& archive, const std::string& source, std::string& field,
                              bool of_data, bool& fits);

// A directory, a symbolic link (never followed), a FIFO, a device or a
// socket: a record of no data whose name carries what it is, its mode, its
// time, its owner, and a link's target or a device's numbers.
host::Status PackWithoutData(ArchiveOutput& archive, const std::string& source,
                             const host::LinkInfo& info, std::string field);

// An entry packed with its attributes: what its name is now. A directory,
// a link (never followed), a FIFO, a device or a socket is stored without
// data, in `without_data`; a name that cannot be looked at is reported here
// and `looked` stays false.
host::Status LookAtName(ArchiveOutput& archive, const std::string& source,
                        std::optional<host::LinkInfo>& without_data, bool& looked);

// Completes the name field of a regular file with its attributes, read from
// the open file; `fits` false when the file is left out (reported here).
host::Status AddFileAttributes(ArchiveOutput& archive, MeasuredSource& measured,
                               const std::string& source, std::string& field,
                               std::optional<host::FileInfo>& info, bool& fits);

// A second name of a file packed earlier in this archive: a record of no
// data that names the first (`first`, its exact name), with the mode and
// time an older reader gives the empty file it makes of it.
host::Status PackSecondName(ArchiveOutput& archive, const std::string& source,
                            const host::FileInfo& info, const std::string& first,
                            std::string field);

}  // namespace packing
