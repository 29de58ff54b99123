/*
 * Turns the job's global settings into a walk's settings and a pack's request, and writes a pack's
 * outcome back into the job. A pack reads actions_point and dot_draw, then ApplyPackResult moves
 * both on, so the next pack continues from there.
 */
#include "interp/job_requests.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "archive/job_paths.h"
#include "archive/job_state.h"
#include "compress/bzip2_bridge.h"
#include "interp/pipelines.h"

// The command-line exclusions stay null here.
WalkSettings WalkSettingsOfJob() {
    return WalkSettings{preserve_directory_tree, store_attributes, one_file_system};
}

PackRequest PackRequestFromJob(const std::string& name, PackCourse course) {
    PackRequest request;
    request.checksums = store_checksums;
    request.dot_every = refresh_draw;
    request.dots_so_far = dot_draw;
    request.threads = job_threads;
    request.entries = &Action_Mem;
    request.end = static_cast<std::size_t>(actions_size);
    // Clamped so a point past the end gives an empty range: point 7, size 5 gives first 5.
    request.first = std::min(static_cast<std::size_t>(actions_point), request.end);
    request.archive = OutputArchivePath(name);
    request.name = name;
    request.command_lines = course == PackCourse::Command;
    // WriterAlone never compresses, whatever COMPRESS says.
    if (course == PackCourse::Command && compression) {
        request.compression.kind = job_compressor;
        request.compression.bzip2_tool = CompressionToolIn(INIT_DIR);
        request.compression.threads = job_threads;
    }
    return request;
}

bool ApplyPackResult(const PackResult& result) {
    actions_point = static_cast<std::int32_t>(result.consumed);
    dot_draw = result.dots_so_far;
    return result.complete;
}

bool pack2files(std::string archive_name) {
    return ApplyPackResult(PackArchive(PackRequestFromJob(archive_name, PackCourse::WriterAlone)));
}
