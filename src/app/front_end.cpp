#include "app/front_end.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/archive_listing.h"
#include "app/options.h"
#include "app/pack_command.h"
#include "archive/code_page.h"
#include "archive/format.h"
#include "archive/job_state.h"
#include "archive/reader.h"
#include "archive/selection.h"
#include "compress/archive_input.h"
#include "compress/bzip2_bridge.h"
#include "host/console.h"
#include "host/file.h"
#include "host/signals.h"
#include "interp/interpreter.h"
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
constexpr const char* kJobExtension = "vkjob";

void PrintBanner() {
    host::Print(kProductLine + "\n");
    host::Print(kCreditLine + "\n");
    host::Print("----------------------------------------\n");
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

// What the command line asks for from an archive: the members named and
// the patterns excluded.
struct Wanted {
    std::vector<std::string> members;
    std::vector<std::string> excluded;
    bool All() const { return members.empty() && excluded.empty(); }
};

selection::MemberChoice MakeChoice(const Wanted& wanted) {
    selection::ExclusionList excluded;
    for (const std::string& pattern : wanted.excluded) excluded.AddTyped(pattern);
    return selection::MemberChoice(wanted.members, std::move(excluded));
}

bool IsJobScript(const std::string& name) {
    return EqualIgnoreCase(AnalyseFilename(name, kExtensionPart), kJobExtension);
}

// Up to `count` bytes from the start of a file; none when it cannot be read.
std::string FirstBytes(const std::string& name, std::size_t count) {
    std::string bytes(count, '\0');
    auto file = host::File::OpenForReading(name);
    auto got = file ? file.value().ReadFull(bytes.data(), count) : host::Result<std::size_t>(0);
    bytes.resize(got ? got.value() : 0);
    return bytes;
}

bool BeginsAsArchive(std::string_view bytes) {
    const std::string_view begins = bytes.substr(0, 2);
    return begins == archive_format::kMagic || begins == "BZ";
}

// Whether a file begins as an archive does, plain or bzip2-compressed.
bool IsArchiveFile(const std::string& name) { return BeginsAsArchive(FirstBytes(name, 2)); }

// Whether a file that is no archive begins as a job script does: its first
// word a command of the job language.
bool LooksLikeJobScript(const std::string& name) {
    const std::string start = FirstBytes(name, 256);
    if (BeginsAsArchive(start)) return false;
    const std::size_t first = start.find_first_not_of(" \t");
    if (first == std::string::npos) return false;
    const std::size_t end = start.find_first_of(" \t=(\r\n", first);
    return IsJobKeyword(start.substr(first, end - first));
}

bool Exists(const std::string& name) {
    auto info = host::Examine(name);
    return !info || info.value().exists;  // what cannot be looked at may be there
}

// An archive on standard input ("-"), unpacked as it comes: decompressed
// through the tool when its first bytes say bzip2.
void UnpackStandardInput(const std::string& name) {
    host::Result<ArchiveInput> input = OpenStandardInput(name, /*report_failure=*/true);
    if (!input) {
        report::Error(Outcome::Failed, "Cannot Open Archive", name, "cannot open archive",
                      input.error());
        return;
    }
    if (input.value().decompressed != nullptr) {
        host::Print("File appears to be Bzipped2..\n");
        host::Print("UnCompressing " + name + "...\n");
    }
    unpack_archive_from(name, *input.value().file, *input.value().source);
    (void)input.value().source->Finish();  // the reader finished it, unless it never read
}

// Unpacks an archive named on the command line, decompressing it first when
// it is bzip2 data.
void UnpackWhole(const std::string& name) {
    if (IsStandardInput(name)) {
        UnpackStandardInput(name);
        return;
    }
    if (is_BZ2(name)) {
        host::Print("File appears to be Bzipped2..\n");
        // After a failed tool the compressed archive stays as it was: a
        // partial result never takes its place.
        UnpackCompressed(name, name);
        return;
    }
    unpackfiles(name);
}

// The same, taking only the records wanted.
void UnpackNamedArchive(const std::string& name, const Wanted& wanted) {
    selection::MemberChoice choice = MakeChoice(wanted);
    ChooseMembers(wanted.All() ? nullptr : &choice);
    UnpackWhole(name);
    ChooseMembers(nullptr);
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
    host::Print("Unpacking " + joined + "\n");
    trim2(joined);
    if (!IsJobScript(joined)) {
        UnpackNamedArchive(joined, wanted);
        if (LooksLikeJobScript(joined)) {
            report::Note(joined, std::string("looks like a job script; job scripts end in .") +
                                     kJobExtension);
        }
    } else if (!wanted.All()) {
        Advise("names and --exclude after the options are for archives; a job script "
               "says EXCLUDE=pattern");
        ReportOutcome(Outcome::Failed);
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

// -C DIR ARCHIVE: as "mkdir -p DIR && cd DIR && varkel ARCHIVE", with
// ARCHIVE made absolute first so that it names the same file from DIR.
bool RunInDirectory(const CommandLine& line) {
    std::string archive = line.archive;
    if (!IsStandardInput(archive) && (archive.empty() || archive.front() != '/')) {
        auto here = host::CurrentDirectory();
        if (!here) {
            report::Note("current folder", "cannot tell", here.error());
            return false;
        }
        archive = host::ToHostPath(here.value()) + "/" + archive;
    }
    const std::string directory = host::FromHostPath(line.directory);
    host::Status last;
    const host::Status made = CreateEveryLevel(directory, last);  // every missing level
    if (host::Status entered = host::ChangeDirectory(directory); !entered) {
        // Where a level could not be made, that is why it cannot be entered.
        if (made) {
            report::Note(line.directory, "cannot enter", entered.error());
        } else {
            report::Note(line.directory, "cannot make", made.error());
        }
        return false;
    }
    RunNamedFile({archive}, Wanted{line.members, line.excluded});
    return true;
}

// Standard output for an archive ("-"): what the program prints goes to
// standard error from here on, so that the archive stays clean. Never a
// terminal, where an archive is of no use.
std::optional<host::File> TakeStandardOutput(bool for_archive = true) {
    if (host::OutputWasClosed()) {
        report::Note("standard output", "cannot write", "it is closed");
        return std::nullopt;
    }
    if (for_archive && host::OutputIsTerminal()) {
        Advise("an archive is not written to a terminal: name a file, or send it into a pipe");
        return std::nullopt;
    }
    host::Result<host::File> output = host::File::StandardOutput();
    host::Status moved = output ? host::SendOutputToErrors() : host::Status(output.error());
    if (!moved) {
        report::Note("standard output", "cannot write", moved.error());
        return std::nullopt;
    }
    return std::move(output.value());
}


// An allocation that fails anywhere ends the run with an error line, the
// old archive whole and no temporary file left, as an interrupt does.
void OutOfMemory() {
    host::EndAbruptly("\n Error : Out Of Memory! \n", static_cast<int>(Outcome::Failed));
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
            report::Note("standard output", "cannot write", written.error());
        }
        ReportOutcome(Outcome::Failed);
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
    if (line.to_stdout && !(stream = TakeStandardOutput(/*for_archive=*/false))) {
        ReportOutcome(Outcome::Failed);
        return;
    }
    SetUnpackManner(
        {line.keep_old_files, stream ? &*stream : nullptr, line.verbose, line.no_same_owner});
    StartJobRun(argc, argv);
    if (line.directory.empty()) {
        RunNamedFile({line.archive}, Wanted{line.members, line.excluded});
    } else if (!RunInDirectory(line)) {
        ReportOutcome(Outcome::Failed);
    }
    SetUnpackManner({});
}

}  // namespace

int RunVarkel(int argc, char** argv) {
    PrepareProcess();
    const CommandLine line = ParseCommandLine(argc, argv);
    if (!line.names_code_page.empty() && !code_page::UseCodePage(line.names_code_page)) {
        Advise("--names=" + line.names_code_page +
               ": no code page iconv knows that keeps ASCII as it is (iconv -l lists them)");
        return static_cast<int>(Outcome::Failed);
    }
    if (!line.names_code_page.empty()) code_page::ReadJobScriptsInCodePage();
    switch (line.course) {
        case Course::Help:
            host::Print(HelpText());
            break;
        case Course::Version:
            host::Print(VersionText());
            break;
        case Course::Usage:
            Advise(line.usage);
            return static_cast<int>(Outcome::Failed);
        case Course::List:
        case Course::Test: {
            // The listing is what was asked for: with nowhere to go, the run failed.
            if (host::OutputWasClosed()) {
                report::Note("standard output", "cannot write", "it is closed");
                return static_cast<int>(Outcome::Failed);
            }
            const Wanted wanted{line.members, line.excluded};
            selection::MemberChoice choice = MakeChoice(wanted);
            selection::MemberChoice* chosen = wanted.All() ? nullptr : &choice;
            FindStartDirectory(argc, argv);  // a compressed archive is read through the tool
            const int checked = line.course == Course::List ? ListArchive(line.archive, chosen, line.verbose)
                                                            : TestArchive(line.archive, chosen);
            if (checked != 0) ReportOutcome(Outcome::Failed);
            break;
        }
        case Course::Create: {
            std::optional<host::File> stream;
            if (IsStandardOutput(line.archive) && !(stream = TakeStandardOutput())) {
                ReportOutcome(Outcome::Failed);
                break;
            }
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
                Advise("unknown option " + line.names.front() + " (try 'varkel --help')");
                ReportOutcome(Outcome::Failed);
                break;
            }
            StartJobRun(argc, argv);
            if (line.names.empty()) {
                RunDefaultScript();
            } else {
                RunNamedFile(line.names, Wanted{{}, line.excluded});
            }
            break;
    }
    return Finish();
}
