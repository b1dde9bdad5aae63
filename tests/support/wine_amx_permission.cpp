// Preloaded (LD_PRELOAD) into the Wine processes the tests start, and nowhere else.
//
// On processors with AMX (Intel Xeon of the Sapphire Rapids generation and later) Linux hands a
// process the large AMX register state only after the process asks for it with
// arch_prctl(ARCH_REQ_XCOMP_PERM, XFEATURE_XTILEDATA); the first AMX instruction of a process
// that did not ask is killed with SIGILL. Windows enables the state for every program, so
// onnxruntime.dll, which picks its AMX matrix kernels from CPUID, never asks, and Wine 8 does not
// ask on its behalf: under Wine the 8-bit recognition model dies on its first tileloadd. Asking
// once here, while the Wine loader starts, gives the permission to the whole process before any
// Windows code runs; every Windows process Wine starts is a new Unix program that loads this
// object again, since the permission does not outlive an exec.
//
// On processors without AMX, or kernels older than 5.16, the call fails and nothing changes. A
// real Windows user never loads this file: it is a Linux object of the test tree.
//
// With VELKOR_AMX_PERMISSION_LOG naming a file, each process appends one line to it ("granted",
// or "refused ERRNO"), so a test run shows what the processor gave.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// From <asm/prctl.h> and the kernel's xstate numbering; spelt out so that older headers build it.
constexpr long ARCH_REQ_XCOMP_PERM = 0x1023;
constexpr long XFEATURE_XTILEDATA = 18;

__attribute__((constructor)) void request_amx_permission() {
    const long result = syscall(SYS_arch_prctl, ARCH_REQ_XCOMP_PERM, XFEATURE_XTILEDATA);
    const int error = errno;
    const char *log = std::getenv("VELKOR_AMX_PERMISSION_LOG");
    if (log == nullptr || *log == '\0') return;
    char line[32];
    const int length = result == 0 ? std::snprintf(line, sizeof line, "granted\n")
                                   : std::snprintf(line, sizeof line, "refused %d\n", error);
    const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (write(fd, line, size_t(length)) < 0) {
        // Nothing to do: the line is only a note for the test's log.
    }
    close(fd);
}

}  // namespace
