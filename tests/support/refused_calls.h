// System calls made to fail in a forked child, as a file system or a
// kernel that refuses them would: the program under test meets the failure
// through the real call. A seccomp filter cannot be undone, so these are for
// a forked child only; they hold for the programs it starts too.
#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <iterator>

namespace testing_support {

inline bool InstallFilter(sock_filter* filter, std::size_t length) {
    sock_fprog program{static_cast<unsigned short>(length), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Makes every fchmod fail with EPERM, as a file system that refuses modes
// would.
inline bool RefuseFchmod() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fchmod, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    return InstallFilter(filter, std::size(filter));
}

// Makes every open with O_TMPFILE fail with EOPNOTSUPP, as on a file
// system without nameless files (overlayfs before Linux 6.6, NFS).
inline bool RefuseNamelessFiles() {
    // O_TMPFILE holds O_DIRECTORY's bit too; the test takes its own bits.
    constexpr unsigned kTmpfileOnly = 020000000;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kTmpfileOnly, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    return InstallFilter(filter, std::size(filter));
}

}  // namespace testing_support
