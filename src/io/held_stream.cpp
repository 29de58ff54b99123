/*
 * Keeps the bytes of a stream from sent_ to end_ either in a vector or, once that would pass the
 * limit, in the overflow file, and passes on only those below settled_. Every append (Write,
 * CopyFrom) first sends what became settled, so the pipe gets bytes in order. WriteAt, ReadAt and
 * Truncate work only inside the held range and map an offset through sent_ in memory, or through
 * file_base_ in the file. When the file has sent all it held, it is emptied and holding goes back
 * to memory. Once the pipe's reader is gone, sends are dropped but offsets still advance.
 */
#include "io/held_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// The relay buffer's size: each pass of SendFromOverflow reads at most this much of the file
// before writing it into the pipe.
constexpr std::size_t kRelaySize = std::size_t{1} << 20;

}  // namespace

HeldStream::HeldStream(host::File pipe, host::File overflow, std::size_t memory_limit)
    : pipe_(std::move(pipe)), overflow_(std::move(overflow)), memory_limit_(memory_limit) {
    // Its room taken once, so that it never grows past the limit by doubling;
    // only the pages written are ever touched.
    memory_.reserve(memory_limit_);
}

host::Status HeldStream::Write(const char* data, std::size_t count) {
    VARKEL_TRY(SendSettled());
    // Settled bytes with nothing held before them need no holding.
    std::size_t direct = 0;
    // New bytes can skip the hold only when nothing is held, so they never pass earlier ones.
    // Example: settled_ 100, sent_ = end_ = 60, count 50: 40 bytes go straight to the pipe and the
    // last 10 are held.
    if (sent_ == end_ && settled_ > end_) {
        direct = static_cast<std::size_t>(std::min<std::int64_t>(
            settled_ - end_, static_cast<std::int64_t>(count)));
        VARKEL_TRY(Send(data, direct));
        sent_ += static_cast<std::int64_t>(direct);
        end_ += static_cast<std::int64_t>(direct);
    }
    return Hold(data + direct, count - direct);
}

CopyResult HeldStream::CopyFrom(host::File& source, std::int64_t count, CopyBuffers& buffers) {
    if (host::Status sent = SendSettled(); !sent) return CopyFailure{CopySide::Target, sent.error()};
    // A small copy is read into memory while holding is there. A read of 0 ends the loop early at
    // the source's end, and the vector is cut back to what came.
    if (!in_file_ && memory_.size() + static_cast<std::size_t>(count) <= memory_limit_) {
        const std::size_t before = memory_.size();
        memory_.resize(before + static_cast<std::size_t>(count));
        std::size_t got = 0;
        while (got < static_cast<std::size_t>(count)) {
            auto read = source.Read(memory_.data() + before + got, static_cast<std::size_t>(count) - got);
            if (!read) {
                memory_.resize(before);
                return CopyFailure{CopySide::Source, read.error()};
            }
            if (read.value() == 0) break;
            got += read.value();
        }
        memory_.resize(before + got);
        end_ += static_cast<std::int64_t>(got);
        return static_cast<std::int64_t>(got);
    }
    // Too large for memory: everything held so far moves into the file first, so the copy lands
    // after it in order.
    if (!in_file_) {
        if (host::Status moved = Overflow(); !moved) return CopyFailure{CopySide::Target, moved.error()};
    }
    CopyResult copied = CopyFileData(source, overflow_, count, buffers);
    if (copied) {
        end_ += copied.value();
        return copied;
    }
    // What part of it reached the file is cut off again.
    if (host::Status cut = Truncate(end_); !cut && copied.failure().side == CopySide::Source) {
        // Reached only when the cut after a source-side failure failed too: the overflow file, the
        // target, then holds bytes past end_, so its own failure is the one reported; after a
        // target-side failure the first failure stands.
        return CopyFailure{CopySide::Target, cut.error()};
    }
    return copied;
}

host::Result<std::size_t> HeldStream::WriteAt(const char* data, std::size_t count,
                                              std::int64_t offset) {
    // The whole range must lie inside [sent_, end_): sent bytes cannot change, and WriteAt never
    // appends.
    if (offset < sent_ || offset + static_cast<std::int64_t>(count) > end_) {
        return host::Refusal("the bytes were sent already");
    }
    if (in_file_) return overflow_.WriteAt(data, count, InFile(offset));
    // memory_ starts at offset sent_, since SendSettled erases what it sends from its front, so
    // offset - sent_ is the index.
    std::memcpy(memory_.data() + (offset - sent_), data, count);
    return count;
}

