#include "io/file_copy.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "io/helper_thread.h"

namespace {

constexpr std::size_t kCopyBufferSize = 1 << 20;
// What a copy the kernel would not make reads at a time.
constexpr std::size_t kFallbackPiece = 65536;
// Copies this large or more are split in two halves copied at once.
constexpr std::int64_t kSplitCopyMinimum = std::int64_t{16} << 20;

// The failure of a positioned call, told as the plain read or write of its
// side.
host::Error ToldAs(CopySide side, const host::Error& error) {
    return host::Error{error.code, side == CopySide::Source ? "read" : "write"};
}
CopyFailure OnSide(CopySide side, const host::Error& error) { return {side, ToldAs(side, error)}; }

// Copies from `source` to `target` through `buffer` until `copied` reaches
// `count` or the source ends; returns the new `copied`.
CopyResult CopyThroughBuffer(host::File& source, host::File& target, std::int64_t count,
                             std::int64_t copied, std::span<char> buffer) {
    while (copied < count) {
        auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(count - copied, static_cast<std::int64_t>(buffer.size())));
        auto got = source.Read(buffer.data(), want);
        if (!got) return CopyFailure{CopySide::Source, got.error()};
        if (got.value() == 0) break;
        if (host::Status written = target.WriteAll(buffer.data(), got.value()); !written) {
            return CopyFailure{CopySide::Target, written.error()};
        }
        copied += static_cast<std::int64_t>(got.value());
    }
    return copied;
}

// Copies `count` bytes from offset `from` of one file to offset `to` of the
// other through `buffer`, leaving both positions where they are; returns the
// bytes copied (fewer only at the end of the source).
CopyResult CopyAt(host::File& source, std::int64_t from, host::File& target, std::int64_t to,
                  std::int64_t count, std::vector<char>& buffer) {
    std::int64_t copied = 0;
    while (copied < count) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(count - copied, static_cast<std::int64_t>(buffer.size())));
        auto got = source.ReadAt(buffer.data(), want, from + copied);
        if (!got) return OnSide(CopySide::Source, got.error());
        if (got.value() == 0) break;
        for (std::size_t done = 0; done < got.value();) {
            auto put = target.WriteAt(buffer.data() + done, got.value() - done,
                                      to + copied + static_cast<std::int64_t>(done));
            if (!put) return OnSide(CopySide::Target, put.error());
            done += put.value();
        }
        copied += static_cast<std::int64_t>(got.value());
    }
    return copied;
}

// Where a split copy begins: the two positions, and the target's size.
struct SplitStart {
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::int64_t target_size = 0;
};

// Nothing when the positions cannot be told, or when the target takes
// every write at its end (so a write at an offset would not land there).
std::optional<SplitStart> FindSplitStart(const host::File& source, const host::File& target) {
    auto from = source.Position();
    auto to = target.Position();
    auto appends = target.AppendsAtEnd();
    auto info = target.Info();
    if (!from || !to || !appends || appends.value() || !info) return std::nullopt;
    return SplitStart{from.value(), to.value(), info.value().size};
}

// Copies `count` bytes as two halves at once, the second on a helper
// thread. Both positions end after what was copied, as if it had been
// copied in one go; when the source ends early, nothing the second half
// wrote stays past that. Nothing when the copy cannot be split (no thread
// to be had, or a position that cannot be told); nothing has been copied
// then.
std::optional<CopyResult> CopyInTwoHalves(host::File& source, host::File& target,
                                          std::int64_t count, CopyBuffers& buffers) {
    const std::optional<SplitStart> start = FindSplitStart(source, target);
    if (!start) return std::nullopt;
    const std::int64_t first = count / 2;
    std::vector<char>& first_buffer = buffers.First();
    std::vector<char>& second_buffer = buffers.Second();
    CopyResult second = std::int64_t{0};
    HelperThread helper;
    if (!helper.Start([&] {
            second = CopyAt(source, start->from + first, target, start->to + first, count - first,
                            second_buffer);
        })) {
        return std::nullopt;
    }
    CopyResult copied = CopyAt(source, start->from, target, start->to, first, first_buffer);
    helper.Join();
    if (!copied) return copied;
    if (copied.value() == first) {
        if (!second) return second;
        copied.value() += second.value();
    } else if (host::Status cut = target.Truncate(
                   std::max(start->target_size, start->to + copied.value()));
               !cut) {
        return OnSide(CopySide::Target, cut.error());
    }
    if (host::Status moved = source.SeekTo(start->from + copied.value()); !moved) {
        return OnSide(CopySide::Source, moved.error());
    }
    if (host::Status moved = target.SeekTo(start->to + copied.value()); !moved) {
        return OnSide(CopySide::Target, moved.error());
    }
    return copied;
}

