#include "app/front_end.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/archive_compare.h"
#include "app/archive_listing.h"
#include "app/options.h"
#include "app/pack_command.h"
#include "archive/code_page.h"
#include "archive/format.h"
#include "archive/job_state.h"
#include "archive/reader.h"
#include "archive/selection.h"
#include "archive/archive_source.h"
#include "compress/bzip2_bridge.h"
#include "host/console.h"
#include "host/file.h"
#include "host/signals.h"
#include "interp/interpreter.h"
#include "interp/pipelines.h"
#include "paths/path_helpers.h"
#include "report/report.h"

namespace {

// VARKEL_VERSION comes from the build (cmake/Version.cmake), the one place
// the version is written.
const std::string ver = " " VARKEL_VERSION;
const std::string kProductLine = "Varkel " + ver;
const std::string kCreditLine = "Console file archiver for job scripts";
constexpr const char* kDefaultScript = "script.txt";
constexpr const char* kAboutSwitch = "-about";

void PrintBanner() {
    report::Line(kProductLine + "\n");
    report::Line(kCreditLine + "\n");
    report::Line("----------------------------------------\n");
}

// One line of the about box, padded to its inner width.
std::string BoxLine(const std::string& text, std::size_t width) {
    return "| " + text + std::string(width - text.size(), ' ') + " |\n";
}

// There are no windows here: the about box is a framed notice on standard
// output with an information mark and an OK button, dismissed with Enter.
void ShowAboutBox() {
    const std::string message = "(i)  " + kCreditLine;
    const std::string button = "[ OK ]";
    const std::size_t width = std::max(message.size(), kProductLine.size()) + 4;
    const std::string rule = std::string("+").append(width + 2, '-') + "+\n";
    const std::size_t button_indent = (width - button.size()) / 2;
    host::Print(rule + BoxLine(kProductLine, width) + rule + BoxLine("", width) +
                BoxLine(message, width) + BoxLine("", width) +
                BoxLine(std::string(button_indent, ' ') + button, width) + rule);
    host::FlushOutput();
    if (host::InputIsTerminal()) host::WaitForEnter();
}

// Joins the names with single blanks; false when one of them is the about
// switch, which ends the run.
bool JoinArguments(const std::vector<std::string>& names, std::string& joined) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        joined += names[i];
        if (EqualIgnoreCase(names[i], kAboutSwitch)) return false;
        if (i + 1 < names.size()) joined += ' ';
    }
    return true;
}

void Advise(const std::string& text) { report::Advice(text); }

// What the command line asks for from an archive: the members named, the
// patterns excluded, and how an unpack treats what it restores.
struct Wanted {
    std::vector<std::string> members;
    std::vector<std::string> excluded;
    UnpackManner manner = {};
    bool is_archive = false;  // -x or -f named it: unpacked even when it ends in .vkjob
    ReadBack read_back;  // -I's program, for data no compressor is known by; threads
    std::size_t strip = 0;  // --strip-components: leading components taken off each path
    // With -C, the archive as typed: the lines name it so, though it is
    // reached by its absolute path from the folder -C enters.
    std::string typed_archive = {};
    bool All() const { return members.empty() && excluded.empty(); }
};

ReadBack ReadBackOf(const CommandLine& line) { return {line.compress_program, line.threads}; }

selection::MemberChoice MakeChoice(const Wanted& wanted) {
    selection::PathExclusions excluded;
    for (const std::string& pattern : wanted.excluded) excluded.Add(pattern);
    return selection::MemberChoice(wanted.members, std::move(excluded));
}

bool IsJobScript(const std::string& name) {
    return EqualIgnoreCase(AnalyseFilename(name, kExtensionPart), kJobExtension);
}

// Whether a file begins as an archive does, plain or compressed.
bool IsArchiveFile(const std::string& name) {
    host::Result<ArchiveSource> archive = ArchiveSource::Open(JobPath{name, name});
    return archive && BeginsAsArchive(archive.value());
}

