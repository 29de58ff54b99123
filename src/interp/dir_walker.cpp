#include "interp/dir_walker.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/attributes.h"
#include "archive/format.h"
#include "archive/job_state.h"
#include "archive/names.h"
#include "archive/selection.h"
#include "host/console.h"
#include "host/listing.h"
#include "host/path.h"
#include "interp/directory_listing.h"
#include "paths/path_helpers.h"
#include "report/report.h"

namespace {

// A FIFO, device or socket met without attributes is passed over, as the
// Windows program passed it over: its line in the original's forms, a note
// in the option forms.
void SayNotPacked(const std::string& path) {
    if (report::TarOutput()) {
        report::Note(path, "not packed", "not a regular file or directory");
        return;
    }
    report::Line("\nSkipping " + path + ": not a regular file or directory\n");
}

namespace fmt = archive_format;

selection::ExclusionList walk_exclusions;

// A directory whose listing is being taken up: its host path (ending in
// '/'), its entries, read whole, and the next one to handle.
struct Level {
    std::string host_directory;
    std::vector<host::DirEntry> entries;
    std::size_t next = 0;
};

// A directory as the user would name it: without the separator that ends
// it (the root keeps its one).
report::Subject ShownDirectory(const std::string& host_directory) {
    std::string_view shown = host_directory;
    if (shown.size() > 1 && shown.back() == '/') shown.remove_suffix(1);
    return report::Subject::HostPath(shown);
}

// What cannot be read is left out: a person is told why on standard error.
void ReportCannotRead(const report::Subject& path, const host::Error& error) {
    report::Error(report::Kind::CannotReadEntry, path, "cannot read", error);
}

// A directory that is missing or is no directory gets the line it always
// got, the errno without a line break; any other failure says what it was.
void ReportListingFailure(const std::string& host_directory, const host::Error& error) {
    if (error.code != ENOENT && error.code != ENOTDIR) {
        ReportCannotRead(ShownDirectory(host_directory), error);
        return;
    }
    report::Error(report::Kind::DirectoryNotFound,
                  std::to_string(static_cast<unsigned>(error.code)));
    // That line says little to a person: the reason goes to standard error.
    report::Note(ShownDirectory(host_directory), "cannot list", error);
}

// A walk under way: the directory ADDDIR named (its host path, ending in
// '/'), the base directory of stored names (program form), the directories
// whose listings are being taken up, the innermost last, and where stored
// names begin in a source path once the typed part is cut (below).
struct Walk {
    WalkSettings settings;
    std::string top;
    std::string base_directory;
    std::vector<Level> levels;
    std::vector<std::pair<std::size_t, std::size_t>> name_starts;  // uncut, cut
    // Where every stored name begins in its source path, when the caller
    // decided it (a folder named on the command line).
    std::optional<std::size_t> fixed_name_start = std::nullopt;
    // With ONE_FILE_SYSTEM on: the file system of the folder the walk
    // started in, the only one it enters.
    std::optional<std::uint64_t> device = std::nullopt;
};

// Reads a directory's listing whole and puts it on top of the walk; the
// directory is closed again before anything below it is opened.
void EnterDirectory(Walk& walk, std::string host_directory) {
    auto listing = DirectoryListing::Open(host_directory);
    if (!listing) {
        ReportListingFailure(host_directory, listing.error());
        return;
    }
    walk.levels.push_back({std::move(host_directory), std::move(listing.value().entries()), 0});
}

// Where the stored name of a file begins in its source path, before the
// typed part is cut. With the tree preserved, the name is the program form
// of the path without what it shares with the base directory, as
// DirAccordingTo makes it; otherwise it is the bare name.
std::size_t SharedWithBase(const Walk& walk, std::string_view host_directory,
                           std::string_view name) {
    const std::string& base_directory = walk.base_directory;
    if (!walk.settings.preserve_tree) return host_directory.size();
    const std::size_t length = host_directory.size() + name.size();
    if (length < base_directory.size()) {
        // Reports the path it cannot make relative, which stays whole.
        std::string whole = host::FromHostPath(std::string(host_directory).append(name));
        DirAccordingTo(base_directory, whole);
        return 0;
    }
    const auto program_byte = [&](std::size_t at) {
        const char byte = at < host_directory.size() ? host_directory[at]
                                                     : name[at - host_directory.size()];
        return byte == '/' ? '\\' : byte;
    };
    std::size_t shared = 0;
    while (shared < base_directory.size() && program_byte(shared) == base_directory[shared]) {
        ++shared;
    }
    return shared;
}

// Where the stored name of a file begins in its source path. The part of
// the ADDDIR word that does not lie below the base directory was typed: a
// leading "..", separator or drive prefix is cut from it (said once a
// walk), so that no stored name climbs out. What the listing gave is stored
// as it is, whatever it holds. The list makes the name from there
// (system_add_listed_file), so the path is never put together here.
std::size_t StoredNameStart(Walk& walk, std::string_view host_directory, std::string_view name) {
    if (walk.fixed_name_start) return *walk.fixed_name_start;
    const std::size_t shared = SharedWithBase(walk, host_directory, name);
    if (shared >= walk.top.size()) return shared;
    for (const auto& [uncut, cut] : walk.name_starts) {
        if (uncut == shared) return cut;
    }
    const std::string typed = host::FromHostPath(walk.top.substr(shared));
    const std::size_t removed = names::TypedPrefixLength(typed);
    AnnounceRemovedPrefix(typed, removed);
    walk.name_starts.emplace_back(shared, shared + removed);
    return shared + removed;
}

void EnterFile(Walk& walk, const std::string& host_directory, const host::DirEntry& entry) {
    const std::size_t stored_from = StoredNameStart(walk, host_directory, entry.name);
    if (walk.settings.attributes) {
        const std::string source = host_directory + entry.name;
        system_add_file(source,
                        attributes::RequestField(std::string_view(source).substr(stored_from),
                                                 attributes::Kind::File),
                        fmt::SizeForList(entry.size));
        return;
    }
    system_add_listed_file(host_directory, entry.name, stored_from, fmt::SizeForList(entry.size));
}

// Whether an entry is left out. The job's patterns with a separator see its
// path relative to the directory the walk started in, the first level's;
// the command line's see its stored name.
bool IsExcluded(Walk& walk, const host::DirEntry& entry) {
    const std::string& host_directory = walk.levels.back().host_directory;
    if (walk.settings.excluded != nullptr) {
        const std::string source = host_directory + entry.name;
        const std::size_t stored_from = StoredNameStart(walk, host_directory, entry.name);
        if (walk.settings.excluded->Excludes(std::string_view(source).substr(stored_from))) {
            return true;
        }
    }
    if (walk_exclusions.Empty()) return false;
    const std::string relative = host_directory.substr(walk.top.size()) + entry.name;
    return walk_exclusions.Excludes(entry.name, relative);
}

// With ATTRIBUTES on, a directory, a link or a special file becomes an
// entry of its own, of no data; its stored name carries the request for attributes, which the
// writer fills in as it packs it.
void EnterWithAttributes(Walk& walk, const std::string& host_directory, const std::string& name,
                         attributes::Kind kind) {
    const std::string source = host_directory + name;
    const std::size_t stored_from = StoredNameStart(walk, host_directory, name);
    system_add_file(source, attributes::RequestField(std::string_view(source).substr(stored_from), kind),
                    0);
}

// Handles one entry of the directory on top of the walk; a sub-directory
// goes on top, to be walked before the rest of this listing.
void HandleEntry(Walk& walk, const host::DirEntry& entry, bool recurse) {
    if (IsExcluded(walk, entry)) return;
    const std::string& host_directory = walk.levels.back().host_directory;
    if (entry.error) {
        ReportCannotRead(report::Subject::HostPath(host_directory + entry.name), *entry.error);
        return;
    }
    if (walk.settings.attributes && entry.is_link) {
        EnterWithAttributes(walk, host_directory, entry.name, attributes::Kind::Link);
        return;
    }
    switch (entry.kind) {
        case host::EntryKind::Directory:
            if (!recurse) break;
            // With the tree flattened there is no place for a directory's record.
            if (walk.settings.attributes && walk.settings.preserve_tree) {
                EnterWithAttributes(walk, host_directory, entry.name, attributes::Kind::Directory);
            }
            if (walk.device && entry.device != *walk.device) {
                report::Note(report::Subject::HostPath(host_directory + entry.name),
                             "not entered: on another file system");
                break;
            }
            EnterDirectory(walk, host_directory + entry.name + '/');
            break;
        case host::EntryKind::RegularFile:
            EnterFile(walk, host_directory, entry);
            break;
        case host::EntryKind::Other:
            // With ATTRIBUTES on, a FIFO, device or socket is an entry of no
            // data; the writer finds which it is as it packs it.
            if (walk.settings.attributes) {
                EnterWithAttributes(walk, host_directory, entry.name, attributes::Kind::File);
                break;
            }
            SayNotPacked(host::FromHostPath(host_directory + entry.name));
            break;
    }
}

}  // namespace

