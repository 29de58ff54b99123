// The archive reader: recreates the stored files under the output directory.
//
// Records are read until the archive ends; the header's file count only
// decides whether any record is read at all. Every stored name passes a
// safety check before it reaches the file system, so nothing is ever written
// outside the output directory, and malformed or cut-off archives are
// reported with where they went wrong instead of being read as garbage. The
// files themselves are made by the extractor, beneath the output directory's
// descriptor.
#include "archive/reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/archive_source.h"
#include "archive/attributes.h"
#include "archive/extended_attributes.h"
#include "archive/checksum.h"
#include "archive/extractor.h"
#include "archive/format.h"
#include "archive/job_paths.h"
#include "archive/job_state.h"
#include "archive/code_page.h"
#include "archive/names.h"
#include "archive/owners.h"
#include "archive/pieces.h"
#include "archive/record_decoder.h"
#include "archive/selection.h"
#include "host/console.h"
#include "host/folder.h"
#include "host/users.h"
#include "io/file_copy.h"
#include "paths/path_helpers.h"
#include "report/report.h"
#include "report/run_context.h"

namespace {

namespace fmt = archive_format;

// The observer of an unpack: the request's, or the one that prints the
// job's lines.
UnpackObserver& ObserverOf(const UnpackRequest& request) {
    static UnpackObserver printed_lines;
    return request.observer != nullptr ? *request.observer : printed_lines;
}

// What the extractor calls before it makes each file: nothing unless a
// request's own observer watches, so that an unpack pays no call per file
// for the lines' observer, which watches nothing there.
Extractor::BeforeMaking BeforeMakingFor(const UnpackRequest& request) {
    if (request.observer == nullptr) return nullptr;
    return [observer = request.observer](const std::string& path) { observer->BeforeMaking(path); };
}

bool IsChosen(const UnpackRequest& request, const names::RecordPath& path) {
    return request.members == nullptr || request.members->Takes(path);
}

// Whether reading goes on with the next record.
enum class Step { Next, Stop };

// Records without a name are reported one by one up to this many in a row;
// the rest of such a run is counted and told in one line, so that an archive
// of zeros (eight bytes make such a record) cannot flood the output.
constexpr int kUnnamedShownInARow = 100;

// A directory whose own mode and time are set once the unpack is done, so
// that writing the entries below it does not change them again.
struct DirectoryAttributes {
    std::string path;
    attributes::Attributes attributes;
};

// A file written whole, by the offset where its record ends in the archive.
struct WrittenFile {
    std::string shown;
    std::int64_t end = 0;
};

// A record as the lines about it name it: the line the job's output has
// always had shows the stored name (program form), standard error the path
// it creates, as a Linux user types it.
struct RecordName {
    std::string shown;  // program form, printable
    std::string typed;  // empty for a record without a name
};

// The key of a path in the files an unpack restored.
std::uint64_t PathKey(const std::string& path) { return std::hash<std::string>{}(path); }

// The file whose data is being written. It stays open after a full
// record, since its next piece may follow; its attributes wait for its end.
struct FileUnderWay {
    host::File output;  // not open when the data goes to the stream (-O)
    RecordName shown;
    std::optional<attributes::Attributes> attributes;
    std::int64_t size = 0;        // bytes written so far
    std::int64_t block_size = 0;  // blocks of zeros this large become holes; 0: none
    std::int64_t end = 0;         // where its last record ends in the archive
    // The checksum stored with it, and the one of the data read.
    std::optional<std::uint64_t> stored_checksum = std::nullopt;
    std::optional<checksum::Xxh3> checksum = std::nullopt;
    // The path it creates and the file made there, kept when it is complete
    // for second names of it (no path: not kept).
    std::string path = {};
    std::optional<host::FileIdentity> identity = std::nullopt;
};

// One unpack under way: the archive it reads, where its files go, the run
// of records without a name that it is in, the directories whose
// attributes wait for its end, and a file whose next piece may follow.
struct UnpackRun {
    const UnpackRequest& request;
    const std::string& archive_name;  // as the lines call it
    ByteSource& source;
    RecordDecoder& decoder;  // the same decoder that listing and testing use
    Extractor extractor;
    int unnamed_in_a_row = 0;
    long long unnamed_not_shown = 0;
    std::vector<DirectoryAttributes> directories = {};
    // Where each directory is in `directories`, by the path it creates: a
    // directory recorded again only has its attributes replaced, so memory
    // follows the number of distinct directories, not of records.
    std::unordered_map<std::string, std::size_t> directory_index = {};
    bool output_removed = false;  // the output directory is gone: the unpack stops
    // The files written whole within the source's unchecked span of the
    // last record: a failure found later may have reached them.
    std::deque<WrittenFile> recent = {};
    // The files this unpack wrote whole, by a hash of their path: what a
    // second name of a file may be linked to (the file under the path is
    // checked by its identity before it is).
    std::unordered_map<std::uint64_t, host::FileIdentity> restored = {};
    extended_attributes::Restorer extended = {};
    // Running as root (and not told otherwise): each entry gets its stored
    // owner back, and then its set-user-ID and set-group-ID bits.
    bool restore_owners = false;
    pieces::Chain chain = {};  // what each record is to the files made
    std::optional<FileUnderWay> file = std::nullopt;
    // The block size of the file system the first file large enough to hold
    // a hole was made on, taken for every file after it: output folders
    // seldom span file systems, and a block size of another only makes
    // holes coarser or finer, never the data different.
    std::optional<std::int64_t> block_size = std::nullopt;
    // Data on its way from the archive to a file with holes or a checksum,
    // or to the stream.
    std::vector<char> buffer = std::vector<char>(std::size_t{1} << 20);
};

RecordName NameOf(const fmt::StoredNameParts& name, const names::RecordPath& path) {
    return {names::Printable(code_page::Decoded(name.program)),
            name.program.empty() && name.exact.empty() ? std::string()
                                                       : names::Listed(path, false)};
}

// The line the job's output has always had; why it failed goes to standard
// error, for a person, so that the output lines stay as scripts know them.
void ReportCannotWrite(const RecordName& name, const host::Error& reason) {
    report::Error(report::Kind::CouldNotWrite, name.shown);
    if (!name.typed.empty()) {
        report::Note(name.typed, "cannot write", reason);
    }
}

// -v: the path just restored, on standard error.
void SayRestored(const UnpackRun& run, const RecordName& name) {
    if (run.request.manner.list_names && !name.typed.empty()) report::Name(name.typed);
}

// A file that could not be completed keeps what was written (it may hold the
// only copy of the start of a file): the line says so, after the error that
// stopped it.
void ReportPartial(const RecordName& name) { report::Error(report::Kind::PartialFile, name.shown); }

// Ends a run of records without a name: tells how many were not shown.
void EndUnnamedRun(UnpackRun& run) {
    if (run.unnamed_not_shown > 0) ObserverOf(run.request).UnnamedNotShown(run.unnamed_not_shown);
    run.unnamed_in_a_row = 0;
    run.unnamed_not_shown = 0;
}

// A record whose file is not made: each counts as a failure; past the first
// ones of a run, records without a name are only counted.
void ReportNotWritten(UnpackRun& run, const RecordName& name, const host::Error& reason) {
    // Nothing more can be made once the output directory itself is gone:
    // one line says so, and the unpack stops (UnpackRecord).
    if (run.extractor.OutputRemoved()) {
        EndUnnamedRun(run);
        const std::string& output = run.request.output.shown;
        report::Error(report::Kind::OutputDirectoryRemoved, output.empty() ? "." : output);
        run.output_removed = true;
        return;
    }
    if (!name.typed.empty() || ++run.unnamed_in_a_row <= kUnnamedShownInARow) {
        ReportCannotWrite(name, reason);
        return;
    }
    ++run.unnamed_not_shown;
    report::Record(report::Kind::CouldNotWrite);
}

// The end of the archive ends a run of records without a name too: its
// count comes before the error.
Step ReportTruncated(UnpackRun& run) {
    EndUnnamedRun(run);
    report::Error(report::Kind::TruncatedArchive, run.archive_name);
    return Step::Stop;
}

// Where decoding stopped before the archive's last record: at a read that
// failed (an archive that cannot be read is not a short one), at damage, or
// at the end of the data.
Step ReportEarlyStop(UnpackRun& run) {
    EndUnnamedRun(run);
    ReportDecodeProblem(run.decoder.problem(), run.archive_name);
    return Step::Stop;
}

// ---- Archive input ---------------------------------------------------------------

// Moves past the data of a record that is not recreated.
Step PassOver(UnpackRun& run) {
    if (!run.decoder.SkipData()) return ReportEarlyStop(run);
    return Step::Next;
}

// ---- Attributes ------------------------------------------------------------------

host::FileTime TimeOf(const attributes::Attributes& attributes) {
    return host::FileTime{attributes.seconds, attributes.nanoseconds};
}

bool HasTime(const attributes::Attributes& attributes) {
    return attributes.has_time && attributes.time_fits;
}

// The file system a file or a folder lies on, for the notes on what it refuses.
std::uint64_t DeviceOf(const host::File& file) {
    auto identity = file.Identity();
    return identity ? identity.value().device : 0;
}
std::uint64_t DeviceOf(const host::Folder& folder) {
    auto identity = folder.IdentityOfName(".");
    return identity ? identity.value().device : 0;
}

// Gives an entry its stored owner, when the run restores owners: the ids
// set, or none (host::kUnchangedId) when nothing could be. A failure is
// said on standard error and fails the run; the entry stays the unpack's.
template <typename Target>
owners::Ids ApplyOwner(Target& target, const attributes::Attributes& attributes,
                       bool restore_owners, const std::string& typed) {
    const owners::Ids none{host::kUnchangedId, host::kUnchangedId};
    if (!restore_owners) return none;
    const owners::Ids ids = owners::Restored(attributes);
    if (!ids.Any()) return none;
    if (const host::Status set = target.SetOwner(ids.user, ids.group); !set) {
        report::Error(report::Kind::NotRestored, typed, "owner not restored", set.error());
        return none;
    }
    return ids;
}

// The mode bits an entry may get: set-user-ID only once its user is set,
// set-group-ID only once its group is, so that an archive never makes a
// set-ID file of someone it does not name (a normal user's unpack never
// sets them at all).
std::uint32_t AllowedModeBits(const owners::Ids& set) {
    std::uint32_t bits = attributes::kModeBits & ~attributes::kSetIdBits;
    if (set.user != host::kUnchangedId) bits |= 04000;
    if (set.group != host::kUnchangedId) bits |= 02000;
    return bits;
}

using Stage = extended_attributes::Restorer::Stage;

// Sets what the attributes say, in the order that keeps each: the owner (a
// change of owner clears the set-ID bits and a capability), the mode, then
// the time. The extended attributes come before the time, user.* before the
// mode (it needs an entry that can be written) and the rest after it (an
// ACL sets the group bits again): `restore` sets those of a stage. A mode or
// a time that the file system refuses (a time it cannot hold) leaves the
// entry as it is: its data is all there.
template <typename Target, typename RestoreStage>
void ApplyInOrder(Target& target, const attributes::Attributes& attributes, bool restore_owners,
                  const std::string& typed, RestoreStage restore) {
    const owners::Ids set = ApplyOwner(target, attributes, restore_owners, typed);
    if (!attributes.extended.empty()) restore(Stage::BeforeMode);
    if (attributes.has_mode) (void)target.SetMode(attributes.mode & AllowedModeBits(set));
    if (!attributes.extended.empty()) restore(Stage::AfterMode);
    if (HasTime(attributes)) (void)target.SetTimes(TimeOf(attributes));
}

// The attributes of a file or a folder written here, its extended
// attributes set through its own descriptor; what is refused of them is
// said (`typed` the path) and fails the run.
template <typename Target>
void ApplyAttributes(UnpackRun& run, Target& target, const attributes::Attributes& attributes,
                     const std::string& typed) {
    ApplyInOrder(target, attributes, run.restore_owners, typed, [&](Stage stage) {
        run.extended.Restore(attributes.extended, stage, DeviceOf(target), typed,
                             [&](const std::string& name, std::string_view value) {
                                 return target.SetAttribute(name, value);
                             });
    });
}

// Sets each directory's own owner, mode and time, the deepest and latest
// first, reaching each afresh from the output directory.
void ApplyDirectoryAttributes(UnpackRun& run) {
    for (auto it = run.directories.rbegin(); it != run.directories.rend(); ++it) {
        host::Result<host::Folder> folder = run.extractor.Reach(it->path);
        if (folder) ApplyAttributes(run, folder.value(), it->attributes, names::Typed(it->path));
    }
}

// ---- Records ---------------------------------------------------------------------

// Where a record ends in the archive.
std::int64_t RecordEndOffset(const DecodedRecord& record) {
    return record.offset + static_cast<std::int64_t>(fmt::kRecordHeaderSize) +
           static_cast<std::int64_t>(record.name_field.size()) + record.data_size;
}

// Keeps a file just written whole among the recent ones, as long as the
// source may still find bytes of it wrong; `end`: where its last record ends.
void NoteWrittenAt(UnpackRun& run, std::string shown, std::int64_t end) {
    const std::int64_t span = run.source.UncheckedSpan();
    if (span <= 0) return;
    run.recent.push_back({std::move(shown), end});
    while (run.recent.front().end < end - span) run.recent.pop_front();
}

// How a record's data ends: as its header says, or cut short by the end of
// the archive (inside the name, so that the file is made under part of it).
enum class RecordEnd { AsSaid, InsideName };

// Files smaller than this are written as they are, without looking for
// blocks of zeros: no file system has smaller blocks that matter.
constexpr std::int64_t kSmallestHole = 4096;

// Copies the record's data to the file under way after what it holds, its
// blocks of zeros left as holes, or onto the stream (-O): the bytes copied,
// or nothing after a failure, which is reported here. After a failed read
// the position in the archive is unknown, so reading stops. Reads are cut
// at block boundaries of the file (the rest waits for the next read), so
// that no block is written in two parts.
std::optional<std::int64_t> CopyRecordData(UnpackRun& run, FileUnderWay& file, RecordEnd end) {
    if (end == RecordEnd::InsideName) return 0;
    // Data that can hold no hole and needs no checksum goes from the archive
    // to the file without passing through the program where it can (in the
    // kernel, or from the read-ahead buffer).
    if (file.output.is_open() && file.block_size == 0 && !file.checksum) {
        CopyResult copied = run.decoder.CopyData(file.output);
        if (copied) return copied.value();
        if (copied.failure().side == CopySide::Target) {
            ReportCannotWrite(file.shown, copied.failure().error);
        } else {
            ReportEarlyStop(run);
        }
        return std::nullopt;
    }
    std::vector<char>& buffer = run.buffer;
    const bool on_disk = file.output.is_open();
    const std::int64_t block_size =
        file.block_size <= static_cast<std::int64_t>(buffer.size() / 4) ? file.block_size : 0;
    std::int64_t copied = 0;
    std::size_t held = 0;  // bytes at the buffer's start that wait for the rest of their block
    for (;;) {
        auto got = run.decoder.ReadData(buffer.data() + held, buffer.size() - held);
        if (!got) {
            ReportEarlyStop(run);
            return std::nullopt;
        }
        if (file.checksum) file.checksum->Add(buffer.data() + held, got.value());
        const std::size_t filled = held + got.value();
        std::size_t ready = filled;
        if (got.value() > 0 && block_size > 0) {
            const std::int64_t filled_end = file.size + copied + static_cast<std::int64_t>(filled);
            ready -= static_cast<std::size_t>(std::min<std::int64_t>(
                filled_end % block_size, static_cast<std::int64_t>(filled)));
        }
        const host::Status written =
            on_disk ? WriteLeavingHoles(file.output, buffer.data(), ready, file.size + copied,
                                        block_size)
                    : run.request.manner.to_stream->WriteAll(buffer.data(), ready);
        if (!written) {
            ReportCannotWrite(file.shown, written.error());
            return std::nullopt;
        }
        copied += static_cast<std::int64_t>(ready);
        if (got.value() == 0) return copied;
        held = filled - ready;
        std::memmove(buffer.data(), buffer.data() + ready, held);
    }
}

// Ends the file under way, whose data is all written (or cut short, `cut`):
// its size (its last blocks may be holes), attributes, close and dot. A file
// that was not completed stays as it is and is reported as partial.
Step EndFile(UnpackRun& run, bool cut) {
    FileUnderWay file = std::move(*run.file);
    run.file.reset();
    const bool on_disk = file.output.is_open();
    host::Status closed;
    if (on_disk) {
        // Only a file that ends in a whole block can end in a hole, which
        // leaves it short of its size: a partial last block is written.
        if (file.block_size > 0 && file.size % file.block_size == 0) {
            closed = file.output.Truncate(file.size);
        }
        if (closed && file.attributes) {
            ApplyAttributes(run, file.output, *file.attributes, file.shown.typed);
        }
        const host::Status close = file.output.Close();
        if (closed) closed = close;
        if (!closed) ReportCannotWrite(file.shown, closed.error());
    }
    ObserverOf(run.request).RecordDone();
    if (cut) {
        ReportTruncated(run);
        if (on_disk) ReportPartial(file.shown);
        return Step::Stop;
    }
    if (file.checksum && file.checksum->Value() != *file.stored_checksum) {
        report::Error(report::Kind::DamagedFile, file.shown.shown, "damaged",
                    std::string_view("its data does not match the checksum stored with it"));
        return Step::Next;
    }
    if (!closed) {
        ReportPartial(file.shown);
        return Step::Next;
    }
    NoteWrittenAt(run, file.shown.shown, file.end);
    if (!file.path.empty() && file.identity) run.restored[PathKey(file.path)] = *file.identity;
    SayRestored(run, file.shown);
    return Step::Next;
}

// Ends the file under way, if any, when a record of another file comes.
Step EndFileUnderWay(UnpackRun& run) { return run.file ? EndFile(run, false) : Step::Next; }

// Writes a record's data into the file under way: a full record may be
// followed by the file's next piece, and the file stays open for it; any
// other ends the file.
Step WriteData(UnpackRun& run, std::int32_t data_size, RecordEnd end, std::int64_t record_end) {
    FileUnderWay& file = *run.file;
    const std::optional<std::int64_t> copied = CopyRecordData(run, file, end);
    if (!copied) {
        if (file.output.is_open()) ReportPartial(file.shown);
        run.file.reset();
        return Step::Stop;
    }
    file.size += *copied;
    file.end = record_end;
    const bool cut = *copied < data_size || end == RecordEnd::InsideName;
    if (!cut && data_size == pieces::kPieceSize) return Step::Next;
    return EndFile(run, cut);
}

// The file a record begins, made on disk (`output`) or sent to the stream
// (no `output`), with its first record's data.
Step StartFile(UnpackRun& run, host::File output, const RecordName& name,
               const attributes::Attributes* attributes, std::optional<std::uint64_t> stored_checksum,
               std::int32_t data_size, RecordEnd end, std::int64_t record_end,
               std::string path = {}) {
    std::int64_t block_size = 0;
    if (output.is_open() && data_size >= kSmallestHole) {
        if (!run.block_size) {
            auto block = output.BlockSize();
            run.block_size = block ? block.value() : 0;
        }
        block_size = *run.block_size;
    }
    std::optional<host::FileIdentity> identity;
    if (!path.empty()) {
        if (auto made = output.Identity()) identity = made.value();
    }
    run.file = FileUnderWay{std::move(output), name,
                            attributes ? std::optional(*attributes) : std::nullopt, 0, block_size};
    run.file->path = std::move(path);
    run.file->identity = identity;
    if (stored_checksum) {
        run.file->stored_checksum = stored_checksum;
        run.file->checksum.emplace();
    }
    return WriteData(run, data_size, end, record_end);
}

// A directory record: the directory is made (or kept), its attributes set
// at the end of the unpack.
host::Status MakeDirectoryRecord(UnpackRun& run, const std::string& path,
                                 const attributes::Attributes& attributes) {
    VARKEL_TRY(run.extractor.MakeDirectory(path));
    const auto [at, added] = run.directory_index.try_emplace(path, run.directories.size());
    if (added) {
        run.directories.push_back({path, attributes});
    } else {
        run.directories[at->second].attributes = attributes;
    }
    return {};
}

host::SpecialKind SpecialOf(attributes::Kind kind) {
    switch (kind) {
        case attributes::Kind::Fifo: return host::SpecialKind::Fifo;
        case attributes::Kind::CharacterDevice: return host::SpecialKind::CharacterDevice;
        case attributes::Kind::BlockDevice: return host::SpecialKind::BlockDevice;
        default: return host::SpecialKind::None;
    }
}

// Sets the owner, mode and time of an entry just made that cannot be
// opened (a link, a FIFO, a device), held by a descriptor of its own and
// never followed. An entry that something else replaced meanwhile is left
// alone, and the record counts as not written.
host::Status ApplyNodeAttributes(UnpackRun& run, const RecordName& name, const std::string& path,
                                 const attributes::Attributes& attributes) {
    host::Result<host::Node> node = run.extractor.MadeNode(path, SpecialOf(attributes.kind));
    if (!node) return node.error();
    // Such an entry cannot be opened for its extended attributes: they are
    // set by its name, never following it.
    std::uint64_t device = 0;
    ApplyInOrder(node.value(), attributes, run.restore_owners, name.typed, [&](Stage stage) {
        run.extended.Restore(attributes.extended, stage, device, name.typed,
                             [&](const std::string& attribute, std::string_view value) {
                                 return run.extractor.SetLinkAttribute(path, attribute, value,
                                                                       device);
                             });
    });
    return {};
}

// A link record: the link is made (replacing a file or link of its name),
// its own owner and time set; its target is text, never followed here, and
// a link has no mode of its own.
host::Status MakeLinkRecord(UnpackRun& run, const RecordName& name, const std::string& path,
                            const attributes::Attributes& attributes) {
    if (attributes.link_target.empty()) return host::Refusal("a link to nothing");
    VARKEL_TRY(run.extractor.MakeLink(path, attributes.link_target));
    attributes::Attributes own = attributes;
    own.has_mode = false;
    return ApplyNodeAttributes(run, name, path, own);
}

// A FIFO or device record: the node is made beneath the output directory
// (a device only where the system lets this user make one: root, outside a
// user namespace), private until its owner, mode and time are set.
host::Status MakeSpecialRecord(UnpackRun& run, const RecordName& name, const std::string& path,
                               const attributes::Attributes& attributes) {
    const bool device = attributes::IsDevice(attributes.kind);
    if (device && !attributes.device) return host::Refusal("a device without its numbers");
    const attributes::DeviceNumbers numbers = attributes.device.value_or(attributes::DeviceNumbers{});
    const std::uint32_t first_mode = device || attributes.has_mode ? 0600 : 0666;
    VARKEL_TRY(run.extractor.MakeSpecial(path, SpecialOf(attributes.kind), first_mode,
                                         numbers.major, numbers.minor));
    return ApplyNodeAttributes(run, name, path, attributes);
}

// A second name of a file: linked to the file this unpack restored under
// the first name, never to anything else. When that name was not chosen,
// not restored, or lies outside the output directory, the link cannot come
// back, which names both.
Step ExtractSecondName(UnpackRun& run, const RecordName& name, const std::string& path,
                       const std::string& first_name) {
    const names::RecordPath first = names::PathOf("", first_name);
    const std::string first_shown = names::Listed(first, false);
    const auto restored = first.climbs_out ? run.restored.end() : run.restored.find(PathKey(first.path));
    if (restored == run.restored.end()) {
        EndUnnamedRun(run);
        report::Error(report::Kind::CouldNotWrite, name.shown);
        report::Note(name.typed, "cannot write",
                     "a hard link to `" + first_shown + "', " +
                         (first.climbs_out ? "outside the output directory"
                                           : "which this unpack has not restored"));
        return PassOver(run);
    }
    if (host::Status made = run.extractor.MakeHardLink(first.path, restored->second, path); !made) {
        ReportNotWritten(run, name, made.error());
        return PassOver(run);
    }
    if (run.extractor.ReplacedOwnFile()) report::StoredTwice(name.typed, run.archive_name);
    SayRestored(run, name);
    ObserverOf(run.request).RecordDone();
    return PassOver(run);
}

// A socket record makes nothing: a socket is made by the program that
// listens on it. A person is told.
Step SkipSocket(UnpackRun& run, const RecordName& name) {
    report::Note(name.typed, "not restored", "a socket is made by the program that listens on it");
    ObserverOf(run.request).RecordDone();
    return PassOver(run);
}

// A record of anything but a regular file: no data of its own to write, a
// dot like a file.
Step ExtractWithoutData(UnpackRun& run, const RecordName& name, const std::string& path,
                        const attributes::Attributes& attributes) {
    if (attributes.kind == attributes::Kind::Socket) return SkipSocket(run, name);
    host::Status made;
    if (attributes.kind == attributes::Kind::Directory) {
        made = MakeDirectoryRecord(run, path, attributes);
    } else if (attributes.kind == attributes::Kind::Link) {
        made = MakeLinkRecord(run, name, path, attributes);
    } else {
        made = MakeSpecialRecord(run, name, path, attributes);
    }
    if (!made) {
        ReportNotWritten(run, name, made.error());
        return PassOver(run);
    }
    if (attributes.kind != attributes::Kind::Directory && run.extractor.ReplacedOwnFile()) {
        report::StoredTwice(name.typed, run.archive_name);
    }
    SayRestored(run, name);
    ObserverOf(run.request).RecordDone();
    return PassOver(run);
}

// Says that the leading part of a stored name is not part of the path the
// record creates, in the form the path was read from.
void AnnounceRemoved(const fmt::StoredNameParts& name, const names::RecordPath& path) {
    if (path.removed.empty()) return;
    report::RemovedPrefix(names::Printable(path.removed),
                          names::Printable(names::ReadFrom(name, path)));
}


// Recreates one record's file, under the path its name creates (names.h).
// The job's lines about it show the stored name's program form. Attribute
// text that cannot be read is ignored here (--test reports it).
Step ExtractFile(UnpackRun& run, const fmt::StoredNameParts& name, const names::RecordPath& path,
                 std::int32_t data_size, RecordEnd end, std::int64_t record_end = 0) {
    const RecordName shown = NameOf(name, path);
    if (!shown.typed.empty()) EndUnnamedRun(run);
    std::optional<attributes::Attributes> attributes;
    if (name.has_attributes) attributes = attributes::Parse(name.attributes).attributes;
    const bool second_name = attributes && attributes->kind == attributes::Kind::File &&
                             !attributes->hard_link.empty() && end == RecordEnd::AsSaid;
    const bool without_data =
        attributes && (attributes::WithoutData(attributes->kind) || second_name) &&
        end == RecordEnd::AsSaid;
    const std::optional<std::uint64_t> stored_checksum =
        attributes ? attributes->xxh3 : std::optional<std::uint64_t>();
    const names::Verdict verdict = names::Judge(
        path, without_data && attributes->kind == attributes::Kind::Directory, data_size > 0);
    if (verdict == names::Verdict::ClimbsOut) {
        // A file the archive holds is not restored: the unpack has failed.
        report::Error(report::Kind::NotRestored, names::Listed(path, false), "not written",
                      "a `..' would lead out of the output directory");
        return PassOver(run);
    }
    // The output directory is already there, and its mode and time are the
    // user's.
    if (verdict == names::Verdict::PassOver) return PassOver(run);
    if (verdict == names::Verdict::NoFileName) {
        ReportNotWritten(run, shown, host::Refusal("no file name"));
        return PassOver(run);
    }
    AnnounceRemoved(name, path);
    // Whatever was restored under this path goes now: a file written again
    // comes back when it is complete.
    run.restored.erase(PathKey(path.path));
    if (run.request.manner.to_stream != nullptr) {
        return without_data ? PassOver(run)
                            : StartFile(run, host::File(), shown, nullptr, stored_checksum,
                                        data_size, end, record_end);
    }
    if (second_name) return ExtractSecondName(run, shown, path.path, attributes->hard_link);
    if (without_data) return ExtractWithoutData(run, shown, path.path, *attributes);
    host::Result<host::File> output = run.extractor.Create(path.path);
    if (!output) {
        ReportNotWritten(run, shown, output.error());
        return PassOver(run);
    }
    if (run.extractor.ReplacedOwnFile()) {
        // Two records of this archive write one file: the earlier is lost.
        report::StoredTwice(shown.typed, run.archive_name);
    }
    // A file with attributes is kept by its path once it is complete, for
    // second names of it.
    return StartFile(run, std::move(output.value()), shown, attributes ? &*attributes : nullptr,
                     stored_checksum, data_size, end, record_end,
                     attributes ? path.path : std::string());
}

// Names each file written whole from bytes that may be wrong: those the
// source found, after delivering them, may be wrong, and those within its
// unchecked span before bytes that decoded as damage (the source may have
// been stopped before it could find its own fault).
void ReportPossiblyDamaged(UnpackRun& run) {
    std::int64_t suspect_from = run.source.Finish();
    const std::optional<DecodeProblem>& problem = run.decoder.problem();
    const std::int64_t span = run.source.UncheckedSpan();
    if (problem && problem->kind == DecodeProblem::Kind::Damaged && span > 0) {
        const std::int64_t before_damage = std::max<std::int64_t>(0, problem->offset - span);
        suspect_from = suspect_from < 0 ? before_damage : std::min(suspect_from, before_damage);
    }
    if (suspect_from < 0) return;
    for (const WrittenFile& file : run.recent) {
        if (file.end > suspect_from) report::Error(report::Kind::PossiblyDamaged, file.shown);
    }
}

// A piece that does not follow the file it belongs to: the archive is
// damaged there. The file awaiting another piece ends (incomplete, when
// the stray piece is its own), and the piece is restored under its own
// name, as an older reader restores it, so that nothing of it is lost.
Step ReportStrayPiece(UnpackRun& run, const DecodedRecord& record, const names::RecordPath& path,
                      int piece) {
    const int awaited = run.chain.awaited();
    std::optional<RecordName> incomplete;
    if (awaited > 0 && run.file && run.file->output.is_open()) incomplete = run.file->shown;
    const Step finished = EndFileUnderWay(run);
    EndUnnamedRun(run);
    report::Error(report::Kind::DamagedArchive,
                  run.archive_name + " at byte " + std::to_string(record.offset), "damaged",
                  pieces::StrayReason(names::Listed(path, false), piece, awaited));
    if (incomplete) ReportPartial(*incomplete);
    return finished;
}

Step UnpackRecord(UnpackRun& run) {
    DecodedRecord record;
    if (run.decoder.Next(record)) {
        const fmt::StoredNameParts name = fmt::SplitStoredName(record.name_field);
        const names::RecordPath path = names::PathOf(name);
        const int piece = name.has_attributes ? attributes::Parse(name.attributes).attributes.piece : 0;
        const pieces::Chain::Kind kind = run.chain.Take(path.path, piece, record.data_size);
        if (kind == pieces::Chain::Kind::Continues) {
            // Without a file under way, the file it belongs to was not
            // chosen, or could not be made.
            return run.file ? WriteData(run, record.data_size, RecordEnd::AsSaid,
                                        RecordEndOffset(record))
                            : PassOver(run);
        }
        const Step finished = kind == pieces::Chain::Kind::Stray
                                  ? ReportStrayPiece(run, record, path, piece)
                                  : EndFileUnderWay(run);
        if (finished == Step::Stop) return Step::Stop;
        // A record not asked for is passed over without a dot.
        if (!IsChosen(run.request, path)) return PassOver(run);
        const Step step = ExtractFile(run, name, path, record.data_size, RecordEnd::AsSaid,
                                      RecordEndOffset(record));
        return run.output_removed ? Step::Stop : step;
    }
    // The archive ends, or stops being readable: the file under way ends here.
    if (EndFileUnderWay(run) == Step::Stop) return Step::Stop;
    const std::optional<DecodeProblem>& problem = run.decoder.problem();
    if (!problem) return Step::Stop;  // the archive ends exactly after a record
    if (problem->kind == DecodeProblem::Kind::Damaged) return ReportEarlyStop(run);
    if (!record.name_complete) {
        // The archive ends inside the name: the file is still made, empty,
        // under the part of the name before the NUL that was read.
        const fmt::StoredNameParts name{fmt::SplitStoredName(record.name_field).program, {}};
        const names::RecordPath path = names::PathOf(name);
        if (IsChosen(run.request, path) && ExtractFile(run, name, path, 0, RecordEnd::InsideName) == Step::Stop) {
            return Step::Stop;
        }
    }
    // After a read that failed nothing that follows can be trusted.
    return ReportEarlyStop(run);
}

// Opens the output directory, creating it when it is missing, and makes it
// the current directory; with none named the current directory is the
// output directory. Every file is then made beneath this descriptor.
host::Result<host::Folder> OpenOutputDirectory(const JobPath& output) {
    if (output.shown.empty()) return host::Folder::Open(".");
    auto folder = host::Folder::Open(output.path);
    if (!folder) {
        (void)CreateDir(output.path.c_str());
        folder = host::Folder::Open(output.path);
    }
    if (!folder) return folder;
    if (host::Status entered = folder.value().MakeCurrent(); !entered) return entered.error();
    return folder;
}

// The same, after the lines that say so, reporting an output directory
// that cannot be entered.
std::optional<host::Folder> EnterOutputDirectory(const UnpackRequest& request) {
    ObserverOf(request).Starting(!request.output.shown.empty());
    host::Result<host::Folder> folder = OpenOutputDirectory(request.output);
    if (folder) return std::move(folder.value());
    report::Error(report::Kind::CannotEnterOutputDirectory, request.output.shown, "cannot enter",
                  folder.error());
    return std::nullopt;
}

// Reads the archive's records from `source` into the output directory.
void ReadRecords(const UnpackRequest& request, const std::string& archive_name,
                 const std::optional<host::FileIdentity>& identity, host::Folder output,
                 ByteSource& source) {
    RecordDecoder decoder(source);
    fmt::HeaderBytes header{};
    if (!decoder.ReadHeader(header)) {
        ReportDecodeProblem(decoder.problem(), archive_name);
        return;
    }
    ObserverOf(request).HeaderRead(header);
    if (fmt::GetInt32(header.data() + fmt::kFileCountOffset) >= 1) {
        UnpackRun run{request, archive_name, source, decoder,
                      Extractor(std::move(output), identity, request.manner.keep_old_files,
                                BeforeMakingFor(request))};
        run.restore_owners = host::EffectiveUserId() == 0 && !request.manner.no_same_owner;
        while (UnpackRecord(run) == Step::Next) {
        }
        (void)EndFileUnderWay(run);
        EndUnnamedRun(run);
        ReportPossiblyDamaged(run);
        ApplyDirectoryAttributes(run);
    }
    (void)source.Finish();
    host::FlushOutput();
    names::SayIfDecoded(archive_name);
    if (request.members != nullptr) selection::ReportNotFound(*request.members);
}

// Unpacks the records `source` delivers: the job's lines, then the records,
// under the output directory.
void UnpackFrom(const UnpackRequest& request, const std::string& archive_name,
                const std::optional<host::FileIdentity>& identity, ByteSource& source) {
    std::optional<host::Folder> output = EnterOutputDirectory(request);
    if (output) ReadRecords(request, archive_name, identity, std::move(*output), source);
}

void UnpackArchive(const UnpackRequest& request, const std::string& archive_name,
                   host::Result<ArchiveSource> opened) {
    std::optional<host::Folder> output = EnterOutputDirectory(request);
    if (!output) return;
    // Only a regular file is read this way: its size bounds the records.
    host::Result<std::int64_t> size =
        opened ? opened.value().Size() : host::Result<std::int64_t>(opened.error());
    if (!size) {
        report::Error(report::Kind::CannotOpenArchive, archive_name, "cannot open", size.error());
        return;
    }
    // Records are read in small pieces: headers, names, small files.
    FileSource source(opened.value().file(), size.value(), fmt::kCopyBufferSize);
    ReadRecords(request, archive_name, opened.value().identity(), std::move(*output), source);
}

}  // namespace

