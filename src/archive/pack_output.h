// The archive a pack is writing, as the writer's parts share it: the
// request, the sink, what unmasks the archive among its sources and what the
// records written so far decide about the next ones.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "archive/archive_sink.h"
#include "archive/archive_target.h"
#include "archive/pack_request.h"
#include "archive/packed_archive.h"
#include "archive/windows_names.h"
#include "io/file_opener.h"
#include "report/report.h"

namespace packing {

// A record written, by a hash of the path it creates and its list entry
// (counted from the request's first): the names themselves stay in the
// action list. Twelve bytes, in words of four, so that a million records
// take twelve megabytes.
struct WrittenName {
    WrittenName(std::uint64_t path_hash, std::uint32_t from_first)
        : hash_high(static_cast<std::uint32_t>(path_hash >> 32)),
          hash_low(static_cast<std::uint32_t>(path_hash)),
          entry(from_first) {}
    std::uint64_t hash() const { return std::uint64_t{hash_high} << 32 | hash_low; }
    bool operator<(const WrittenName& other) const {
        return hash() != other.hash() ? hash() < other.hash() : entry < other.entry;
    }
    std::uint32_t hash_high;
    std::uint32_t hash_low;
    std::uint32_t entry;
};

// The archive being written.
struct ArchiveOutput {
    PackRequest request;
    // Where the archive goes: its folder, its name, its temporary file;
    // nothing when it is streamed (standard output).
    std::optional<PackedArchive> packed;
    ArchiveSink sink;  // gathers the bytes for the temporary file or the stream
    std::string shown;  // the archive as the lines show it
    // The identities that unmask a source naming the archive in another way:
    // the file written and an old file under the name.
    std::optional<host::FileIdentity> own_identity;
    std::optional<host::FileIdentity> existing_identity;
    FileOpener opener;                                    // opens the sources
    std::vector<WrittenName> written = {};  // every record written, room made for all at the start
    std::uint64_t entry_path_hash = 0;  // the path the entry being packed creates, hashed
    windows_names::CaseFolding folded_names = {};  // what Windows would merge (NAMES=)
    // The exact name of each file of several names packed with its data, by
    // device and inode: its other names become records of no data.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> first_names = {};
    // The paths the archive's entries and pieces create, gathered when the
    // first file in pieces is met, for naming its pieces.
    std::optional<std::unordered_set<std::string>> taken_paths = std::nullopt;
};

// The temporary archive goes beside the file it replaces, so that the final
// rename stays within one file system.
host::Result<ArchiveOutput> OpenArchiveOutput(const PackRequest& request, ArchiveTarget& target);

// The observer of a pack: the request's, or the one that prints the job's
// lines.
PackObserver& Observer(const PackRequest& request);
inline PackObserver& Observer(const ArchiveOutput& archive) { return Observer(archive.request); }

// Reports an error once what is gathered has reached the archive; nothing
// is reported when it cannot. `Reason` is a host::Error or a text of our own.
template <typename... Reason>
host::Status ReportError(ArchiveOutput& archive, report::Kind kind, const report::Subject& subject,
                         const Reason&... reason) {
    VARKEL_TRY(archive.sink.Drain());
    report::Error(kind, subject, reason...);
    return {};
}

// One dot every request.dot_every entries; the count carries over to the next pack.
host::Status AdvanceProgress(ArchiveOutput& archive);

}  // namespace packing
