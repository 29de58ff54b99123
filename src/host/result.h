// The host layer: the only part of Varkel that talks to the operating system.
// It is split into parts, each a header and its POSIX source: result (this
// file), path, look, file, folder, listing, temporary, users, signals,
// console and process. A caller includes the parts it uses.
//
// Contract, stated once for every part:
//  * Each function is one system call, or the few calls that together make
//    one step (open and look at the opened file, say). Nothing here keeps
//    what it learned for later, buffers bytes or starts a thread, and
//    nothing here decides for the program: caches, read-ahead, copies split
//    over threads and every judgement of what a result means belong to the
//    callers.
//  * Every operation that can fail returns a Result (or Status) that carries
//    the errno and the name of the function of the C library it called
//    ("openat", "renameat", "fstatat" for the descriptor-relative forms), so
//    a caller can print "mkdirat: No such file or directory" without extra
//    plumbing.
//  * Paths come in and go out in the program's form: the backslash is the
//    directory separator. Each backslash becomes '/' the moment a path
//    reaches the file system or a started program (ToHostPath, path.h), and
//    a path typed by a user on this host is brought into the program's form
//    with FromHostPath. The exceptions say so: DirectoryReader and Folder
//    take host paths ('/' separators, every other byte as the file system
//    names it), since they serve names found in listings, where a backslash
//    is part of a name; so do the overloads that take a HostPath, a path
//    that is in host form already and reaches the file system unchanged.
//  * A path too long for one system call (PATH_MAX bytes or more) is reached
//    one directory at a time from an open ancestor wherever these functions
//    open a file or a directory by path.
//  * Nothing here prints, except the console part, which writes the
//    program's own standard output.
//  * Every descriptor is opened with O_CLOEXEC: a started program inherits
//    only the standard streams.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace host {

// A failed system call: its errno and its name. A call that succeeded but
// found what cannot be used (a directory where a regular file is needed)
// has no errno: `finding` then says what it found, and `code` is 0. A
// refusal of the program's own, made before any call, has no call either.
struct Error {
    int code = 0;
    const char* call = "";
    const char* finding = nullptr;
    // "call: message", e.g. "mkdirat: Permission denied", "call: finding",
    // or the finding alone for a refusal.
    std::string Text() const;
    // What was wrong without the call: the system's message for the errno,
    // or the finding ("No such file or directory").
    std::string Message() const;
};

// A refusal of the program's own: no call was made, `why` says what was found.
inline Error Refusal(const char* why) { return Error{0, "", why}; }

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}  // NOLINT: implicit by design
    Result(Error error) : state_(error) {}         // NOLINT: implicit by design
    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

// The result of an operation that yields nothing but success or failure.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error error) : error_(error) {}  // NOLINT: implicit by design
    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *error_; }

private:
    std::optional<Error> error_;
};

// Returns the failure of `status` (an expression giving a host::Status) from
// the function it stands in, and goes on when it succeeded: one line for
// each step of a sequence that stops at the first failure.
#define VARKEL_TRY(status)                                          \
    do {                                                            \
        if (::host::Status varkel_try_status = (status); !varkel_try_status) { \
            return varkel_try_status;                               \
        }                                                           \
    } while (false)

}  // namespace host
