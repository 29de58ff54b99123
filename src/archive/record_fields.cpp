/*
 * Builds the name field of each packed entry and writes the records made of a name field alone. A
 * field starts as a stored name checked by CheckStoredName. It then gets attribute text, through
 * PackWithoutData, AddFileAttributes or PackSecondName. Next come extended-attribute words, kept
 * within the room left after reserving space for checksum words. With checksums requested, it ends
 * with placeholder checksum words whose zero digits are replaced once the bytes they cover are
 * known. LookAtName decides which names are stored without data, and WriteFieldOnly writes those
 * records. An entry refused for its name is reported where it is refused and signalled through
 * `fits` or `storable`.
 */
#include "archive/record_fields.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "archive/attributes.h"
#include "archive/code_page.h"
#include "archive/extended_attributes.h"
#include "archive/format.h"
#include "archive/names.h"
#include "archive/owners.h"
#include "archive/windows_names.h"
#include "host/look.h"
#include "host/path.h"
#include "report/report.h"

namespace packing {

namespace {

namespace fmt = archive_format;

attributes::Attributes AttributesOf(attributes::Kind kind, std::uint32_t mode, host::FileTime mtime,
                                    std::uint32_t uid, std::uint32_t gid) {
    attributes::Attributes made;
    made.kind = kind;
    // Only the bits in attributes::kModeBits are kept of the mode; owners::Describe then fills in
    // the owner part from the numeric ids.
    made.mode = mode & attributes::kModeBits;
    made.seconds = mtime.seconds;
    made.nanoseconds = mtime.nanoseconds;
    owners::Describe(uid, gid, made);
    return made;
}

// Appends the words of the extended attributes that fit the name field (the
// format's limit, or what the Windows program reads whole when packing for
// it); those that do not are left out, which is said on standard error. A
// field that lost its attribute text on the way to Windows takes none.
// `reserved`: the bytes kept free for the checksum words that follow.
void AddExtendedWords(std::string& field, const std::vector<extended_attributes::Extended>& extended,
                      const std::string& source, std::size_t reserved) {
    if (!fmt::SplitStoredName(field).has_attributes) return;
    const std::size_t limit = code_page::PacksForWindows()
                                  ? windows_names::kMaxFieldLength
                                  : static_cast<std::size_t>(fmt::kMaxNameFieldLength);
    // If the reserve is larger than the limit, `most` is 0 and every attribute is left out.
    const std::size_t most = limit - std::min(reserved, limit);
    std::size_t left_out = 0;
    for (const extended_attributes::Extended& attribute : extended) {
        const std::string word = " " + attributes::ExtendedWord(attribute);
        // Each attribute is tried on its own, so one too large does not stop a smaller one after
        // it. For example, with the field at 200 bytes and most 215, a 20-byte word is skipped but
        // a following 10-byte word is appended.
        if (field.size() + word.size() > most) {
            ++left_out;
            continue;
        }
        field += word;
    }
    if (left_out == 0) return;
    // The entry is still packed; one line gives how many attributes were dropped.
    report::Error(report::Kind::NotPacked, report::Subject::HostPath(source),
                  std::to_string(left_out) + " extended attributes not packed",
                  "a name field holds " + std::to_string(limit) + " bytes at most");
}

// The extended attributes to store of the name `source` itself.
std::vector<extended_attributes::Extended> ExtendedOfName(const std::string& source) {
    const host::HostPath path{source};
    // The attributes are read through the path, where AddFileAttributes reads them from the open
    // file.
    return extended_attributes::Collect(
        host::AttributeNames(path),
        [&](const std::string& name) { return host::AttributeValue(path, name); },
        report::Subject::HostPath(source));
}

// What a name that holds no data is, as its record says it.
attributes::Kind KindWithoutData(const host::LinkInfo& info) {
    // Checked first, so a link whose target is a device or a directory is stored as a link.
    if (info.is_link) return attributes::Kind::Link;
    switch (info.special) {
        case host::SpecialKind::Fifo: return attributes::Kind::Fifo;
        case host::SpecialKind::CharacterDevice: return attributes::Kind::CharacterDevice;
        case host::SpecialKind::BlockDevice: return attributes::Kind::BlockDevice;
        case host::SpecialKind::Socket: return attributes::Kind::Socket;
        case host::SpecialKind::None: break;
    }
    // Reached by a name that is neither a link nor special; LookAtName passes such a name here
    // only when it is a directory.
    return attributes::Kind::Directory;
}

// Completes a name field that asks for attributes with their text; false
// when the whole no longer fits the archive, which is reported here.
host::Status AddAttributeText(ArchiveOutput& archive, const std::string& source,
                              const attributes::Attributes& attributes, std::string& field,
                              bool& fits) {
    field += attributes::Format(attributes);
    // A file's data comes back under its program form alone; a folder or a
    // link needs its attributes to be one.
    windows_names::FitWindowsBuffer(field, attributes.kind == attributes::Kind::File);
    // Measured after FitWindowsBuffer, on the field as it will be stored.
    fits = names::FitsArchive(field);
    if (fits) return {};
    return ReportError(archive, report::Kind::NameTooLong,
                       report::Subject::HostPath(source));
}

// Appends `word` to the attribute text of `field`.
void AppendWord(std::string& field, std::string_view word) {
    // A separator goes in only when attribute text is already there, so the first word needs none.
    if (!fmt::SplitStoredName(field).attributes.empty()) field += checksum::kWordSeparator;
    field += word;
}

// The bytes kept free in a name field for the checksum words to come.
std::size_t ReservedFor(const ArchiveOutput& archive, bool of_data) {
    // Nothing is reserved when checksums are off.
    return archive.request.checksums ? ChecksumWordsSize(of_data) : 0;
}

// A record of no data: its header and its name field, whose record
// checksum (with checksums on) covers the two.
host::Status WriteFieldOnly(ArchiveOutput& archive, const std::string& source, std::string field) {
    // With checksums on, only the record word is added, since there is no data. The sum covers a
    // data size of 0 and the field with its digits still zeros. The digits are then replaced in
    // place, so the field's length does not change and the header size stays right.
    if (archive.request.checksums) {
        bool fits = false;
        if (host::Status added = AddChecksumWords(archive, source, field, false, fits);
            !added || !fits) {
            return added;
        }
        const checksum::RecordWord word = ChecksumWordsOf(field)->record;
        checksum::Xxh3 sum;
        checksum::AddRecordStart(sum, 0, field, word);
        field.replace(word.digits_at, checksum::kDigits, checksum::Hex(sum.Value()));
    }
    windows_names::TellWindowsBuffer(field);
    // The header gives no data bytes and the field's final length, taken after every change above.
    const auto header = fmt::EncodeRecordHeader({0, static_cast<std::int32_t>(field.size())});
    archive.sink.BeginEntry();
    VARKEL_TRY(archive.sink.Append({header.data(), header.size()}));
    return archive.sink.Append(field);
}

}  // namespace

host::Status CheckStoredName(ArchiveOutput& archive, const std::string& source,
                             const std::string& field, bool makes_directory, bool& storable) {
    // Cleared first, so every early return leaves the entry out.
    storable = false;
    const fmt::StoredNameParts parts = fmt::SplitStoredName(field);
    const names::RecordPath path = names::PathOf(parts);
    // A name empty in both forms is still stored, with a note only; any other name must get the
    // Make verdict.
    if (parts.program.empty() && parts.exact.empty()) {
        report::Note(report::Subject::HostPath(source), "stored without a name",
                     "unpacking cannot make a file of it");
    } else if (names::Judge(path, makes_directory) != names::Verdict::Make) {
        return ReportError(archive, report::Kind::EmptyName,
                           report::Subject::HostPath(source));
    }
    if (!names::FitsArchive(field)) {
        return ReportError(archive, report::Kind::NameTooLong,
                           report::Subject::HostPath(source));
    }
    // Kept on the archive for the entry about to be written, from the path the checks just used.
    archive.entry_path_hash = std::hash<std::string>{}(path.path);
    storable = true;
    return {};
}

std::optional<ChecksumWords> ChecksumWordsOf(std::string_view field) {
    const std::optional<checksum::RecordWord> record = checksum::FindRecordWord(field);
    if (!record) return std::nullopt;
    ChecksumWords words{*record, std::nullopt};
    const std::size_t data_word = checksum::kDataWord.size() + checksum::kDigits;
    // The data word is recognized only when the text right before the record word's covered end is
    // kDataWord followed by kDigits digits. data_digits_at then points at those digits.
    if (record->covered >= data_word &&
        field.substr(record->covered - data_word, checksum::kDataWord.size()) == checksum::kDataWord) {
        words.data_digits_at = record->covered - checksum::kDigits;
    }
    return words;
}

std::size_t ChecksumWordsSize(bool of_data) {
    const std::size_t record = 1 + checksum::kRecordWord.size() + checksum::kDigits;
    // Each word is counted with its separator, even the first, which may need none, so the
    // reservation is never short.
    return of_data ? record + 1 + checksum::kDataWord.size() + checksum::kDigits : record;
}

void AppendRecordWord(std::string& field) {
    AppendWord(field, checksum::Placeholder(checksum::kRecordWord));
}

host::Status AddChecksumWords(ArchiveOutput& archive, const std::string& source, std::string& field,
                              bool of_data, bool& fits) {
    const fmt::StoredNameParts parts = fmt::SplitStoredName(field);
    // A name with no attribute text is rewritten with an empty attribute part, using its exact
    // form or else its program path, so that the words have a place to go.
    if (!parts.has_attributes) {
        field = fmt::WithAttributes(parts.program,
                                    parts.exact.empty() ? names::PathOf(parts).path : parts.exact, "");
    }
    // The data word must come just before the record word, since ChecksumWordsOf looks for it
    // there.
    if (of_data) AppendWord(field, checksum::Placeholder(checksum::kDataWord));
    AppendRecordWord(field);
    fits = names::FitsArchive(field);
    if (fits) return {};
    return ReportError(archive, report::Kind::NameTooLong,
                       report::Subject::HostPath(source));
}

host::Status PackWithoutData(ArchiveOutput& archive, const std::string& source,
                             const host::LinkInfo& info, std::string field) {
    attributes::Attributes made =
        AttributesOf(KindWithoutData(info), info.mode, info.mtime, info.owner, info.group);
    // Device numbers are stored only for the device kinds; other kinds leave them unset.
    if (attributes::IsDevice(made.kind)) {
        made.device = attributes::DeviceNumbers{info.device_major, info.device_minor};
    }
    if (info.is_link) {
        auto target = host::ReadLink(host::HostPath{source});
        // A link whose target cannot be read is reported and left out, with no record written.
        if (!target) {
            return ReportError(archive, report::Kind::CannotOpenFile,
                               report::Subject::HostPath(source), "cannot open", target.error());
        }
        made.link_target = std::move(target.value());
    }
    bool fits = false;
    if (host::Status added = AddAttributeText(archive, source, made, field, fits); !added || !fits) {
        return added;
    }
    // Only the record word is reserved, as a record without data gets no data word.
    AddExtendedWords(field, ExtendedOfName(source), source, ReservedFor(archive, false));
    return WriteFieldOnly(archive, source, std::move(field));
}

host::Status LookAtName(ArchiveOutput& archive, const std::string& source,
                        std::optional<host::LinkInfo>& without_data, bool& looked) {
    auto look = host::ExamineName(host::HostPath{source});
    // Set before the failure check, so `looked` is true exactly when the name could be examined.
    looked = look.ok();
    if (!look) {
        return ReportError(archive, report::Kind::CannotOpenFile,
                           report::Subject::HostPath(source), "cannot open", look.error());
    }
    // A regular file leaves without_data empty and is packed with its data.
    if (look.value().is_link || look.value().kind == host::EntryKind::Directory ||
        look.value().special != host::SpecialKind::None) {
        without_data = look.value();
    }
    return {};
}

host::Status AddFileAttributes(ArchiveOutput& archive, MeasuredSource& measured,
                               const std::string& source, std::string& field,
                               std::optional<host::FileInfo>& info, bool& fits) {
    fits = true;
    // Taken from the measured source, so the attributes match the open file whose bytes are
    // stored.
    info = measured.info;
    const attributes::Attributes made =
        AttributesOf(attributes::Kind::File, info->mode, info->mtime, info->owner, info->group);
    if (host::Status added = AddAttributeText(archive, source, made, field, fits); !added || !fits) {
        return added;
    }
    // A second name of a file already packed stores no attributes of its own.
    if (info->links > 1 && archive.first_names.count(FileKey(*info)) > 0) return {};
    const host::File& file = measured.file;
    AddExtendedWords(field,
                     extended_attributes::Collect(
                         file.AttributeNames(),
                         [&](const std::string& name) { return file.AttributeValue(name); },
                         report::Subject::HostPath(source)),
                     source, ReservedFor(archive, true));
    return {};
}

host::Status PackSecondName(ArchiveOutput& archive, const std::string& source,
                            const host::FileInfo& info, const std::string& first,
                            std::string field) {
    attributes::Attributes made =
        AttributesOf(attributes::Kind::File, info.mode, info.mtime, info.owner, info.group);
    // Names the first name. No extended attributes are added, since they belong to that first
    // record.
    made.hard_link = first;
    bool fits = false;
    if (host::Status added = AddAttributeText(archive, source, made, field, fits); !added || !fits) {
        return added;
    }
    return WriteFieldOnly(archive, source, std::move(field));
}

}  // namespace packing
