// Bytes in order, from wherever they come: a file, a pipe, or what a tool
// decompresses. Whatever reads an archive reads it through one of these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "host/file.h"
#include "io/file_copy.h"
#include "io/read_ahead.h"

// Bytes in order, from wherever they come.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `capacity` bytes; 0 at the end.
    virtual host::Result<std::size_t> Read(char* buffer, std::size_t capacity) = 0;
    // What a failure of Read means, as text.
    virtual std::string Describe(const host::Error& error) const { return error.Text(); }
    // Whether a failure of Read means that the bytes themselves are damaged
    // (a decompressor's check failed) rather than that they could not be read.
    virtual bool MeansDamage(const host::Error& /*error*/) const { return false; }
    // Moves up to `count` bytes on; fewer only at the end.
    virtual host::Result<std::int64_t> Skip(std::int64_t count);
    // Copies up to `count` bytes into `out`; fewer only at the end. A failure
    // says its side: the target when `out` failed.
    virtual CopyResult CopyTo(host::File& out, std::int64_t count);

    // Bytes that come from a decompressing program may be delivered before
    // the program has checked them (bzip2 checks a block once it is all
    // out). How far back from the last byte delivered a failure found later
    // may reach; 0 for a source whose bytes are what they are.
    virtual std::int64_t UncheckedSpan() const { return 0; }
    // Called once no more bytes are wanted. A source that runs a program
    // ends it here and reports a failure of its; returns the offset from
    // which the bytes it delivered may be wrong, or -1 when all are sound.
    virtual std::int64_t Finish() { return -1; }

    // For the progress line: the bytes there are in all, when known (a
    // file's size), and whether the source shows a line of its own (a
    // decompressor shows how far it has read the archive).
    virtual std::optional<std::int64_t> Total() const { return std::nullopt; }
    virtual bool ShowsOwnProgress() const { return false; }
};

// Reads a file of a known size from its read position: skips move the
// position without reading, and copies go through the kernel where it can.
// With a read-ahead size, small reads are served from a buffer that size.
class FileSource : public ByteSource {
public:
    FileSource(host::File& file, std::int64_t size, std::size_t read_ahead = 0)
        : file_(file, read_ahead), size_(size) {}
    host::Result<std::size_t> Read(char* buffer, std::size_t capacity) override;
    std::optional<std::int64_t> Total() const override { return size_; }
    host::Result<std::int64_t> Skip(std::int64_t count) override;
    CopyResult CopyTo(host::File& out, std::int64_t count) override;

private:
    ReadAheadFile file_;
    std::int64_t size_;
    std::int64_t position_ = 0;
};

// Reads a pipe (or any file that cannot seek) to its end, through a buffer:
// skips and copies read what they pass.
class StreamSource : public ByteSource {
public:
    explicit StreamSource(host::File& file) : file_(file, std::size_t{1} << 18) {}
    host::Result<std::size_t> Read(char* buffer, std::size_t capacity) override {
        return file_.Read(buffer, capacity);
    }

private:
    ReadAheadFile file_;
};