namespace {

void WalkTree(Walk& walk, bool recurse) {
    if (walk.settings.one_file_system) {
        if (auto top = host::IdentityOf(host::HostPath{walk.top})) walk.device = top.value().device;
    }
    EnterDirectory(walk, walk.top);
    while (!walk.levels.empty()) {
        Level& level = walk.levels.back();
        if (level.next == level.entries.size()) {
            walk.levels.pop_back();
            continue;
        }
        const host::DirEntry entry = std::move(level.entries[level.next++]);
        HandleEntry(walk, entry, recurse);
    }
}

}  // namespace

void add_a_dir(std::string base_directory, std::string directory, bool recurse,
               const WalkSettings& settings) {
    FixDir(base_directory);
    FixDir(directory);
    Walk walk{settings, host::ToHostPath(directory), std::move(base_directory), {}, {}};
    WalkTree(walk, recurse);
}

void add_tree(std::string host_directory, std::size_t stored_from, const WalkSettings& settings) {
    if (host_directory.empty() || host_directory.back() != '/') host_directory += '/';
    Walk walk{settings, std::move(host_directory), {}, {}, {}, stored_from};
    WalkTree(walk, true);
}

void AnnounceRemovedPrefix(std::string_view typed, std::size_t removed) {
    if (removed == 0) return;
    // Said as a Linux user types it, '/' for every separator typed.
    report::RemovedPrefix(names::Printable(host::ToHostPath(typed.substr(0, removed))),
                          host::ToHostPath(typed));
}

void ExcludeFromWalks(std::string pattern) { walk_exclusions.Add(std::move(pattern)); }

void ClearWalkExclusions() { walk_exclusions.Clear(); }

void DirAccordingTo(const std::string& base_directory, std::string& path) {
    if (path.size() < base_directory.size()) {
        report::Line("Error trying to change an absoloute path " + base_directory + " - " + path + "\n");
        return;
    }
    std::size_t shared = 0;
    while (shared < base_directory.size() && path[shared] == base_directory[shared]) ++shared;
    path.erase(0, shared);
}