bool Exists(const std::string& name) {
    auto info = host::Examine(name);
    return !info || info.value().exists;  // what cannot be looked at may be there
}

// Unpacks the records wanted from an archive named on the command line
// ("-": standard input), decompressing it as it is read when it is
// compressed data.
void UnpackNamedArchive(const std::string& name, const Wanted& wanted) {
    selection::MemberChoice choice = MakeChoice(wanted);
    UnpackRequest request;
    request.members = wanted.All() ? nullptr : &choice;
    request.manner = wanted.manner;
    request.read_back = wanted.read_back;
    request.strip = wanted.strip;
    if (IsStandardInput(name)) {
        UnpackStandardInput(name, request);
    } else {
        const std::string shown =
            wanted.typed_archive.empty() ? name : host::FromHostPath(wanted.typed_archive);
        UnpackArchive(JobPath{shown, name}, UnpackCaller::CommandLine, request);
    }
}

// The words of a classic command line name one file, joined as they always
// were, unless the joined name does not exist and the first word is an
// existing archive: then the other words name its members. So every command
// line that worked before works as it did.
bool NamesMembers(const std::vector<std::string>& names, std::string joined) {
    trim2(joined);  // as the name is opened
    if (names.size() < 2 || Exists(joined)) return false;
    const std::string first = host::FromHostPath(names.front());
    return !IsJobScript(first) && IsArchiveFile(first);
}

// Whether words that begin like an option are a mistyped one: they name no
// file, joined as a classic command line joins them (a file may be called
// "-x foo"), and hold no -about.
bool IsUnknownOption(const std::vector<std::string>& names) {
    std::string joined;
    if (!JoinArguments(names, joined)) return false;
    joined = host::FromHostPath(joined);
    trim2(joined);
    return !Exists(joined);
}

void RunNamedFile(const std::vector<std::string>& names, Wanted wanted) {
    std::string joined;
    if (!JoinArguments(names, joined)) {
        ShowAboutBox();
        return;
    }
    joined = host::FromHostPath(joined);
    if (NamesMembers(names, joined)) {
        joined = host::FromHostPath(names.front());
        wanted.members.insert(wanted.members.end(), names.begin() + 1, names.end());
    }
    report::Line("Unpacking " + joined + "\n");
    trim2(joined);
    if (wanted.is_archive || !IsJobScript(joined)) {
        UnpackNamedArchive(joined, wanted);
    } else if (!wanted.All()) {
        report::Advice(report::Kind::Misused,
                       "names and --exclude after the options are for archives; a job script "
                       "says EXCLUDE=pattern");
    } else if (wanted.strip > 0) {
        report::Advice(report::Kind::Misused,
                       "--strip-components is for archives; a job script unpacks its archives "
                       "whole");
    } else {
        create_actions_from_script(joined);
    }
}

void RunDefaultScript() {
    auto script = host::Examine(kDefaultScript);
    if (script && !script.value().exists) {
        Advise(std::string("nothing to do: no ") + kDefaultScript +
               " here. Try 'varkel --help'.");
    }
    create_actions_from_script(kDefaultScript, false);
}

// Whether a path must be made absolute to name the same file from -C's
// folder: a relative archive (not standard input), or -I's program named by
// a relative path ("./zip-it -9"; "gzip -9" is looked for on PATH).
bool IsRelativeArchive(const std::string& archive) {
    return !IsStandardInput(archive) && (archive.empty() || archive.front() != '/');
}
bool IsRelativeProgram(const std::string& program) {
    const std::string first = program.substr(0, program.find_first_of(" \t"));
    return first.find('/') != std::string::npos && first.front() != '/';
}

