#include "app/pack_command.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/attributes.h"
#include "archive/format.h"
#include "archive/job_state.h"
#include "archive/names.h"
#include "archive/pack_request.h"
#include "archive/selection.h"
#include "compress/bzip2_bridge.h"
#include "host/console.h"
#include "host/file.h"
#include "interp/dir_walker.h"
#include "interp/interpreter.h"
#include "interp/pipelines.h"
#include "report/report.h"

namespace {

// A path named on the command line: where it is read from and the part of
// it that is stored.
struct NamedSource {
    std::string source;     // host path, "." and repeated '/' taken out
    std::size_t stored_from = 0;  // where the stored name begins in `source`
    std::string removed;    // what of the path is not stored ("/", "../")
    std::string Stored() const { return source.substr(stored_from); }
};

std::string Joined(const std::vector<std::string_view>& parts, std::size_t from) {
    std::string joined;
    for (std::size_t at = from; at < parts.size(); ++at) {
        if (at > from) joined += '/';
        joined.append(parts[at]);
    }
    return joined;
}

// Takes a typed path apart as tar does: "." components and repeated or
// final '/' go; a leading '/' and everything up to the last ".." are not
// stored, so that no stored name leads out of the folder it is unpacked in.
NamedSource Resolve(const std::string& folder, const std::string& typed) {
    std::vector<std::string_view> parts;
    for (std::size_t from = 0; from <= typed.size();) {
        std::size_t slash = typed.find('/', from);
        if (slash == std::string::npos) slash = typed.size();
        const std::string_view part = std::string_view(typed).substr(from, slash - from);
        if (!part.empty() && part != ".") parts.push_back(part);
        from = slash + 1;
    }
    std::size_t first_stored = 0;
    for (std::size_t at = 0; at < parts.size(); ++at) {
        if (parts[at] == "..") first_stored = at + 1;
    }
    const bool rooted = !typed.empty() && typed.front() == '/';
    const std::string path = (rooted ? "/" : "") + Joined(parts, 0);
    const std::string stored = Joined(parts, first_stored);
    NamedSource named;
    named.removed = path.substr(0, path.size() - stored.size());
    if (rooted) {
        named.source = path;
    } else if (folder.empty()) {
        named.source = path.empty() ? "." : path;
    } else {
        named.source = path.empty() ? folder : (folder.back() == '/' ? folder : folder + "/") + path;
    }
    named.stored_from = named.source.size() - stored.size();
    return named;
}

void SayRemoved(const std::string& typed, const NamedSource& named) {
    if (named.removed.empty()) return;
    report::RemovedPrefix(names::Printable(named.removed), names::Printable(typed));
}

// A folder with everything below it: with attributes, a record of the
// folder itself first, so that its mode and time come back.
void AddFolder(const NamedSource& named, const WalkSettings& walk) {
    report::Line("\nAdding a Directory complete with it`s Sub-Directories!\n");
    const std::string stored = named.Stored();
    if (walk.attributes && !stored.empty()) {
        system_add_file(named.source, attributes::RequestField(stored, attributes::Kind::Directory), 0);
    }
    // A folder named by "." or "/" stores what it holds under their own names.
    const bool ends_in_slash = named.source.back() == '/';
    add_tree(named.source,
             !stored.empty() ? named.stored_from : named.source.size() + (ends_in_slash ? 0 : 1),
             walk);
}

// A file as itself, under the exact name it is named by.
void AddFile(const NamedSource& named, std::int64_t size, bool attributes) {
    const std::string stored = named.Stored();
    if (stored.empty()) {
        report::Error(report::Kind::EmptyName, report::Subject::HostPath(named.source));
    } else if (attributes) {
        system_add_file(named.source, attributes::RequestField(stored, attributes::Kind::File),
                        archive_format::SizeForList(size));
    } else {
        const std::size_t slash = named.source.rfind('/');
        const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
        system_add_listed_file(std::string_view(named.source).substr(0, name_at),
                               std::string_view(named.source).substr(name_at), named.stored_from,
                               archive_format::SizeForList(size));
    }
}

// One path of the command line. With attributes, a link is stored as the
// link, as tar stores it, and a special file as itself; without, what a link
// leads to is packed. A path --exclude leaves out (by its stored name, or a
// folder in it) is not looked at, and nothing is said of it.
void AddSource(const PackSource& typed, const WalkSettings& walk) {
    // An empty word (an unset "$SRC") names nothing, as tar takes it; it
    // would otherwise name the folder it is read from, and pack all of it.
    if (typed.path.empty()) {
        report::Error(report::Kind::CannotOpenFile, report::Subject::HostPath(""), "cannot stat",
                      "No such file or directory");
        return;
    }
    const NamedSource named = Resolve(typed.folder, typed.path);
    if (walk.excluded != nullptr && walk.excluded->ExcludesRecord(named.Stored())) return;
    SayRemoved(typed.path, named);
    const host::HostPath path{named.source};
    const report::Subject shown = report::Subject::HostPath(named.source);
    host::Result<host::LinkInfo> own = host::ExamineName(path);
    // A FIFO, device or socket is stored as itself too; the writer finds
    // which it is.
    if (own && (own.value().is_link || own.value().special != host::SpecialKind::None) &&
        walk.attributes && !named.Stored().empty()) {
        system_add_file(named.source,
                        attributes::RequestField(named.Stored(), own.value().is_link
                                                                     ? attributes::Kind::Link
                                                                     : attributes::Kind::File),
                        0);
        return;
    }
    host::Result<host::OpenedFile> opened = host::File::OpenAndLook(path);
    if (!opened) {
        report::Error(report::Kind::CannotOpenFile, shown, "cannot open", opened.error());
        return;
    }
    switch (opened.value().info.kind) {
        case host::EntryKind::Directory: AddFolder(named, walk); break;
        case host::EntryKind::RegularFile: AddFile(named, opened.value().info.size, walk.attributes); break;
        case host::EntryKind::Other:
            report::Error(report::Kind::NotPackable, shown, "not packed",
                          "not a regular file or directory");
            break;
    }
}

// The pack the command line asks for, of the list its paths made, into the
// archive `name` (program form) as typed: no output directory comes before
// it. A dot for every hundredth of the list, as a job's PACK has it.
PackRequest PackRequestFor(const CommandLine& line, const std::string& name) {
    PackRequest request;
    request.checksums = line.checksums;
    request.list_names = line.verbose;
    request.dot_every = actions_size / 100;
    request.threads = line.threads;
    request.entries = &Action_Mem;
    request.end = static_cast<std::size_t>(actions_size);
    request.archive = JobPath{name, name};
    request.name = name;
    request.compression = Compression{line.compressor, CompressionToolIn(INIT_DIR),
                                      line.compress_program, line.threads};
    return request;
}

}  // namespace

void RunPackCommand(const CommandLine& line, std::optional<host::File> stream) {
    begin_job_run();
    selection::PathExclusions excluded;
    for (const std::string& pattern : line.excluded) excluded.Add(pattern);
    const WalkSettings walk{/*preserve_tree=*/true, line.attributes, line.one_file_system,
                            excluded.Empty() ? nullptr : &excluded};
    for (const PackSource& source : line.sources) AddSource(source, walk);
    if (line.sort_by_size) optimize_by_size();
    if (stream) {
        (void)PackToOutput(PackRequestFor(line, line.archive), std::move(*stream));
    } else {
        (void)PackArchive(PackRequestFor(line, host::FromHostPath(line.archive)));
    }
    selection::ReportUnmatched(excluded);
}
