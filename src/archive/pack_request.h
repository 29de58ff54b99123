// What a pack is asked to do and whom it tells as it goes: the request the
// writer works from, and the observer that shows its steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/job_paths.h"
#include "archive/job_state.h"
#include "io/compressors.h"

// What a pack shows as it goes: the writer tells it each step and prints
// none of the job's lines itself. This class prints the lines the job has
// always printed; a test overrides what it watches (ArchiveCreated,
// BeforeCopying) and keeps the lines. The program runs the same course
// whatever it watches.
class PackObserver {
public:
    virtual ~PackObserver() = default;
    // The pack of `shown` begins ("packing 2").
    virtual void Starting(const std::string& shown);
    // Its temporary archive exists (or its stream is ready) and `count`
    // entries are to be packed into what the lines call `name`.
    virtual void Packing(std::int32_t count, const std::string& name);
    // One progress dot (every PackRequest::dot_every entries).
    virtual void Dot();
    // Every entry is in the archive.
    virtual void Finished();
    // The temporary archive exists and no source is open yet. Nothing in
    // the program.
    virtual void ArchiveCreated() {}
    // `source` was measured and its bytes are about to be copied (sources
    // further on may be open already, and with more than one thread a small
    // source's bytes read already). Nothing in the program.
    virtual void BeforeCopying(const std::string& /*source*/) {}
};

// Everything one pack needs, made once when its command runs (from the
// job's settings by the interpreter, or from the command line), so that
// nothing changes under the writer and no job setting is read below the
// interpreter; shown by `observer` (null: the job's lines).
struct PackRequest {
    bool checksums = false;       // each file's and each record's checksum stored (CHECKSUMS=ON)
    bool list_names = false;      // each path packed said on standard error (-v)
    std::int32_t dot_every = 10;  // a progress dot every this many entries
    // How many threads open and read the sources (--threads=, THREADS=):
    // 0, one for each core this process may use; 1, the writer reads every
    // source itself as it packs it. The archive is the same either way.
    unsigned threads = 0;
    // Entries taken up since the last dot by the run's earlier packs: the
    // dots keep their pace from one pack to the next.
    std::int32_t dots_so_far = 0;
    PackObserver* observer = nullptr;
    // The entries packed: [first, end) of `entries`. The header counts all
    // `end` of them, as it always has.
    const ActionList* entries = nullptr;
    std::size_t first = 0;
    std::size_t end = 0;
    // Where the archive goes, as the lines show it and as it is reached.
    JobPath archive;
    // The archive as the lines name it: the PACK word, or the stream's name.
    std::string name;
    // The PACK command's own lines before the writer's: the archive named,
    // and whether an old one is replaced.
    bool command_lines = true;
    // The compressor the complete archive goes through (None: none).
    Compression compression;
};

// What a pack tells the job that asked for it.
struct PackResult {
    bool complete = false;      // the archive is in place (or streamed whole)
    std::size_t consumed = 0;   // the list is consumed up to this entry, packed or not
    std::int32_t dots_so_far = 0;  // entries since the last dot, for the next pack
};
