// A pack watched by a test: the job's lines as always, and what the test
// does at the moments a pack observer is told of (the archive created, a
// source about to be copied), on the course the program ships.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "archive/pack_request.h"
#include "interp/job_requests.h"
#include "interp/pipelines.h"

namespace testing_support {

struct PackWatcher : PackObserver {
    std::function<void()> archive_created;
    std::function<void(const std::string& source)> before_copying;

    void ArchiveCreated() override {
        if (archive_created) archive_created();
    }
    void BeforeCopying(const std::string& source) override {
        if (before_copying) before_copying(source);
    }

    // The request the job's settings make for pack2files' course (the
    // writer's lines, no compression), shown through this watcher.
    PackRequest Request(const std::string& archive_name) {
        PackRequest request = PackRequestFromJob(archive_name, PackCourse::WriterAlone);
        request.observer = this;
        return request;
    }
};

// Packs the list as pack2files does, through the same pipeline, watched by
// `watcher`; what the pack hands back is applied to the job.
inline bool PackWatched(const std::string& archive_name, PackWatcher& watcher) {
    return ApplyPackResult(PackArchive(watcher.Request(archive_name)));
}

}  // namespace testing_support
