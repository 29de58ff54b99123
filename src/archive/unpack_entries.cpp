// The entries an unpack makes: a regular file's data (on disk, with holes
// where it has blocks of zeros, or onto the stream for -O), directories,
// links, FIFOs, devices and second names of files.
#include "archive/unpack_entries.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "archive/names.h"
#include "io/file_copy.h"
#include "report/report.h"

namespace unpacking {
namespace {

// ---- Files -----------------------------------------------------------------------

// An entry made (or sent) from records that its checksums call damaged.
void ReportDamaged(const ArchiveEntry& entry, const RecordName& name) {
    ReportDamaged(name, DamageReason(entry));
}

// Keeps a file just written whole among the recent ones, as long as the
// source may still find bytes of it wrong; `end`: where its last record ends.
void NoteWrittenAt(UnpackRun& run, std::string shown, std::int64_t end) {
    const std::int64_t span = run.source.UncheckedSpan();
    if (span <= 0) return;
    run.recent.push_back({std::move(shown), end});
    while (run.recent.front().end < end - span) run.recent.pop_front();
}

// Where an entry's data goes: a file made on disk, or the stream (-O).
struct DataTarget {
    host::File* file = nullptr;  // null: the stream
    std::int64_t block_size = 0;  // blocks of zeros this large become holes; 0: none
};

// How copying an entry's data ended.
enum class Copied { Whole, Cut, ReadFailed, WriteFailed };

// Copies the entry's data, across its pieces, to its target: onto the
// stream, or into the file with its blocks of zeros left as holes. Reads
// are cut at block boundaries of the file (the rest waits for the next
// read), so that no block is written in two parts. `written`: the bytes
// that reached the target.
Copied CopyThroughBuffer(UnpackRun& run, const DataTarget& target, std::int64_t& written,
                         host::Error& failure) {
    std::vector<char>& buffer = run.buffer;
    const std::int64_t block_size =
        target.block_size <= static_cast<std::int64_t>(buffer.size() / 4) ? target.block_size : 0;
    std::size_t held = 0;  // bytes at the buffer's start that wait for the rest of their block
    for (;;) {
        auto got = run.walk.Read(buffer.data() + held, buffer.size() - held);
        if (!got) {
            failure = got.error();
            return Copied::ReadFailed;
        }
        const std::size_t filled = held + got.value();
        std::size_t ready = filled;
        if (got.value() > 0 && block_size > 0) {
            const std::int64_t filled_end = written + static_cast<std::int64_t>(filled);
            ready -= static_cast<std::size_t>(
                std::min<std::int64_t>(filled_end % block_size, static_cast<std::int64_t>(filled)));
        }
        const host::Status sent =
            target.file != nullptr
                ? WriteLeavingHoles(*target.file, buffer.data(), ready, written, block_size)
                : run.request.manner.to_stream->WriteAll(buffer.data(), ready);
        if (!sent) {
            failure = sent.error();
            return Copied::WriteFailed;
        }
        written += static_cast<std::int64_t>(ready);
        if (got.value() == 0) return run.walk.entry_cut() ? Copied::Cut : Copied::Whole;
        held = filled - ready;
        std::memmove(buffer.data(), buffer.data() + ready, held);
    }
}

// The same, through the kernel where it can when the data needs no holes
// and no checksum (the walk reads it through the program when it does).
Copied CopyEntryData(UnpackRun& run, const DataTarget& target, std::int64_t& written,
                     host::Error& failure) {
    if (target.file == nullptr || target.block_size > 0) {
        return CopyThroughBuffer(run, target, written, failure);
    }
    CopyResult copied = run.walk.CopyTo(*target.file);
    if (!copied) {
        failure = copied.failure().error;
        return copied.failure().side == CopySide::Target ? Copied::WriteFailed : Copied::ReadFailed;
    }
    written = copied.value();
    return run.walk.entry_cut() ? Copied::Cut : Copied::Whole;
}

// What ended a file's data short: the line of the failure, then the line
// that the file stays as far as it was written. Reading stops.
Step ReportDataStopped(UnpackRun& run, const ArchiveEntry& entry, const RecordName& name,
                       bool on_disk, Copied how, const host::Error& failure) {
    if (how == Copied::WriteFailed) {
        ReportCannotWrite(name, failure);
        run.problem_reported = true;
    } else if (how == Copied::ReadFailed) {
        ReportEarlyStop(run);
    }
    if (how == Copied::Cut) {
        ObserverOf(run.request).RecordDone();
        ReportTruncated(run);
    }
    if (on_disk) ReportPartial(name);
    (void)entry;
    return Step::Stop;
}

}  // namespace

void ReportDamaged(const RecordName& name, const std::string& reason) {
    report::Error(report::Kind::DamagedFile, name.shown, "damaged", reason);
}

bool EndFileOnDisk(AttributeRestorer& restorer, host::File& file,
                   const attributes::Attributes* attributes, const RecordName& name,
                   std::int64_t size, std::int64_t block_size) {
    host::Status closed;
    // Only a file that ends in a whole block can end in a hole, which
    // leaves it short of its size: a partial last block is written.
    if (block_size > 0 && size % block_size == 0) closed = file.Truncate(size);
    if (closed && attributes != nullptr) restorer.Apply(file, *attributes, name.typed);
    const host::Status close = file.Close();
    if (closed) closed = close;
    if (!closed) ReportCannotWrite(name, closed.error());
    return closed.ok();
}

namespace {

// The entry's stored attributes, when it has any.
const attributes::Attributes* AttributesOf(const ArchiveEntry& entry) {
    return entry.has_attributes ? &entry.attributes : nullptr;
}

}  // namespace

// A regular file's data, made on disk in `output` (not open: onto the
// stream), then its checks: the dot, a checksum that calls it damaged, the
// -v line.
Step WriteFile(UnpackRun& run, const ArchiveEntry& entry, const RecordName& name,
               host::File output) {
    const bool on_disk = output.is_open();
    DataTarget target{on_disk ? &output : nullptr, 0};
    if (on_disk && entry.first_data_size >= kSmallestHole) {
        if (!run.block_size) {
            auto block = output.BlockSize();
            run.block_size = block ? block.value() : 0;
        }
        target.block_size = *run.block_size;
    }
    std::optional<host::FileIdentity> identity;
    std::optional<host::Error> unidentified;
    if (on_disk && entry.has_attributes) {
        auto made = output.Identity();
        if (made) {
            identity = made.value();
        } else {
            unidentified = made.error();
        }
    }
    std::int64_t written = 0;
    host::Error failure;
    const Copied how = CopyEntryData(run, target, written, failure);
    if (how != Copied::Whole) {
        if (on_disk && how == Copied::Cut) {
            (void)EndFileOnDisk(run.attributes, output, AttributesOf(entry), name, written,
                                target.block_size);
        }
        return ReportDataStopped(run, entry, name, on_disk, how, failure);
    }
    const bool completed =
        !on_disk || EndFileOnDisk(run.attributes, output, AttributesOf(entry), name, written,
                                  target.block_size);
    const ArchiveEntry& done = run.walk.current();
    FileWritten written_whole{on_disk, completed, std::nullopt, done.end, identity, unidentified};
    if (ChecksumDamaged(done)) written_whole.damage = DamageReason(done);
    return TellFileWritten(run, name, entry.path.path, written_whole);
}

Step TellFileWritten(UnpackRun& run, const RecordName& name, const std::string& path,
                     const FileWritten& written) {
    ObserverOf(run.request).RecordDone();
    if (written.damage) {
        ReportDamaged(name, *written.damage);
        return Step::Next;
    }
    if (!written.completed) {
        ReportPartial(name);
        return Step::Next;
    }
    NoteWrittenAt(run, name.shown, written.end);
    if (written.on_disk) run.last_file = name;
    if (written.identity) run.restored[PathKey(path)] = *written.identity;
    if (written.unidentified) run.unidentified[PathKey(path)] = *written.unidentified;
    SayRestored(run, name);
    return Step::Next;
}

// ---- Entries without data --------------------------------------------------------

host::Status MakeDirectoryEntry(UnpackRun& run, const std::string& path,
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

namespace {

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
// alone, and the entry counts as not written.
host::Status ApplyNodeAttributes(UnpackRun& run, const RecordName& name, const std::string& path,
                                 const attributes::Attributes& attributes) {
    host::Result<host::Node> node = run.extractor.MadeNode(path, SpecialOf(attributes.kind));
    if (!node) return node.error();
    // Such an entry cannot be opened for its extended attributes: they are
    // set by its name, never following it.
    run.attributes.ApplyToNode(node.value(), attributes, name.typed,
                               [&](const std::string& attribute, std::string_view value,
                                   std::uint64_t& device) {
                                   return run.extractor.SetLinkAttribute(path, attribute, value,
                                                                         device);
                               });
    return {};
}

// A link entry: the link is made (replacing a file or link of its name),
// its own owner and time set; its target is text, never followed here, and
// a link has no mode of its own.
host::Status MakeLinkEntry(UnpackRun& run, const RecordName& name, const std::string& path,
                           const attributes::Attributes& attributes) {
    VARKEL_TRY(run.extractor.MakeLink(path, attributes.link_target));
    attributes::Attributes own = attributes;
    own.has_mode = false;
    return ApplyNodeAttributes(run, name, path, own);
}

// A FIFO or device entry: the node is made beneath the output directory
// (a device only where the system lets this user make one: root, outside a
// user namespace), private until its owner, mode and time are set.
host::Status MakeSpecialEntry(UnpackRun& run, const RecordName& name, const std::string& path,
                              const attributes::Attributes& attributes) {
    const bool device = attributes::IsDevice(attributes.kind);
    const attributes::DeviceNumbers numbers = attributes.device.value_or(attributes::DeviceNumbers{});
    const std::uint32_t first_mode = device || attributes.has_mode ? 0600 : 0666;
    VARKEL_TRY(run.extractor.MakeSpecial(path, SpecialOf(attributes.kind), first_mode,
                                         numbers.major, numbers.minor));
    return ApplyNodeAttributes(run, name, path, attributes);
}

}  // namespace

bool PassOverDamaged(UnpackRun& run, const RecordName& name) {
    run.walk.Skip();
    const ArchiveEntry& done = run.walk.current();
    if (!ChecksumDamaged(done)) return false;
    ReportDamaged(done, name);
    return true;
}

// An entry that is made and needs no more: the dot and the -v line, or the
// line that its record is damaged.
Step Made(UnpackRun& run, const RecordName& name) {
    run.walk.Skip();
    const ArchiveEntry& done = run.walk.current();
    return TellMade(run, name,
                    ChecksumDamaged(done) ? std::optional<std::string>(DamageReason(done))
                                          : std::nullopt);
}

Step TellMade(UnpackRun& run, const RecordName& name, const std::optional<std::string>& damage) {
    if (!damage) SayRestored(run, name);
    ObserverOf(run.request).RecordDone();
    if (damage) ReportDamaged(name, *damage);
    return Step::Next;
}
// A second name of a file: linked to the file this unpack restored under
// the first name, never to anything else. When that name was not chosen,
// not restored, or could not be made, the link cannot come back, which
// names both.
Step ExtractSecondName(UnpackRun& run, const ArchiveEntry& entry, const RecordName& name) {
    const std::string& first = entry.first_name.path;
    const auto restored = run.restored.find(PathKey(first));
    if (const auto unidentified = run.unidentified.find(PathKey(first));
        restored == run.restored.end() && unidentified != run.unidentified.end()) {
        ReportNotWritten(run, name, unidentified->second);
        return PassOver(run);
    }
    if (restored == run.restored.end()) {
        EndUnnamedRun(run);
        report::Error(report::Kind::CouldNotWrite, name.shown);
        report::Note(name.typed, "cannot write",
                     "a hard link to `" + names::Listed(entry.first_name, false) +
                         "', which this unpack has not restored");
        return PassOver(run);
    }
    if (host::Status made = run.extractor.MakeHardLink(first, restored->second, entry.path.path);
        !made) {
        ReportNotWritten(run, name, made.error());
        return PassOver(run);
    }
    return Made(run, name);
}

namespace {

// A socket entry makes nothing: a socket is made by the program that
// listens on it. A person is told.
Step SkipSocket(UnpackRun& run, const RecordName& name) {
    report::Note(name.typed, "not restored", "a socket is made by the program that listens on it");
    ObserverOf(run.request).RecordDone();
    (void)PassOverDamaged(run, name);
    return Step::Next;
}

}  // namespace

// An entry of anything but a regular file: no data of its own to write, a
// dot like a file.
Step ExtractWithoutData(UnpackRun& run, const ArchiveEntry& entry, const RecordName& name) {
    const attributes::Attributes& attributes = entry.attributes;
    if (attributes.kind == attributes::Kind::Socket) return SkipSocket(run, name);
    host::Status made;
    if (attributes.kind == attributes::Kind::Directory) {
        made = MakeDirectoryEntry(run, entry.path.path, attributes);
    } else if (attributes.kind == attributes::Kind::Link) {
        made = MakeLinkEntry(run, name, entry.path.path, attributes);
    } else {
        made = MakeSpecialEntry(run, name, entry.path.path, attributes);
    }
    if (!made) {
        ReportNotWritten(run, name, made.error());
        return PassOver(run);
    }
    return Made(run, name);
}

// ---- -O --------------------------------------------------------------------------

// -O of a second name: the data of its first name, read again where the
// first name's entry begins (a plain archive at that offset, a compressed
// one through the tool once more). From a pipe it cannot be read again: the
// name is told, and the run fails.
Step StreamSecondName(UnpackRun& run, const ArchiveEntry& entry, const RecordName& name) {
    const auto first = run.file_offsets.find(PathKey(entry.first_name.path));
    std::unique_ptr<ByteSource> again;
    if (first != run.file_offsets.end() && run.read_again) again = run.read_again(first->second);
    if (!again) {
        report::Error(report::Kind::NotRestored, name.typed, "not written",
                      "a hard link to `" + names::Listed(entry.first_name, false) +
                          "', whose data cannot be read again from a pipe");
        return PassOver(run);
    }
    ArchiveWalk first_walk(*again);
    const ArchiveEntry* first_entry = first_walk.Next();
    CopyResult copied = first_entry != nullptr
                            ? first_walk.CopyTo(*run.request.manner.to_stream)
                            : CopyResult(CopyFailure{CopySide::Source, host::Refusal("no entry")});
    if (!copied || first_walk.entry_cut() || ChecksumDamaged(first_walk.current())) {
        report::Error(report::Kind::NotRestored, name.typed, "not written",
                      "the data of `" + names::Listed(entry.first_name, false) +
                          "' cannot be read again");
        return PassOver(run);
    }
    return Made(run, name);
}
}  // namespace unpacking
