/*
 * Turns each report::Kind into its standard output line and recorded outcome, and writes the lines
 * meant for a person on standard error. Every write goes through HoldOrPrint or
 * HoldOrPrintForPerson: while a HoldLines guard lives on the thread they append to its HeldLines,
 * and otherwise they erase the progress line and print. Replay later sends held lines back through
 * those same two functions and merges the held worst outcome into the run. The kKinds table,
 * indexed by Kind and checked at compile time, gives each kind's text and outcome. The run's
 * outcome, output mode and current job line are shared through CurrentRun(). In the option forms
 * (tar_output) the standard output lines give way to notes on standard error.
 */
#include "report/report.h"

#include <iterator>

#include "host/console.h"
#include "host/path.h"
#include "host/signals.h"
#include "report/printable.h"
#include "report/progress.h"
#include "report/run_context.h"

Outcome RunOutcome() { return CurrentRun().outcome; }

void ResetOutcome() { CurrentRun().outcome = Outcome::Clean; }

namespace report {

namespace {
// Makes `worst` the worse of it and `outcome`.
void Worsen(Outcome& worst, Outcome outcome) {
    // This relies on the Outcome values rising with severity: Clean 0, FileChanged and Differs 1,
    // Failed 2.
    if (static_cast<int>(outcome) > static_cast<int>(worst)) worst = outcome;
}

// The lines of the piece of work this thread runs, while they are held back.
thread_local HeldLines* held_here = nullptr;
}  // namespace

void HoldOrPrint(std::string_view text, bool after_progress) {
    if (held_here != nullptr) {
        // after_progress is kept with the line so that Replay erases the progress line at the same
        // point.
        held_here->lines_.push_back({false, after_progress, std::string(text)});
        return;
    }
    // Line passes false, so the job's plain lines leave the progress line in place; Name passes
    // true.
    if (after_progress) EraseProgress();
    host::Print(text);
}

void HoldOrPrintForPerson(const std::string& line) {
    if (held_here != nullptr) {
        // Lines for a person always erase the progress line, so they are held with after_progress
        // true.
        held_here->lines_.push_back({true, true, line});
        return;
    }
    EraseProgress();
    host::PrintError(line);  // standard output is flushed first
}

bool HoldOutcome(Outcome outcome) {
    if (held_here == nullptr) return false;
    // While a hold is active the outcome goes into the held worst, so it counts for the run only
    // when Replay runs.
    Worsen(held_here->worst_, outcome);
    return true;
}

// The previous pointer is saved so that guards can nest; the destructor restores it, so guards on
// one thread must end in reverse order of creation.
HoldLines::HoldLines(HeldLines& held) : before_(std::exchange(held_here, &held)) {}

HoldLines::~HoldLines() { held_here = before_; }

void HeldLines::Replay() {
    for (const Held& line : lines_) {
        if (line.for_person) {
            // Replay uses the ordinary paths, so if the replaying thread is itself holding, the
            // lines move into that outer hold.
            HoldOrPrintForPerson(line.text);
        } else {
            HoldOrPrint(line.text, line.after_progress);
        }
    }
    Worsen(CurrentRun().outcome, worst_);
    // Clearing both fields makes a second Replay write nothing and add no outcome.
    lines_.clear();
    worst_ = Outcome::Clean;
}


namespace {

// The error line of the job's output: "\n Error : WHAT SUBJECT! \n".
constexpr std::string_view kErrorLineStart = "\n Error : ";
constexpr std::string_view kErrorLineEnd = "! \n";
// The one error line without a subject, whole before it is needed.
constexpr std::string_view kOutOfMemoryLine = "\n Error : Out Of Memory! \n";

// An error line; `what` ends in the blank before the subject.
constexpr KindLine ErrorLine(std::string_view what, Outcome outcome = Outcome::Failed) {
    // For example, ErrorLine("Cannot Open Archive ") with the subject a.var prints "\n Error :
    // Cannot Open Archive a.var! \n".
    return {kErrorLineStart, what, kErrorLineEnd, outcome};
}
// A line of its own shape.
constexpr KindLine OwnLine(std::string_view text, std::string_view end) {
    // Own lines have an empty start, so in the option forms Error gives them no note.
    return {{}, text, end, Outcome::Failed};
}
// Nothing on standard output: the failure is told on standard error, or by
// a line of its own.
constexpr KindLine NoLine(Outcome outcome = Outcome::Failed) { return {{}, {}, {}, outcome}; }

struct KindRow {
    Kind kind;
    KindLine line;
};

// In the order of report::Kind.
constexpr KindRow kKinds[] = {
    {Kind::CannotOpenArchive, ErrorLine("Cannot Open Archive ")},
    {Kind::NotAnArchive, ErrorLine("Not An Archive ")},
    {Kind::TruncatedArchive, ErrorLine("Truncated Archive ")},
    {Kind::CannotReadArchive, ErrorLine("Cannot Read Archive ")},
    {Kind::DamagedArchive, ErrorLine("Damaged Archive ")},
    {Kind::CompressionToolFailed, ErrorLine("Compression Tool Failed On ")},
    {Kind::CannotEnterOutputDirectory, ErrorLine("Cannot Enter Output Directory ")},
    {Kind::OutputDirectoryRemoved, ErrorLine("Output Directory Removed ")},
    {Kind::DamagedFile, ErrorLine("Damaged File ")},
    {Kind::PossiblyDamaged, ErrorLine("Possibly Damaged ")},
    {Kind::PartialFile, ErrorLine("Partial File ")},
    {Kind::CannotOpenScript, ErrorLine("Cannot Open Script ")},
    {Kind::ScriptTooLarge, ErrorLine("Script Too Large ")},
    {Kind::CannotChangeDirectory, ErrorLine("Cannot Change Directory To ")},
    {Kind::CannotOpenFile, ErrorLine("Cannot Open File ")},
    {Kind::CannotReadFile, ErrorLine("Cannot Read File ")},
    {Kind::FileChanged, ErrorLine("File Changed While Packing ", Outcome::FileChanged)},
    {Kind::EmptyName, ErrorLine("Empty Name For Archive ")},
    {Kind::NameTooLong, ErrorLine("Name Too Long For Archive ")},
    {Kind::OutputFileItself,
     ErrorLine("Cannot Include In Output File the Output File :P ", Outcome::Clean)},
    {Kind::CannotCreateArchive, ErrorLine("Cannot Create Archive ")},
    {Kind::CannotWriteArchive, ErrorLine("Cannot Write Archive ")},
    {Kind::CouldNotWrite, OwnLine("\nCould not write `", "`\n")},
    {Kind::IncorrectValue, OwnLine("Error in script , ", "\n")},
    {Kind::ScriptTooLong, OwnLine("", "\n")},
    {Kind::DirectoryNotFound, OwnLine("INTERNAL ERROR STARTING.. ", "")},
    {Kind::NotPackable, OwnLine("\nSkipping ", ": not a regular file or directory\n")},
    {Kind::NotInArchive, NoLine()},
    {Kind::StoredTwice, NoLine()},
    {Kind::NotPacked, NoLine()},
    {Kind::NotRestored, NoLine()},
    {Kind::CannotReadEntry, NoLine()},
    {Kind::ArchiveUnreadable, NoLine()},
    {Kind::NoOutputFolder, NoLine()},
    {Kind::OutputLost, NoLine()},
    {Kind::NotCompared, NoLine()},
    {Kind::FoundDamage, NoLine()},
    {Kind::Differs, NoLine(Outcome::Differs)},
    {Kind::Misused, NoLine()},
};

// LineOf indexes kKinds by the Kind value, which is only correct if entry i holds kind i and every
// kind is present.
constexpr bool InKindOrder() {
    for (std::size_t i = 0; i < std::size(kKinds); ++i) {
        if (static_cast<std::size_t>(kKinds[i].kind) != i) return false;
    }
    return std::size(kKinds) == kKindCount;
}
static_assert(InKindOrder(), "kKinds holds every kind once, in the order of report::Kind");

// "varkel: " and, while a job runs, its script and line: how every line for
// a person starts.
std::string LineStart() {
    std::string start = "varkel: ";
    const RunContext& run = CurrentRun();
    if (!run.job_script.empty()) {
        start.append(run.job_script).append(":").append(std::to_string(run.job_line)).append(": ");
    }
    return start;
}

void WriteForPerson(const std::string& line) { HoldOrPrintForPerson(line); }

// An error line's words as a message of the option forms: "Cannot Open
// Archive " becomes "cannot open archive".
std::string MessageOf(const KindLine& line) {
    // For example, "Compression Tool Failed On " loses its trailing blank and " On" and then
    // becomes "compression tool failed".
    std::string message(line.text);
    while (!message.empty() && message.back() == ' ') message.pop_back();
    // "Compression Tool Failed On", "Cannot Change Directory To": the
    // subject comes first in this shape.
    for (std::string_view joint : {" On", " To"}) {
        if (message.ends_with(joint)) message.resize(message.size() - joint.size());
    }
    // The OutputFileItself text does not fit this pattern and gets its own message.
    if (message.starts_with("Cannot Include In Output File")) return "the archive itself, not packed";
    for (char& c : message) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return message;
}

}  // namespace

const KindLine& LineOf(Kind kind) { return kKinds[static_cast<std::size_t>(kind)].line; }

void Line(std::string_view text) {
    // In the option forms this prints nothing.
    if (!CurrentRun().tar_output) HoldOrPrint(text, false);
}

void UseTarOutput(bool names_on_output) {
    CurrentRun().tar_output = true;
    CurrentRun().names_on_output = names_on_output;
}

bool TarOutput() { return CurrentRun().tar_output; }

Subject Subject::ProgramPath(std::string_view program_form) {
    return Subject(std::string(program_form), host::ToHostPath(program_form));
}

Subject Subject::HostPath(std::string_view host_form) {
    return Subject(host::FromHostPath(host_form), std::string(host_form));
}

std::string Subject::ForPerson() const { return Printable(person_); }

void Error(Kind kind, const Subject& subject) {
    const KindLine& line = LineOf(kind);
    // In the option forms only kinds shaped like error lines get a note here; own lines and
    // standard-error-only kinds print nothing.
    if (CurrentRun().tar_output) {
        // What the error line says, as a message on standard error; the
        // job's other lines are told by their callers' own notes.
        if (line.start == kErrorLineStart) Note(subject, MessageOf(line));
    } else if (!line.start.empty() || !line.text.empty() || !line.end.empty()) {
        std::string text(line.start);
        HoldOrPrint(text.append(line.text).append(subject.line()).append(line.end), false);
    }
    Record(kind);
}

void Error(Kind kind, const Subject& subject, std::string_view message,
           const host::Error& reason) {
    Error(kind, subject, message, reason.Text());
}

void Error(Kind kind, const Subject& subject, std::string_view message,
           std::string_view reason) {
    // The option forms tell the failure once, in this line.
    if (!CurrentRun().tar_output) Error(kind, subject);
    // Without tar output the call above has already recorded the outcome; recording it again
    // changes nothing, because Worsen keeps the worse value.
    Record(kind);
    Note(subject, message, reason);
}

void Advice(Kind kind, std::string_view text) {
    Advice(text);
    Record(kind);
}

void Record(Kind kind) {
    const Outcome outcome = LineOf(kind).outcome;
    // While lines are held, the outcome goes only into the hold.
    if (HoldOutcome(outcome)) return;
    Worsen(CurrentRun().outcome, outcome);
}

void EndOutOfMemory() {
    static_assert(kOutOfMemoryLine.starts_with(kErrorLineStart) &&
                  kOutOfMemoryLine.ends_with(kErrorLineEnd));
    // The whole line is a constant, so nothing is allocated while memory is exhausted; the exit
    // status is 2.
    host::EndAbruptly(kOutOfMemoryLine, static_cast<int>(Outcome::Failed));
}

void EnterJobLine(std::string_view script, std::uint32_t line) {
    CurrentRun().job_script = script;
    CurrentRun().job_line = line;
}

// An empty script makes LineStart leave out the "SCRIPT:LINE: " part.
void LeaveJob() { EnterJobLine({}, 0); }

std::string NoteLine(const Subject& subject, std::string_view message, std::string_view reason) {
    std::string line = LineStart();
    line.append(subject.ForPerson()).append(": ").append(message);
    // With no reason, the line ends after the message with no trailing ": ".
    if (!reason.empty()) line.append(": ").append(reason);
    return line.append("\n");
}

void Note(const Subject& subject, std::string_view message, std::string_view reason) {
    WriteForPerson(NoteLine(subject, message, reason));
}

void Note(const Subject& subject, std::string_view message, const host::Error& reason) {
    Note(subject, message, reason.Text());
}

void Advice(std::string_view text) {
    std::string line = LineStart();
    WriteForPerson(line.append(text).append("\n"));
}

void Name(std::string_view name) {
    std::string line(name);
    line.append("\n");
    // Names go to standard output only in the option forms with names_on_output, and the progress
    // line is erased first; otherwise they go to standard error like any line for a person.
    if (CurrentRun().tar_output && CurrentRun().names_on_output) {
        HoldOrPrint(line, true);
        return;
    }
    WriteForPerson(line);
}

void RemovedPrefix(std::string_view removed, std::string_view name) {
    std::string message = "removing leading `";
    // For example, removing "/" from "etc/x" gives "varkel: etc/x: removing leading `/'".
    Note(name, message.append(removed).append("'"));
}

void StoredTwice(std::string_view path, const Subject& archive) {
    std::string message = "stored twice in ";
    message.append(archive.ForPerson()).append("; unpacking keeps only the last");
    // StoredTwice is a standard-error-only kind, so this writes nothing on standard output, only
    // the note, and records Failed.
    Error(Kind::StoredTwice, path, message);
}

}  // namespace report
