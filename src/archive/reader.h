// The archive reader: recreates the files stored in an archive under DIR_OUT.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "archive/archive_source.h"
#include "archive/format.h"
#include "archive/job_paths.h"
#include "host/file.h"
#include "io/compressors.h"

class ByteSource;

namespace selection {
class MemberChoice;
}

// How unpacking treats what it restores (the command line's -k, -O and -v);
// a job unpacks with none of them.
struct UnpackManner {
    // A file or link that was there before the unpack is left alone: the
    // record is not written, and the run fails.
    bool keep_old_files = false;
    // The files' data goes here (standard output), one after the other, and
    // nothing is made on disk; folders and links are passed over.
    host::File* to_stream = nullptr;
    // Each path restored is said on standard error, bare, one a line.
    bool list_names = false;
    // Run as root, owners are not restored (nor, then, set-ID bits): every
    // entry is root's, as any user's unpack makes it that user's.
    bool no_same_owner = false;
};

// What an unpack shows as it goes: the reader tells it each step and prints
// none of the job's lines itself. This class prints the lines the job has
// always printed; a test overrides what it watches (BeforeMaking) and keeps
// the lines.
class UnpackObserver {
public:
    virtual ~UnpackObserver() = default;
    // Before the output folder is entered; `output_named`: DIR_OUT is set.
    virtual void Starting(bool output_named);
    // The archive's header, read.
    virtual void HeaderRead(const archive_format::HeaderBytes& header);
    // A record taken care of: one progress dot.
    virtual void RecordDone();
    // A run of records without a name ended, `count` of them not shown.
    virtual void UnnamedNotShown(long long count);
    // `path` (below the output folder) is about to be made, its folder
    // reached. Nothing in the program.
    virtual void BeforeMaking(const std::string& /*path*/) {}
};

// What one unpack restores, where and how: the records `members` takes
// (every record when it is null; a name that chose nothing is reported when
// the archive has been read, and fails the run), into `output` (DIR_OUT as
// the lines show it, and its path; an empty `shown`: the current folder),
// in the manner asked for, shown by `observer` (null: the job's lines).
struct UnpackRequest {
    selection::MemberChoice* members = nullptr;
    UnpackManner manner = {};
    UnpackObserver* observer = nullptr;
    JobPath output = {};
    // -I's program, which reads back data no compressor is known by, and the
    // threads a compressor may run.
    ReadBack read_back;
    // --strip-components: the leading components taken off every path
    // (member choice still matches the stored path); a path of no more
    // components makes nothing.
    std::size_t strip = 0;
};
// A request for every record, into the job's output folder as DIR_OUT
// says now.
UnpackRequest UnpackRequestFromSettings();

// Opens the archive by the name given (relative to the current directory),
// makes DIR_OUT the current directory and recreates every stored file there.
void unpackfiles(std::string archive_name);
// The same for an archive of a job, reached by its path and called by the
// name the lines show.
void unpack_archive_at(const JobPath& archive);
// The same for an archive opened already (or the reason it could not be),
// read as it is stored, under `request`; `archive_name` is what the lines
// call it.
void unpack_archive_source(const UnpackRequest& request, const std::string& archive_name,
                           host::Result<ArchiveSource> archive);
// The archive's bytes again from an offset of the bytes read (-O of a
// second name sends its first name's data); null when they cannot be read
// again (a pipe).
using ReadAgain = std::function<std::unique_ptr<ByteSource>(std::int64_t offset)>;
// The same for an archive whose bytes come from `source` (a decompressor's
// output); `archive` is the file they come from, which no record may
// replace.
void unpack_archive_from(const UnpackRequest& request, const std::string& archive_name,
                         const host::File& archive, ByteSource& source,
                         const ReadAgain& read_again = nullptr);
