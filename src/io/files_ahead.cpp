#include "io/files_ahead.h"

#include <cerrno>
#include <utility>

namespace {

// Files that may wait open; the thread goes on once half of them are taken.
constexpr std::size_t kFilesWaiting = 32;
// The caller, once it has waited, goes on when this many are ready.
constexpr std::size_t kFilesReadyToGoOn = 8;
}  // namespace

FilesAhead::FilesAhead(FileOpener& opener, std::size_t count, PathOf path_of) : opener_(opener) {
    // Where descriptors are scarce, files waiting would leave the writer and
    // the opener's directories too few.
    if (opener.descriptors_scarce() ||
        !thread_.Start([this, count, path_of = std::move(path_of)] { OpenAll(count, path_of); })) {
        done_ = true;  // no thread: every file is opened when taken
    }
}

FilesAhead::~FilesAhead() {
    {
        const std::lock_guard<std::mutex> held(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.Wait();
    for (host::Result<host::OpenedFile>& file : ready_) {
        if (file) opener_.Retire(std::move(file.value().file));
    }
}

bool FilesAhead::WaitForRoom() {
    std::unique_lock<std::mutex> held(lock_);
    if (ready_.size() >= kFilesWaiting) {
        opener_waits_ = true;
        changed_.wait(held, [&] { return stopping_ || ready_.size() <= kFilesWaiting / 2; });
        opener_waits_ = false;
    }
    return !stopping_;
}

void FilesAhead::OpenAll(std::size_t count, const PathOf& path_of) {
    // However the thread ends, the caller stops waiting for it.
    struct MarkDone {
        FilesAhead& ahead;
        ~MarkDone() {
            const std::lock_guard<std::mutex> held(ahead.lock_);
            ahead.done_ = true;
            ahead.changed_.notify_all();
        }
    } mark_done{*this};
    std::string host_path;
    for (std::size_t index = 0; index < count && WaitForRoom(); ++index) {
        path_of(index, host_path);
        host::Result<host::OpenedFile> file = opener_.OpenForReading(host_path);
        // Out of descriptors: the files waiting hold some; the caller opens
        // this one and the rest once it has used those.
        const bool out_of_descriptors = !file && file.error().code == EMFILE;
        const std::lock_guard<std::mutex> held(lock_);
        if (out_of_descriptors) break;
        ready_.push_back(std::move(file));
        if (taker_waits_ && ready_.size() >= kFilesReadyToGoOn) changed_.notify_all();
    }
}

host::Result<host::OpenedFile> FilesAhead::Take(const std::string& host_path) {
    std::unique_lock<std::mutex> held(lock_);
    if (ready_.empty() && !done_) {
        taker_waits_ = true;
        changed_.wait(held, [&] { return done_ || ready_.size() >= kFilesReadyToGoOn; });
        taker_waits_ = false;
    }
    if (ready_.empty()) {
        held.unlock();
        thread_.Join();  // it has stopped; what it threw comes out here
        return opener_.OpenForReading(host_path);
    }
    host::Result<host::OpenedFile> file = std::move(ready_.front());
    ready_.pop_front();
    if (opener_waits_ && ready_.size() <= kFilesWaiting / 2) changed_.notify_all();
    return file;
}
