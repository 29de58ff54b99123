// The host layer's processes: programs started and waited for, with their
// standard streams on files this process opened, or started to live on.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/file.h"
#include "host/result.h"

namespace host {

struct ProcessEnd {
    bool exited = false;  // true: ended normally with exit_code
    int exit_code = 0;
    int signal = 0;       // the signal that killed it, when !exited
    bool broken_pipe = false;  // killed by a write to a pipe whose reader had gone
    bool succeeded() const { return exited && exit_code == 0; }
};

// Starts argv[0] (searched on PATH when it holds no '/') in the current
// directory with this process's environment and standard streams, and waits
// for it to end, retrying on interruption. Fails when it cannot be started.
// The program dies with this process, even by SIGKILL (PR_SET_PDEATHSIG).
// The arguments are passed as given: convert paths with ToHostPath first.
Result<ProcessEnd> RunAndWait(const std::vector<std::string>& argv);

// A program started as RunAndWait starts it, with its standard input and
// output on files this process opened; the interrupt handler ends it until
// it is waited for. The object waits for it when it goes, if no one has.
// One program at a time is started this way or by RunAndWait.
class Process {
public:
    Process() = default;
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    // `environment`: variables ("NAME=VALUE") the program gets in place of
    // this process's variables of the same names.
    static Result<Process> Start(const std::vector<std::string>& argv, const File& input,
                                 const File& output,
                                 const std::vector<std::string>& environment = {});
    // Waits for the program to end, retrying on interruption.
    Result<ProcessEnd> Wait();
    // The same for at most `milliseconds`: nothing when it is still running.
    Result<std::optional<ProcessEnd>> WaitFor(int milliseconds);

private:
    explicit Process(int pid) : pid_(pid) {}
    int pid_ = -1;
};
// How many processors this process may run on (its affinity mask): at
// least 1, also when the system does not say.
unsigned UsableProcessors();

// Starts it and returns at once; the program is not this process's child,
// so nothing is left to wait for when it ends.
Status RunDetached(const std::vector<std::string>& argv);

}  // namespace host
