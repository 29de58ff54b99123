// What a pack is asked to do and whom it tells as it goes: the request the
// writer works from, and the observer that shows its steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/job_state.h"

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
    // further on may be open already). Nothing in the program.
    virtual void BeforeCopying(const std::string& /*source*/) {}
};

// How one pack writes its archive, taken from the job's settings when its
// command runs (PackRequestFromSettings), so that nothing changes them
// under the writer; shown by `observer` (null: the job's lines).
struct PackRequest {
    bool checksums = false;       // each file's checksum stored (CHECKSUMS=ON)
    bool list_names = false;      // each path packed said on standard error (-v)
    std::int32_t dot_every = 10;  // a progress dot every this many entries
    PackObserver* observer = nullptr;
    // The entries packed: [first, end) of `entries`. The header counts all
    // `end` of them, as it always has.
    const ActionList* entries = nullptr;
    std::size_t first = 0;
    std::size_t end = 0;
};
