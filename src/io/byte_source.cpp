#include "io/byte_source.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Reads up to `count` bytes from `source` in pieces, handing each to `take`;
// the bytes read (fewer only at the end). A failure of `take` is the target's.
CopyResult Pump(ByteSource& source, std::int64_t count,
                const std::function<host::Status(const char*, std::size_t)>& take) {
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 16)));
    std::int64_t done = 0;
    while (done < count) {
        const auto piece = static_cast<std::size_t>(
            std::min<std::int64_t>(count - done, static_cast<std::int64_t>(buffer.size())));
        auto got = source.Read(buffer.data(), piece);
        if (!got) return CopyFailure{CopySide::Source, got.error()};
        if (got.value() == 0) break;
        if (host::Status taken = take(buffer.data(), got.value()); !taken) {
            return CopyFailure{CopySide::Target, taken.error()};
        }
        done += static_cast<std::int64_t>(got.value());
    }
    return done;
}

}  // namespace

host::Result<std::int64_t> ByteSource::Skip(std::int64_t count) {
    CopyResult skipped = Pump(*this, count, [](const char*, std::size_t) { return host::Status(); });
    if (!skipped) return skipped.failure().error;
    return skipped.value();
}

CopyResult ByteSource::CopyTo(host::File& out, std::int64_t count) {
    return Pump(*this, count,
                [&](const char* data, std::size_t size) { return out.WriteAll(data, size); });
}

host::Result<std::size_t> FileSource::Read(char* buffer, std::size_t capacity) {
    auto got = file_.Read(buffer, capacity);
    if (got) position_ += static_cast<std::int64_t>(got.value());
    return got;
}

host::Result<std::int64_t> FileSource::Skip(std::int64_t count) {
    // Past the end a file's position moves without complaint: the size says
    // how far there is data.
    const std::int64_t skipped = std::max<std::int64_t>(0, std::min(count, size_ - position_));
    if (host::Status moved = file_.Skip(skipped); !moved) return moved.error();
    position_ += skipped;
    return skipped;
}

CopyResult FileSource::CopyTo(host::File& out, std::int64_t count) {
    CopyResult copied = file_.CopyTo(out, count);
    if (copied) position_ += copied.value();
    return copied;
}
