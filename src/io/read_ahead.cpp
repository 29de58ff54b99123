/*
 * Keeps a window buffer_[begin_, end_) of bytes read ahead of the caller. Read and Skip consume it
 * first, and only an emptied buffer is refilled by Fill or bypassed for a large request, so bytes
 * come out in file order. CopyTo drains the window, uses it for small rests and hands large ones
 * to CopyFileData.
 */
#include "io/read_ahead.h"

#include <algorithm>
#include <cstring>

host::Result<std::size_t> ReadAheadFile::Fill() {
    auto filled = file_.Read(buffer_.data(), buffer_.size());
    if (!filled) return filled.error();
    begin_ = 0;
    end_ = filled.value();
    return filled.value();
}

std::size_t ReadAheadFile::Take(char* buffer, std::size_t capacity) {
    const std::size_t count = std::min(capacity, Buffered());
    std::memcpy(buffer, buffer_.data() + begin_, count);
    begin_ += count;
    return count;
}

host::Result<std::size_t> ReadAheadFile::Read(char* buffer, std::size_t capacity) {
    if (Buffered() == 0) {
        // A read as large as the buffer gains nothing from it.
        if (capacity >= buffer_.size()) return file_.Read(buffer, capacity);
        if (auto filled = Fill(); !filled) return filled.error();
    }
    return Take(buffer, capacity);
}

host::Status ReadAheadFile::Skip(std::int64_t count) {
    const auto buffered = static_cast<std::int64_t>(Buffered());
    if (count <= buffered) {
        begin_ += static_cast<std::size_t>(count);
        return {};
    }
    // The file's own position is past what was read ahead.
    VARKEL_TRY(file_.Skip(count - buffered));
    begin_ = end_ = 0;
    return {};
}

CopyResult ReadAheadFile::CopyTo(host::File& out, std::int64_t count) {
    std::int64_t copied = 0;
    while (copied < count && !buffer_.empty()) {
        if (Buffered() == 0) {
            // A rest of a buffer or more leaves the loop for CopyFileData, and a buffer of size 0
            // never enters it. Example: 64 KiB buffer, 10 KiB buffered, count 100 KiB: 10 KiB come
            // from the buffer, the other 90 KiB go through CopyFileData.
            if (count - copied >= static_cast<std::int64_t>(buffer_.size())) break;
            auto filled = Fill();
            if (!filled) return CopyFailure{CopySide::Source, filled.error()};
            // The file ended: fewer bytes than asked, and no failure.
            if (filled.value() == 0) return copied;
        }
        const auto piece = static_cast<std::size_t>(
            std::min<std::int64_t>(count - copied, static_cast<std::int64_t>(Buffered())));
        if (host::Status written = out.WriteAll(buffer_.data() + begin_, piece); !written) {
            return CopyFailure{CopySide::Target, written.error()};
        }
        begin_ += piece;
        copied += static_cast<std::int64_t>(piece);
    }
    if (copied == count) return copied;
    CopyResult rest = CopyFileData(file_, out, count - copied, copy_buffers_);
    if (!rest) return rest;
    return copied + rest.value();
}
