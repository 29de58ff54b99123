// The reporter: the one place where a failure becomes the lines a person
// reads and the outcome that main returns.
//
// Each failure is of a kind (report::Kind), which says the line it prints
// on standard output, as the job's output has always had it (mostly the
// error line "\n Error : WHAT SUBJECT! \n"), and the outcome it costs.
// Everything the program adds for a person goes to standard error, in one
// shape:
//
//   varkel: [SCRIPT:LINE: ]SUBJECT: message[: reason]
//
// SUBJECT is the file or folder concerned (a Subject), as a Linux user types
// it and with its control characters escaped; message a short
// lower-case phrase of what was not done ("cannot open", "not written");
// reason the failed call and its errno ("open: No such file or directory")
// or a finding of the program's own. SCRIPT:LINE names the job line being
// run, when one is. A failure with a reason prints its error line and then
// the reason's line, so that scripts reading standard output see only the
// lines they know. Every error line is printed here and every failure
// recorded here, so the two never part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/result.h"

// The outcome of a run: the worst failure seen, returned by main as the exit
// status so that scripts calling Varkel can tell a failed job from a clean one.
enum class Outcome : int {
    Clean = 0,        // nothing failed
    FileChanged = 1,  // a file changed while it was packed; its record holds what was read
    Differs = 1,      // --compare found the disk other than the archive: the same status
    Failed = 2,       // something the job asked for was not done
};

// The worst failure so far, which main returns as the exit status.
Outcome RunOutcome();
// Back to Clean; for tests (ResetRunContext resets it with the rest).
void ResetOutcome();

namespace report {

// Every failure the program reports, each with the line it prints on
// standard output (none for those told on standard error alone) and the
// outcome it records: one call prints the one and records the other, so
// that no failure is recorded without its line or printed without costing
// its outcome.
enum class Kind : std::uint8_t {
    // The job's error lines, "\n Error : WHAT SUBJECT! \n":
    CannotOpenArchive,
    NotAnArchive,
    TruncatedArchive,
    CannotReadArchive,
    DamagedArchive,  // SUBJECT: "ARCHIVE at byte N"
    CompressionToolFailed,
    CannotEnterOutputDirectory,
    OutputDirectoryRemoved,
    DamagedFile,      // its data or a record of it does not match its checksum
    PossiblyDamaged,  // written from bzip2 data found damaged later
    PartialFile,      // kept as far as it was written
    CannotOpenScript,
    ScriptTooLarge,
    CannotChangeDirectory,
    CannotOpenFile,
    CannotReadFile,
    FileChanged,  // its record holds what was read: outcome 1
    EmptyName,
    NameTooLong,
    OutputFileItself,  // the archive left out of itself, as asked: no failure
    CannotCreateArchive,
    CannotWriteArchive,
    // The job's other failure lines:
    CouldNotWrite,      // "\nCould not write `NAME`\n"
    IncorrectValue,     // "Error in script , KEYWORD has incorrect value (VALUE\n"
    ScriptTooLong,      // the line store's own text, and a line feed
    DirectoryNotFound,  // "INTERNAL ERROR STARTING.. ERRNO", no line feed
    NotPackable,        // "\nSkipping NAME: not a regular file or directory\n"
    // Told on standard error alone:
    NotInArchive,       // a member name that chose nothing
    StoredTwice,        // a path that two records create
    NotPacked,          // a part of a source that the archive does not keep
    NotRestored,        // a record, or a part of one, that the unpack did not make
    CannotReadEntry,    // an entry of a directory that cannot be read
    ArchiveUnreadable,  // an archive --list or --test cannot open
    NoOutputFolder,     // the folder -C names cannot be made or entered
    OutputLost,         // standard output cannot be written
    NotCompared,        // what --compare cannot look at or read on the disk
    FoundDamage,        // damage --test or --compare finds in the archive
    // Told by the comparer's own line ("NAME: Contents differ"), this
    // records the outcome alone:
    Differs,            // the disk is not what the archive holds: outcome 1
    Misused,            // a job line or an option that does nothing: advice
};
inline constexpr std::size_t kKindCount = static_cast<std::size_t>(Kind::Misused) + 1;

// What a kind prints on standard output, start + text + SUBJECT + end (all
// empty: nothing), and the outcome it records.
struct KindLine {
    std::string_view start;  // the shape of the line: "\n Error : " for an error line
    std::string_view text;   // what happened, up to the subject
    std::string_view end;
    Outcome outcome;
};
const KindLine& LineOf(Kind kind);

// ---- Subjects ---------------------------------------------------------------

// What a line is about, in the two forms it is shown in. The job's line on
// standard output shows it as the job's lines always have, a path in the
// program form ('\' between folders); standard error shows it as a Linux
// user types it, '/' between folders, and escaped (Printable), whatever
// the caller gave. A text that is no path, or a path in the Linux form
// already (a record's path, a name typed on the command line), is the same
// in both; a path of the program or of the host says which it is.
class Subject {
public:
    Subject(std::string_view text) : line_(text), person_(text) {}
    Subject(const std::string& text) : Subject(std::string_view(text)) {}
    Subject(const char* text) : Subject(std::string_view(text)) {}