// -C DIR ARCHIVE: as "mkdir -p DIR && cd DIR && varkel ARCHIVE", with
// ARCHIVE and -I's program made absolute first so that they name the same
// files from DIR.
void RunInDirectory(const CommandLine& line, Wanted wanted) {
    std::string archive = line.archive;
    if (IsRelativeArchive(archive) || IsRelativeProgram(wanted.read_back.program)) {
        auto here = host::CurrentDirectory();
        if (!here) {
            report::Error(report::Kind::NoOutputFolder, "current folder", "cannot tell",
                          here.error());
            return;
        }
        const std::string absolute_here = host::ToHostPath(here.value()) + "/";
        if (IsRelativeArchive(archive)) {
            archive = absolute_here + archive;
            wanted.typed_archive = line.archive;
        }
        if (IsRelativeProgram(wanted.read_back.program)) {
            wanted.read_back.program = absolute_here + wanted.read_back.program;
        }
    }
    const std::string directory = host::FromHostPath(line.directory);
    host::Status last;
    const host::Status made = CreateEveryLevel(directory, last);  // every missing level
    if (host::Status entered = host::ChangeDirectory(directory); !entered) {
        // Where a level could not be made, that is why it cannot be entered.
        if (made) {
            report::Error(report::Kind::NoOutputFolder, line.directory, "cannot enter",
                          entered.error());
        } else {
            report::Error(report::Kind::NoOutputFolder, line.directory, "cannot make",
                          made.error());
        }
        return;
    }
    RunNamedFile({archive}, wanted);
}

// Standard output for an archive ("-"): what the program prints goes to
// standard error from here on, so that the archive stays clean. Never a
// terminal, where an archive is of no use.
std::optional<host::File> TakeStandardOutput(bool for_archive = true) {
    if (host::OutputWasClosed()) {
        report::Error(report::Kind::OutputLost, "standard output", "cannot write", "it is closed");
        return std::nullopt;
    }
    if (for_archive && host::OutputIsTerminal()) {
        report::Advice(report::Kind::Misused, "an archive is not written to a terminal: name a "
                                              "file, or send it into a pipe");
        return std::nullopt;
    }
    host::Result<host::File> output = host::File::StandardOutput();
    host::Status moved = output ? host::SendOutputToErrors() : host::Status(output.error());
    if (!moved) {
        report::Error(report::Kind::OutputLost, "standard output", "cannot write", moved.error());
        return std::nullopt;
    }
    return std::move(output.value());
}


// An allocation that fails anywhere ends the run with an error line, the
// old archive whole and no temporary file left, as an interrupt does.
void OutOfMemory() {
    report::EndOutOfMemory();
}

// Makes the process safe to run before anything is opened or printed: the
// standard streams cannot be taken by an archive, a closed reader of the
// output does not end the job half-way, an interrupted run leaves no
// temporary file behind, and neither does exhausted memory.
void PrepareProcess() {
    host::EnsureStandardDescriptors();
    host::IgnoreWriteSignals();
    host::InstallInterruptCleanup();
    std::set_new_handler(OutOfMemory);
}

// What a run ends with: the outcome as exit status. Lines that never reached
// the reader (a full disk, a closed pipe) make the run a failure, though the
// job itself went on to its end; standard error says why, unless the reader
// simply left (a closed pipe, as after `| head`), which needs no word. On a
// terminal, progress dots are followed by a line feed, so the prompt starts
// on a line of its own.
int Finish() {
    if (host::OutputIsTerminal() && !host::OutputEndsLine()) host::Print("\n");
    if (const host::Status written = host::OutputWritten(); !written) {
        if (written.error().code != EPIPE) {
            report::Error(report::Kind::OutputLost, "standard output", "cannot write",
                          written.error());
        } else {
            report::Record(report::Kind::OutputLost);  // the reader left: nothing to say
        }
    }
    return static_cast<int>(RunOutcome());
}

// The start directory, where the compression tool lies: the program's own.
void FindStartDirectory(int argc, char** argv) {
    SetStartDir(AnalyseFilename(host::OwnExecutablePath(argc > 0 ? argv[0] : nullptr), kDirectoryPart));
}

void StartJobRun(int argc, char** argv) {
    PrintBanner();
    FindStartDirectory(argc, argv);
}

