/*
 * Decompresses bzip2 data from a host::File through libbz2, reading the source in 64 KiB chunks
 * and continuing across streams joined one after another. Library codes travel as host::Error
 * values whose call is "bzip2". That is how IsBz2DataFailure tells them from host failures, and
 * how DescribeBz2Failure turns them into a reader's text. Read starts the decoder on first use,
 * and Start restarts it between streams.
 */
#include "compress/bz2_stream.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::size_t kInputSize = 1 << 16;

constexpr const char* kLibraryCall = "bzip2";

// libbz2's codes travel in a host::Error: its code, and the library as the call.
host::Error Bz2Error(int code) { return host::Error{code, kLibraryCall}; }

}  // namespace

// Compares the call's text, not its address, so any error built with the call "bzip2" counts.
bool IsBz2DataFailure(const host::Error& error) {
    return std::string_view(error.call) == kLibraryCall;
}

std::string DescribeBz2Failure(const host::Error& error) {
    if (!IsBz2DataFailure(error)) return error.Text();
    switch (error.code) {
        case BZ_DATA_ERROR: return "data integrity error (CRC)";
        case BZ_DATA_ERROR_MAGIC: return "not bzip2 data";
        case BZ_UNEXPECTED_EOF: return "compressed data ends early";
        case BZ_MEM_ERROR: return "out of memory";
        default: return "decompression failed (" + std::to_string(error.code) + ")";
    }
}

Bz2Stream::Bz2Stream(host::File& source) : source_(source), input_(kInputSize) {}

Bz2Stream::~Bz2Stream() {
    if (started_) BZ2_bzDecompressEnd(&stream_);
}

host::Status Bz2Stream::Start() {
    // What is left of the input is where the next stream begins, and the
    // output goes on where the last one stopped.
    const bz_stream positions = stream_;
    if (started_) BZ2_bzDecompressEnd(&stream_);
    stream_ = bz_stream{};
    stream_.next_in = positions.next_in;
    stream_.avail_in = positions.avail_in;
    stream_.next_out = positions.next_out;
    stream_.avail_out = positions.avail_out;
    const int code = BZ2_bzDecompressInit(&stream_, 0, 0);
    if (code != BZ_OK) return Bz2Error(code);
    started_ = true;
    return {};
}

host::Result<bool> Bz2Stream::Refill() {
    auto got = source_.Read(input_.data(), input_.size());
    if (!got) return got.error();
    stream_.next_in = input_.data();
    stream_.avail_in = static_cast<unsigned>(got.value());
    // Returns false only when the source read gives no bytes, which is its end; a 65536-byte chunk
    // fits the unsigned count.
    return got.value() > 0;
}

host::Result<std::size_t> Bz2Stream::Read(char* buffer, std::size_t capacity) {
    if (finished_ || capacity == 0) return std::size_t{0};
    if (!started_) {
        if (host::Status started = Start(); !started) return started.error();
    }
    // The request is capped at 1 GiB to fit the library's unsigned count. The loop below runs
    // while not one byte has been produced, so a call returns data, zero at the end, or an error.
    const auto room = static_cast<unsigned>(std::min<std::size_t>(capacity, 1u << 30));
    stream_.next_out = buffer;
    stream_.avail_out = room;
    while (stream_.avail_out == room) {
        if (stream_.avail_in == 0) {
            auto more = Refill();
            if (!more) return more.error();
            // The source ended inside a stream, which is reported as the library's unexpected end
            // rather than a clean end.
            if (!more.value()) return Bz2Error(BZ_UNEXPECTED_EOF);
        }
        const int code = BZ2_bzDecompress(&stream_);
        if (code == BZ_STREAM_END) {
            // Another stream may follow (data compressed in parallel often is).
            if (stream_.avail_in == 0) {
                auto more = Refill();
                if (!more) return more.error();
                // Only here, with a stream finished and the source also ended, does the data end
                // cleanly; later calls return zero at once.
                if (!more.value()) {
                    finished_ = true;
                    break;
                }
            }
            if (host::Status started = Start(); !started) return started.error();
            continue;
        }
        if (code != BZ_OK) return Bz2Error(code);
    }
    const std::size_t produced =
        static_cast<std::size_t>(stream_.next_out - buffer);
    delivered_ += static_cast<std::int64_t>(produced);
    return produced;
}