    // A path in the program form, as a job's words and settings hold it.
    static Subject ProgramPath(std::string_view program_form);
    // A path in the host form, exactly the bytes the file system names it
    // by (a backslash in it is part of a name).
    static Subject HostPath(std::string_view host_form);

    // As the job's line on standard output shows it.
    const std::string& line() const { return line_; }
    // As standard error shows it.
    std::string ForPerson() const;

private:
    Subject(std::string line, std::string person)
        : line_(std::move(line)), person_(std::move(person)) {}

    std::string line_;
    std::string person_;
};

// ---- Failures ---------------------------------------------------------------

// Prints the kind's line about `subject` and records its outcome.
void Error(Kind kind, const Subject& subject);
// The same, followed on standard error by "SUBJECT: message: reason", the
// reason being the failed call and its errno ...
void Error(Kind kind, const Subject& subject, std::string_view message,
           const host::Error& reason);
// ... or a finding of the program's own (none: "SUBJECT: message").
void Error(Kind kind, const Subject& subject, std::string_view message,
           std::string_view reason = {});
// A line the Windows program printed (the banner, the job's lines, progress
// dots): on standard output in the original's forms (`varkel`, `varkel
// JOB`, `varkel ARCHIVE`), left out in the option forms, which print what
// tar prints. Error lines leave them the same way, each failure told on
// standard error instead.
void Line(std::string_view text);
// The option forms' output: tar's, none of the original's lines; with
// `names_on_output`, -v names go to standard output.
void UseTarOutput(bool names_on_output);
bool TarOutput();
// Advice on standard error (as Advice below) for a failure of `kind`.
void Advice(Kind kind, std::string_view text);
// Records the outcome of a failure whose line is told another way: in a
// count of such failures, or by what the run says when it ends.
void Record(Kind kind);

// Ends the run at once with the out-of-memory error line and outcome 2,
// building nothing on the way: no memory is left for it.
[[noreturn]] void EndOutOfMemory();

// ---- Standard error ---------------------------------------------------------

// The job line being run, which every line for a person names from now on
// ("SCRIPT:LINE: "); Leave forgets it once the job is over.
void EnterJobLine(std::string_view script, std::uint32_t line);
void LeaveJob();

// The line for a person about `subject`, line feed included:
// "varkel: [SCRIPT:LINE: ]SUBJECT: message[: reason]\n".
std::string NoteLine(const Subject& subject, std::string_view message,
                     std::string_view reason = {});

// Writes that line on standard error, after what standard output holds so
// far, so that on a shared terminal it follows the line it explains.
void Note(const Subject& subject, std::string_view message, std::string_view reason = {});
void Note(const Subject& subject, std::string_view message, const host::Error& reason);
// A line that concerns no one file (advice on how the program is called):
// "varkel: [SCRIPT:LINE: ]text".
void Advice(std::string_view text);

// A name alone on standard error, as -v lists what is packed or restored.
void Name(std::string_view name);

// The notices of names (the names come printable):
// leading `removed` taken off the stored name `name` ...
void RemovedPrefix(std::string_view removed, std::string_view name);
// ... and a path that two records of `archive` create, of which unpacking
// keeps only the last: a failure of its kind.
void StoredTwice(std::string_view path, const Subject& archive);

// ---- Lines held back ----------------------------------------------------------

// What one piece of work reported on a worker thread, held back so that
// the thread that orders the lines writes them where they belong: after the
// lines of every entry before it. Replay writes them and records their
// outcome as if they were reported then.
class HeldLines {
public:
    bool empty() const { return lines_.empty() && worst_ == Outcome::Clean; }
    void Replay();

private:
    friend class HoldLines;
    friend void HoldOrPrint(std::string_view text, bool after_progress);
    friend void HoldOrPrintForPerson(const std::string& line);
    friend bool HoldOutcome(Outcome outcome);
    struct Held {
        bool for_person = false;      // standard error, else standard output
        bool after_progress = false;  // the progress line is taken off first
        std::string text;
    };
    std::vector<Held> lines_;
    Outcome worst_ = Outcome::Clean;
};

// While one lives, what its thread reports goes into `held` instead of out.
class HoldLines {
public:
    explicit HoldLines(HeldLines& held);
    ~HoldLines();
    HoldLines(const HoldLines&) = delete;
    HoldLines& operator=(const HoldLines&) = delete;

private:
    HeldLines* before_;
};

}  // namespace report
