/*
 * Prepares the files of a list ahead of the caller on a WorkerPool, in batches of consecutive
 * files, each job opening its files through a FileOpener of its own and reading each small regular
 * file whole into its batch's share of memory. GiveOut keeps up to most_batches_ batches in
 * flight; Take hands files out in list order, waits once for each batch's job, and recycles a
 * finished batch's memory for the next one. A file a job did not reach, because descriptors ran
 * out or the list is stopping, is opened by Take itself.
 */
#include "io/files_in_parallel.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace {

// Files prepared by one piece of work: enough that handing it over costs
// little beside their system calls, few enough that the caller soon has the
// first of them.
constexpr std::size_t kBatchFiles = 32;

}  // namespace

// Asks for one byte more than the measured size, so that a file grown since it was measured comes
// back with size + 1 bytes. A short read that reaches `size` ends the loop: with size 100, a read
// of 100 out of 101 stops at 100 without another read.
host::Result<std::size_t> ReadMeasured(host::File& file, char* data, std::size_t size) {
    const std::size_t wanted = size + 1;
    std::size_t got = 0;
    bool at_end = false;
    while (got < wanted && !at_end) {
        auto read = file.Read(data + got, wanted - got);
        if (!read) return read.error();
        at_end = read.value() == 0 || (got + read.value() >= size && read.value() < wanted - got);
        got += read.value();
    }
    return got;
}

// For example, bounds.files 256 gives batches of 32 files, at most 8 in flight, each given an
// eighth of bounds.bytes, capped at 32 times the largest read.
FilesInParallel::FilesInParallel(FileOpener& opener, WorkerPool& pool, std::size_t count,
                                 PathOf path_of, Bounds bounds)
    : opener_(opener),
      pool_(pool),
      count_(count),
      path_of_(std::move(path_of)),
      batch_files_(std::min(kBatchFiles, std::max<std::size_t>(bounds.files, 1))),
      most_batches_(std::max<std::size_t>(bounds.files / batch_files_, 1)),
      largest_read_(bounds.largest_read) {
    // Each batch's share of the bytes, but no more than its files can fill.
    batch_bytes_ = std::min(bounds.bytes / most_batches_, batch_files_ * largest_read_);
    GiveOut();
}

FilesInParallel::~FilesInParallel() {
    // Jobs still running stop opening files at their next file.
    stopping_ = true;
    for (std::unique_ptr<Batch>& batch : batches_) {
        try {
            // Each batch's job must end before its files and memory are retired and freed.
            pool_.Wait(batch->job);
        } catch (...) {
            // What a batch threw that no Take met goes with the files.
        }
        RetireUntaken(*batch);
    }
}

void FilesInParallel::RetireUntaken(Batch& batch) {
    for (std::size_t at = batch.taken; at < batch.count; ++at) {
        std::optional<PreparedFile>& file = batch.files[at];
        if (file && file->opened) opener_.Retire(std::move(file->opened.value().file));
    }
}

void FilesInParallel::GiveOut() {
    // Once descriptors ran out, no more batches are given out, and Take opens each remaining file
    // itself.
    while (batches_.size() < most_batches_ && given_out_ < count_ && !out_of_descriptors_) {
        std::unique_ptr<Batch> batch;
        if (spare_.empty()) {
            batch = std::make_unique<Batch>();
            batch->bytes = std::make_unique_for_overwrite<char[]>(batch_bytes_);
        } else {
            batch = std::move(spare_.back());
            spare_.pop_back();
        }
        batch->first = given_out_;
        batch->count = std::min(batch_files_, count_ - given_out_);
        batch->taken = 0;
        batch->waited = false;
        batch->files.clear();
        batch->files.resize(batch->count);
        given_out_ += batch->count;
        Batch* prepared = batch.get();
        // The job keeps a pointer into the batch; the batch stays in batches_ or spare_, so its
        // memory outlives the job.
        batch->job = pool_.Submit([this, prepared] { Prepare(*prepared); });
        batches_.push_back(std::move(batch));
    }
}

// Jobs run at once, and one FileOpener serves one run over a list, so each job borrows an opener
// of its own; idle ones are reused.
std::unique_ptr<FileOpener> FilesInParallel::BorrowOpener() {
    {
        const std::lock_guard<std::mutex> held(openers_lock_);
        if (!idle_openers_.empty()) {
            std::unique_ptr<FileOpener> opener = std::move(idle_openers_.back());
            idle_openers_.pop_back();
            return opener;
        }
    }
    return std::make_unique<FileOpener>();
}

void FilesInParallel::ReturnOpener(std::unique_ptr<FileOpener> opener) {
    const std::lock_guard<std::mutex> held(openers_lock_);
    idle_openers_.push_back(std::move(opener));
}

void FilesInParallel::Prepare(Batch& batch) {
    std::unique_ptr<FileOpener> opener = BorrowOpener();
    std::string host_path;
    std::size_t used = 0;  // of the batch's bytes
    for (std::size_t at = 0; at < batch.count && !stopping_ && !out_of_descriptors_; ++at) {
        path_of_(batch.first + at, host_path);
        host::Result<host::OpenedFile> opened = opener->OpenForReading(host_path);
        // Out of descriptors: the files waiting hold some; the caller opens
        // this one and the rest once it has used those.
        if (!opened && opened.error().code == EMFILE) {
            out_of_descriptors_ = true;
            break;
        }
        PreparedFile& file = batch.files[at].emplace(PreparedFile{std::move(opened), std::nullopt});
        if (!file.opened) continue;
        const host::FileInfo& info = file.opened.value().info;
        if (info.kind != host::EntryKind::RegularFile) continue;
        const auto size = static_cast<std::size_t>(info.size);
        // The extra byte leaves ReadMeasured room to notice growth; files that do not fit stay
        // only opened.
        if (size + 1 > largest_read_ || size + 1 > batch_bytes_ - used) continue;
        char* data = batch.bytes.get() + used;
        host::Result<std::size_t> got = ReadMeasured(file.opened.value().file, data, size);
        if (got) {
            file.bytes.emplace(std::string_view(data, got.value()));
            used += got.value();
        } else {
            file.bytes.emplace(got.error());
        }
    }
    ReturnOpener(std::move(opener));
}

PreparedFile FilesInParallel::Take(const std::string& host_path) {
    // The batch taken last is done with: its memory serves the next one.
    if (!batches_.empty() && batches_.front()->taken == batches_.front()->count) {
        spare_.push_back(std::move(batches_.front()));
        batches_.pop_front();
        GiveOut();
    }
    if (batches_.empty()) return {opener_.OpenForReading(host_path), std::nullopt};
    Batch& batch = *batches_.front();
    if (!batch.waited) {
        batch.waited = true;
        // Only the first take from a batch waits for its job; what the job threw comes out here.
        pool_.Wait(batch.job);
    }
    std::optional<PreparedFile>& file = batch.files[batch.taken++];
    // A slot left empty was not reached by its job.
    if (!file) return {opener_.OpenForReading(host_path), std::nullopt};
    return std::move(*file);
}