// An unpack with options: -k, -O (the data on standard output, which
// `stream` then holds) and -v.
void RunUnpack(const CommandLine& line, int argc, char** argv) {
    std::optional<host::File> stream;
    if (line.to_stdout && !(stream = TakeStandardOutput(/*for_archive=*/false))) return;
    const Wanted wanted{
        line.members,
        line.excluded,
        {line.keep_old_files, stream ? &*stream : nullptr, line.verbose, line.no_same_owner},
        line.archive_named,
        ReadBackOf(line),
        line.strip_components};
    StartJobRun(argc, argv);
    // -O writes nothing beneath a folder: -C makes none and enters none.
    if (line.directory.empty() || line.to_stdout) {
        RunNamedFile({line.archive}, wanted);
    } else {
        RunInDirectory(line, wanted);  // a folder it cannot make or enter fails the run
    }
}

}  // namespace

int RunVarkel(int argc, char** argv) {
    PrepareProcess();
    const CommandLine line = ParseCommandLine(argc, argv);
    if (!line.names_code_page.empty() && !code_page::UseCodePage(line.names_code_page)) {
        report::Advice(report::Kind::Misused,
                       "--names=" + line.names_code_page +
                           ": no code page iconv knows that keeps ASCII as it is "
                           "(iconv -l lists them)");
        return static_cast<int>(RunOutcome());
    }
    if (line.tar_output) {
        // -v names go where the archive or -O's data do not.
        const bool data_on_output =
            line.to_stdout || (line.course == Course::Create && IsStandardOutput(line.archive));
        report::UseTarOutput(/*names_on_output=*/!data_on_output);
    }
    switch (line.course) {
        case Course::Help:
            host::Print(HelpText());
            break;
        case Course::Version:
            host::Print(VersionText());
            break;
        case Course::Usage:
            report::Advice(report::Kind::Misused, line.usage);
            return static_cast<int>(RunOutcome());
        case Course::List:
        case Course::Test:
        case Course::Compare: {
            // The listing, or the differences, are what was asked for: with
            // nowhere to go, the run failed.
            if (host::OutputWasClosed()) {
                report::Error(report::Kind::OutputLost, "standard output", "cannot write",
                              "it is closed");
                return static_cast<int>(RunOutcome());
            }
            Wanted wanted;
            wanted.members = line.members;
            wanted.excluded = line.excluded;
            selection::MemberChoice choice = MakeChoice(wanted);
            selection::MemberChoice* chosen = wanted.All() ? nullptr : &choice;
            FindStartDirectory(argc, argv);  // a compressed archive is read through the tool
            // --strip-components leaves --list and --test as they are: tar -t
            // lists the members as stored, and --test judges the archive
            // itself, not an unpack of it.
            if (line.course == Course::List) {
                ListArchive(line.archive, chosen, line.verbose, ReadBackOf(line));
            } else if (line.course == Course::Test) {
                TestArchive(line.archive, chosen, line.verbose, ReadBackOf(line));
            } else {
                CompareArchive(line.archive, line.directory, chosen, line.verbose,
                               ReadBackOf(line), line.strip_components);
            }
            break;
        }
        case Course::Create: {
            std::optional<host::File> stream;
            if (IsStandardOutput(line.archive) && !(stream = TakeStandardOutput())) break;
            StartJobRun(argc, argv);
            RunPackCommand(line, std::move(stream));
            break;
        }
        case Course::Unpack:
            RunUnpack(line, argc, argv);
            break;
        case Course::Classic:
            // A mistyped option opens nothing: one line says so.
            if (line.option_like && IsUnknownOption(line.names)) {
                report::Advice(report::Kind::Misused,
                               "unknown option " + UnknownOptionName(line.names.front()) +
                                   " (try 'varkel --help')");
                break;
            }
            StartJobRun(argc, argv);
            job_threads = line.threads;  // a job's THREADS= at its start
            if (line.names.empty()) {
                RunDefaultScript();
            } else {
                Wanted wanted;
                wanted.excluded = line.excluded;
                wanted.read_back.threads = line.threads;
                RunNamedFile(line.names, wanted);
            }
            break;
    }
    return Finish();
}