host::Result<std::size_t> HeldStream::ReadAt(char* buffer, std::size_t capacity,
                                             std::int64_t offset) {
    if (offset < sent_) return host::Refusal("the bytes were sent already");
    // Reads stop at end_; an offset at or past end_ yields 0 bytes.
    const auto count = static_cast<std::size_t>(
        std::clamp<std::int64_t>(end_ - offset, 0, static_cast<std::int64_t>(capacity)));
    if (in_file_) return overflow_.ReadAt(buffer, count, InFile(offset));
    std::memcpy(buffer, memory_.data() + (offset - sent_), count);
    return count;
}

host::Status HeldStream::Truncate(std::int64_t size) {
    if (size < sent_) return host::Refusal("the bytes were sent already");
    if (in_file_) {
        VARKEL_TRY(overflow_.Truncate(InFile(size)));
        // The write position follows the new end, so the next Hold or CopyFrom appends right after
        // it.
        VARKEL_TRY(overflow_.SeekTo(InFile(size)));
    } else {
        memory_.resize(static_cast<std::size_t>(size - sent_));
    }
    end_ = size;
    // Bytes cut off and written again are not covered by an earlier Settle: they wait for a new
    // one.
    settled_ = std::min(settled_, size);
    return {};
}

host::Status HeldStream::Finish() {
    Settle(end_);
    VARKEL_TRY(SendSettled());
    return pipe_.Close();
}

host::Status HeldStream::SendSettled() {
    // Only bytes both settled and written can go, because settled_ may run ahead of end_.
    const std::int64_t until = std::min(settled_, end_);
    if (until <= sent_) return {};
    if (in_file_) return SendFromOverflow(until);
    const auto count = static_cast<std::size_t>(until - sent_);
    VARKEL_TRY(Send(memory_.data(), count));
    // Erasing the sent front keeps memory_[0] at offset sent_.
    memory_.erase(memory_.begin(), memory_.begin() + static_cast<std::ptrdiff_t>(count));
    sent_ = until;
    return {};
}

host::Status HeldStream::SendFromOverflow(std::int64_t until) {
    // The relay is allocated on first need, so a stream that never overflows never pays for it.
    if (relay_.empty()) relay_.resize(kRelaySize);
    while (sent_ < until) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(until - sent_, static_cast<std::int64_t>(relay_.size())));
        // The file's first byte is offset file_base_, so the byte at sent_ lies at InFile(sent_).
        auto got = overflow_.ReadAt(relay_.data(), want, InFile(sent_));
        if (!got) return got.error();
        if (got.value() == 0) return host::Refusal("the held bytes are shorter than written");
        VARKEL_TRY(Send(relay_.data(), got.value()));
        sent_ += static_cast<std::int64_t>(got.value());
    }
    // Bytes not yet settled stay held in the file, with the sent ones still before them at its
    // front.
    if (sent_ < end_) return {};
    // All of it went: the file starts again empty, and memory holds what comes next.
    VARKEL_TRY(overflow_.Truncate(0));
    VARKEL_TRY(overflow_.SeekTo(0));
    in_file_ = false;
    return {};
}

host::Status HeldStream::Send(const char* data, std::size_t count) {
    // Once cut short, sends report success so writers go on, and the callers still advance sent_,
    // keeping offsets consistent.
    if (cut_short_ || count == 0) return {};
    host::Status written = pipe_.WriteAll(data, count);
    if (!written && written.error().code == EPIPE) {
        cut_short_ = true;
        return {};
    }
    return written;
}

host::Status HeldStream::Hold(const char* data, std::size_t count) {
    if (count == 0) return {};
    // Past the limit, memory moves to the file and this call's bytes follow it; from then on
    // everything held goes to the file until SendFromOverflow drains it.
    if (!in_file_ && memory_.size() + count > memory_limit_) VARKEL_TRY(Overflow());
    if (in_file_) {
        VARKEL_TRY(overflow_.WriteAll(data, count));
    } else {
        memory_.insert(memory_.end(), data, data + count);
    }
    end_ += static_cast<std::int64_t>(count);
    return {};
}

host::Status HeldStream::Overflow() {
    // The file is empty and at position 0 here (as given, or as SendFromOverflow leaves it), so
    // its first byte is the held byte at sent_, hence file_base_ = sent_.
    VARKEL_TRY(overflow_.WriteAll(memory_.data(), memory_.size()));
    file_base_ = sent_;
    in_file_ = true;
    memory_.clear();
    return {};
}