// Whether the read position of one file and the write position of the other
// lie at the same place within a page (also when either cannot tell).
bool SamePlaceInPage(const host::File& source, const host::File& target) {
    const auto page_size = static_cast<std::int64_t>(host::PageSize());
    auto from = source.Position();
    auto to = target.Position();
    if (!from || !to) return true;
    return from.value() % page_size == to.value() % page_size;
}

// A large copy whose positions lie at different places within a page.
CopyResult CopyOffPage(host::File& source, host::File& target, std::int64_t count,
                       CopyBuffers& buffers) {
    if (count >= kSplitCopyMinimum) {
        std::optional<CopyResult> split = CopyInTwoHalves(source, target, count, buffers);
        if (split) return *split;
    }
    return CopyThroughBuffer(source, target, count, 0, buffers.First());
}

// Whether `count` bytes at `data` are all zero (count > 0): each byte equals
// the one after it, and the first is zero.
bool AllZero(const char* data, std::size_t count) {
    return data[0] == 0 && std::memcmp(data, data + 1, count - 1) == 0;
}

host::Status WriteAllAt(host::File& target, const char* data, std::size_t count, std::int64_t offset) {
    for (std::size_t done = 0; done < count;) {
        auto put = target.WriteAt(data + done, count - done, offset + static_cast<std::int64_t>(done));
        if (!put) return ToldAs(CopySide::Target, put.error());
        done += put.value();
    }
    return {};
}

}  // namespace

host::Status WriteLeavingHoles(host::File& target, const char* data, std::size_t count,
                               std::int64_t offset, std::int64_t block_size) {
    if (block_size <= 0) return WriteAllAt(target, data, count, offset);
    // The length of the piece from `done` to the end of its block, and
    // whether that piece is a whole block of zeros.
    const auto piece = [&](std::size_t done, bool& hole) {
        const std::int64_t at = offset + static_cast<std::int64_t>(done);
        const auto length = static_cast<std::size_t>(
            std::min<std::int64_t>(block_size - at % block_size,
                                   static_cast<std::int64_t>(count - done)));
        hole = length == static_cast<std::size_t>(block_size) && AllZero(data + done, length);
        return length;
    };
    std::size_t done = 0;
    while (done < count) {
        bool hole = false;
        std::size_t length = piece(done, hole);
        if (hole) {
            done += length;
            continue;
        }
        // Data up to the next whole block of zeros goes in one write.
        const std::size_t run_start = done;
        done += length;
        while (done < count) {
            length = piece(done, hole);
            if (hole) break;
            done += length;
        }
        VARKEL_TRY(WriteAllAt(target, data + run_start, done - run_start,
                              offset + static_cast<std::int64_t>(run_start)));
    }
    return {};
}

std::vector<char>& CopyBuffers::First() {
    if (first_.empty()) first_.resize(kCopyBufferSize);
    return first_;
}

std::vector<char>& CopyBuffers::Second() {
    if (second_.empty()) second_.resize(kCopyBufferSize);
    return second_;
}

CopyResult CopyFileData(host::File& source, host::File& target, std::int64_t count,
                        CopyBuffers& buffers) {
    if (count >= static_cast<std::int64_t>(kCopyBufferSize) && !SamePlaceInPage(source, target)) {
        return CopyOffPage(source, target, count, buffers);
    }
    std::int64_t copied = 0;
    while (copied < count) {
        auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(count - copied, 1 << 30));
        auto moved = target.CopyInKernelFrom(source, chunk);
        // The kernel will not copy between these files, or the copy failed
        // without telling which side: the buffer copy below goes on from the
        // same place, and a failure there names its side.
        if (!moved) break;
        if (moved.value() == 0) return copied;
        copied += static_cast<std::int64_t>(moved.value());
    }
    // Buffered copy through 64 KiB of the caller's buffer, never holding a
    // file whole.
    return CopyThroughBuffer(source, target, count, copied,
                             std::span<char>(buffers.First()).first(kFallbackPiece));
}
