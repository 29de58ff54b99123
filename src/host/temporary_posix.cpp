// POSIX implementation of the host layer's temporary files (see
// temporary.h): names made unique by trying, and the guard that has the
// interrupt cleanup remove a file.
#include "host/temporary.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <utility>

#include "host/posix_internal.h"
#include "host/signals_internal.h"

namespace host {

using posix::LastError;
using posix::RetryOnInterrupt;

namespace {

// Six characters of a unique suffix, as mkostemp makes them.
std::string UniqueSuffix() {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::uint64_t state = static_cast<std::uint64_t>(getpid()) * 0x9E3779B97F4A7C15ULL ^
                                 static_cast<std::uint64_t>(
                                     std::chrono::steady_clock::now().time_since_epoch().count());
    std::string suffix(6, 'X');
    for (char& c : suffix) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        c = kLetters[(state >> 33) % (sizeof kLetters - 1)];
    }
    return suffix;
}

constexpr int kUniqueAttempts = 100;

}  // namespace

Result<File> Folder::CreateUnique(const std::string& stem, std::string& name) const {
    // 0666 narrowed by the umask (or the folder's default ACL), as any new
    // file: the archive gets the permissions a plain create would give it.
    for (int attempt = 0; attempt < kUniqueAttempts; ++attempt) {
        std::string candidate = stem + UniqueSuffix();
        int fd = RetryOnInterrupt([&] {
            return openat(fd_, candidate.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        });
        if (fd >= 0) {
            name = std::move(candidate);
            return File(fd);
        }
        if (errno != EEXIST) return LastError("openat");
    }
    return Error{EEXIST, "openat"};
}

Result<File> Folder::CreateUniqueTemporary(const std::string& stem, std::string& name,
                                           TemporaryFileGuard& guard) const {
    const posix::CleanupSignalsHeld held;
    Result<File> created = CreateUnique(stem, name);
    if (!created) return created;
    guard = TemporaryFileGuard(*this, name);
    if (guard.Protects()) return created;
    (void)Remove(name);  // an interrupt would leave it behind
    return Error{EMFILE, "temporary file guard"};
}

Status Folder::LinkUniqueTemporary(const File& file, const std::string& stem, std::string& name,
                                   TemporaryFileGuard& guard) const {
    const posix::CleanupSignalsHeld held;
    for (int attempt = 0; attempt < kUniqueAttempts; ++attempt) {
        std::string candidate = stem + UniqueSuffix();
        Status linked = Link(file, candidate);
        if (linked) {
            guard = TemporaryFileGuard(*this, candidate);
            if (guard.Protects()) {
                name = std::move(candidate);
                return {};
            }
            (void)Remove(candidate);  // an interrupt would leave it behind
            return Error{EMFILE, "temporary file guard"};
        }
        if (linked.error().code != EEXIST) return linked;
    }
    return Error{EEXIST, "linkat"};
}

TemporaryFileGuard::TemporaryFileGuard(const Folder& folder, const std::string& name) {
    Register(folder.PathTo(name));
}

TemporaryFileGuard::TemporaryFileGuard(const std::string& path) { Register(ToHostPath(path)); }

void TemporaryFileGuard::Register(const std::string& host_path) {
    char* copy = strdup(host_path.c_str());
    if (copy == nullptr) return;
    slot_ = posix::RegisterTemporary(copy);
}

TemporaryFileGuard::TemporaryFileGuard(TemporaryFileGuard&& other) noexcept
    : slot_(std::exchange(other.slot_, -1)) {}

TemporaryFileGuard& TemporaryFileGuard::operator=(TemporaryFileGuard&& other) noexcept {
    if (this != &other) {
        Release();
        slot_ = std::exchange(other.slot_, -1);
    }
    return *this;
}

TemporaryFileGuard::~TemporaryFileGuard() { Release(); }

void TemporaryFileGuard::Release() {
    if (slot_ < 0) return;
    posix::ReleaseTemporary(std::exchange(slot_, -1));
}

}  // namespace host
