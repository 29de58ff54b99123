// Test fixtures on the real file system: temporary directories and files
// under $TMPDIR (or /tmp), a scratch directory that lives as long as the
// object, tiny helpers to write and read whole files, and a capture of what
// the code under test prints on standard output. Plain C++ and POSIX, no
// test framework: the fuzz targets use it too.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace testing_support {

// The same path with each '/' turned into a backslash, as the program writes
// paths inside.
inline std::string ProgramForm(std::string host_path) {
    std::replace(host_path.begin(), host_path.end(), '/', '\\');
    return host_path;
}

// Where temporary files go: $TMPDIR when it is set and not empty, else /tmp.
inline std::string TemporaryRoot() {
    const char* root = std::getenv("TMPDIR");
    return root != nullptr && *root != '\0' ? root : "/tmp";
}

// A new directory under `under` (the temporary root by default), its name
// starting with `prefix`.
inline std::string MakeTemporaryDirectory(const std::string& prefix,
                                          const std::string& under = TemporaryRoot()) {
    std::string pattern = under + "/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed in " + under + ": " + std::strerror(errno));
    }
    return pattern;
}

// A new empty file under the temporary root, its name starting with
// `prefix`; returns its path and leaves `fd` open on it for reading and
// writing (the caller closes it).
inline std::string MakeTemporaryFile(const std::string& prefix, int& fd) {
    std::string pattern = TemporaryRoot() + "/" + prefix + "-XXXXXX";
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("mkstemp failed in " + TemporaryRoot());
    return pattern;
}

// A file under the temporary root that has no name: open for reading and
// writing, gone when the descriptor is closed.
inline int UnnamedTemporaryFile(const std::string& prefix) {
    int fd = -1;
    unlink(MakeTemporaryFile(prefix, fd).c_str());
    return fd;
}

// A fresh directory under the temporary root, removed with everything in it
// on destruction.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix = "varkel-test")
        : path_(MakeTemporaryDirectory(prefix)) {}
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // Host form: "$TMPDIR/varkel-test-abc123".
    const std::string& path() const { return path_; }
    // Host form of a path inside: "$TMPDIR/varkel-test-abc123/relative".
    std::string Path(const std::string& relative) const { return path_ + "/" + relative; }
    // Program form (backslashes) of a path inside.
    std::string ProgramPath(const std::string& relative) const {
        return ProgramForm(Path(relative));
    }

private:
    std::string path_;
};

// Makes `directory` the current directory until the object goes away.
class ScopedCurrentDirectory {
public:
    explicit ScopedCurrentDirectory(const std::string& directory)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(directory);
    }
    ~ScopedCurrentDirectory() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }
    ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
    ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

// Writes exactly these bytes to a host path, replacing the file.
inline void WriteBytes(const std::string& host_path, const std::string& bytes) {
    std::ofstream out(host_path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + host_path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The whole content of a host path; empty when it cannot be read.
inline std::string ReadBytes(const std::string& host_path) {
    std::ifstream in(host_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes `depth` directories named `name`, each inside the one before, below
// the directory `root` (host path). Each is made and entered from the one
// above it, so the chain may reach far past PATH_MAX. Returns a descriptor
// of the deepest; the caller closes it.
inline int MakeDirectoryChain(const std::string& root, const std::string& name, int depth) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < depth && fd >= 0; ++level) {
        if (mkdirat(fd, name.c_str(), 0755) != 0 && errno != EEXIST) break;
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    if (fd < 0) throw std::runtime_error("cannot make a chain of directories in " + root);
    return fd;
}

// `name` + '/' `depth` times: the relative path to the deepest of a chain.
inline std::string ChainPath(const std::string& name, int depth) {
    std::string path;
    for (int level = 0; level < depth; ++level) path += name + "/";
    return path;
}

// Writes exactly these bytes to a file in an open directory.
inline void WriteBytesAt(int directory_fd, const std::string& name, const std::string& bytes) {
    const int fd = openat(directory_fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("cannot write " + name);
    }
    close(fd);
}

// `count` bytes of a repeating, non-trivial pattern, so that a copy that
// loses or reorders a block shows.
inline std::string PatternBytes(std::size_t count) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
    return bytes;
}

// All that an open file holds, from its start, whatever its read position.
inline std::string ReadWholeFile(int fd) {
    std::string text;
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t got = pread(fd, buffer, sizeof buffer, at);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
    return text;
}

// Sends a standard descriptor (1 or 2) to an unnamed temporary file for as
// long as the object lives, and puts it back on destruction (an early return
// or an exception included). Works below the C stream, so it also sees what
// the code under test does to the descriptor itself (such as sending it
// elsewhere and back).
class DescriptorCapture {
public:
    DescriptorCapture(int descriptor, std::FILE* stream)
        : descriptor_(descriptor), stream_(stream), sink_(UnnamedTemporaryFile("varkel-output")) {
        std::fflush(stream_);
        saved_ = dup(descriptor_);
        if (saved_ < 0 || dup2(sink_, descriptor_) < 0) {
            throw std::runtime_error("cannot send a standard descriptor to a file");
        }
    }
    ~DescriptorCapture() {
        Restore();
        close(sink_);
    }
    DescriptorCapture(const DescriptorCapture&) = delete;
    DescriptorCapture& operator=(const DescriptorCapture&) = delete;

    // Puts the descriptor back and returns all that reached it.
    std::string Text() {
        Restore();
        return ReadWholeFile(sink_);
    }

private:
    void Restore() {
        if (saved_ < 0) return;
        std::fflush(stream_);
        dup2(saved_, descriptor_);
        close(saved_);
        saved_ = -1;
    }

    int descriptor_;
    std::FILE* stream_;
    int sink_;
    int saved_ = -1;
};

class StdoutCapture : public DescriptorCapture {
public:
    StdoutCapture() : DescriptorCapture(STDOUT_FILENO, stdout) {}
};

class StderrCapture : public DescriptorCapture {
public:
    StderrCapture() : DescriptorCapture(STDERR_FILENO, stderr) {}
};

// Runs `body` with standard output captured and returns what it printed.
template <typename Body>
std::string CaptureStdout(Body body) {
    StdoutCapture capture;
    body();
    return capture.Text();
}

}  // namespace testing_support
