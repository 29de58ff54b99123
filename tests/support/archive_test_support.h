// Fixtures for the archive engine's tests: a scratch directory with the job
// state reset, archives crafted and parsed by the tests' own reading of the
// layout (support/archive_layout.h), and a child process whose files may not
// grow past a limit.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/job_state.h"
#include "archive/writer.h"
#include "host/path.h"
#include "report/run_context.h"
#include "archive_layout.h"
#include "scratch_dir.h"

namespace archive_testing {

using testing_support::ProgramForm;
using testing_support::ReadBytes;
using testing_support::ScratchDir;
using testing_support::WriteBytes;

// Crafting archives and reading them back: the independent parser.
using archive_layout::ArchiveHeader;
using archive_layout::EntryHeader;
using archive_layout::Int32At;
using archive_layout::Int32Bytes;
using archive_layout::ParseArchive;
using archive_layout::ParsedArchive;
using archive_layout::Record;
using archive_layout::StoredRecord;
using archive_layout::WithAttributes;

// ---- Fixture -----------------------------------------------------------------------

// A scratch directory holding "src" (sources) and "out" (DIR_OUT), with the
// job state, the outcome and the writer's seam reset, and the current
// directory put back afterwards (the reader moves it).
class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(scratch.Path("src"));
        std::filesystem::create_directories(scratch.Path("out"));
        ResetJob();
    }
    // A fresh job writing to "out", for each row of a table as for each test.
    void ResetJob() {
        ResetJobState();
        ResetRunContext();
        DIR_OUT = scratch.ProgramPath("out") + "\\";
    }
    void TearDown() override {
        ResetJobState();
        ResetRunContext();
        std::filesystem::current_path(previous_directory_);
    }

    // Writes a source file and lists it under `stored_name`.
    void AddSource(const std::string& file_name, const std::string& content,
                   const std::string& stored_name) {
        WriteBytes(scratch.Path("src/" + file_name), content);
        AddListed(scratch.ProgramPath("src/" + file_name), stored_name);
    }
    // Lists a source path given in program form, as ADDFILE does: in host
    // form, whether it exists or not.
    static void AddListed(const std::string& source, const std::string& stored_name) {
        system_add_file(host::ToHostPath(source), stored_name, 0);
    }
    std::string Out(const std::string& relative) const { return scratch.Path("out/" + relative); }
    std::string ArchiveBytes(const std::string& name = "a.vk") const { return ReadBytes(Out(name)); }

    // The names in `directory` (host form), sorted.
    static std::vector<std::string> NamesIn(const std::string& directory) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchDir scratch;

private:
    std::filesystem::path previous_directory_ = std::filesystem::current_path();
};

// ---- A full disk -------------------------------------------------------------------

// Runs `body` in a child process whose files may not grow past `limit` bytes.
// SIGXFSZ is ignored there, so a write past the limit fails with EFBIG as on
// a full disk instead of killing the child. The child's standard output and
// standard error both go to `output_path`, in the order a terminal would show
// them; the result is its exit status: the run's outcome.
template <typename Body>
int RunWithFileSizeLimit(rlim_t limit, const std::string& output_path, Body body) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        const int output = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        close(output);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit file_size_limit{limit, limit};
        setrlimit(RLIMIT_FSIZE, &file_size_limit);
        body();
        std::fflush(stdout);
        _exit(static_cast<int>(RunOutcome()));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace archive_testing