void unpackfiles(std::string archive_name) { unpack_archive_at(JobPath{archive_name, archive_name}); }

UnpackRequest UnpackRequestFromSettings() {
    UnpackRequest request;
    if (!DIR_OUT.empty()) request.output = OutputDirectoryPath();
    return request;
}

void unpack_archive_at(const JobPath& archive) {
    // Opened before the directory changes: the path is relative to the caller's.
    unpack_archive_source(UnpackRequestFromSettings(), archive.shown, ArchiveSource::Open(archive));
}

void unpack_archive_source(const UnpackRequest& request, const std::string& archive_name,
                           host::Result<ArchiveSource> archive) {
    UnpackArchive(request, archive_name, std::move(archive));
}

void unpack_archive_from(const UnpackRequest& request, const std::string& archive_name,
                         const host::File& archive, ByteSource& source) {
    std::optional<host::FileIdentity> identity;
    if (auto known = archive.Identity()) identity = known.value();
    UnpackFrom(request, archive_name, identity, source);
}

// ---- The job's lines -------------------------------------------------------------

void UnpackObserver::Starting(bool output_named) {
    host::Print("char* StartingDir;\n");
    host::Print("GetCurrentDirectory(DirNameSize,StartingDir); TODO TODO TODO !\n");
    if (!output_named) host::Print("No Output Directory specified , assuming current directory..");
    host::Print("SetCurrentDirectory(DIR_OUT.c_str());\n");
}

void UnpackObserver::HeaderRead(const archive_format::HeaderBytes& header) {
    namespace fmt = archive_format;
    host::Print(std::string{header[0], header[1]} + "\n");
    host::Print("Password protection = " + std::string(1, header[fmt::kProtectionOffset]) + "\n");
    host::Print("Size = " + std::to_string(fmt::GetInt32(header.data() + fmt::kSizeFieldOffset)) +
                "\n");
    host::Print("Files inside = " +
                std::to_string(fmt::GetInt32(header.data() + fmt::kFileCountOffset)) + "\n");
    host::Print("\n");
}

void UnpackObserver::RecordDone() {
    host::Print(".");
    FlushProgress();
}

void UnpackObserver::UnnamedNotShown(long long count) {
    host::Print("\n... and " + std::to_string(count) + " more records without a name\n");
}
