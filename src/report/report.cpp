#include "report/report.h"

#include "host/console.h"
#include "report/progress.h"
#include "report/run_context.h"

void ReportOutcome(Outcome outcome) {
    Outcome& worst = CurrentRun().outcome;
    if (static_cast<int>(outcome) > static_cast<int>(worst)) worst = outcome;
}

Outcome RunOutcome() { return CurrentRun().outcome; }

void ResetOutcome() { CurrentRun().outcome = Outcome::Clean; }

namespace report {

namespace {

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

void WriteForPerson(const std::string& line) {
    EraseProgress();
    host::PrintError(line);  // standard output is flushed first
}

}  // namespace

std::string ErrorLine(std::string_view what, std::string_view subject) {
    std::string line = "\n Error : ";
    line.append(what).append(" ").append(subject).append("! \n");
    return line;
}

void Error(Outcome outcome, std::string_view what, std::string_view subject) {
    host::Print(ErrorLine(what, subject));
    ReportOutcome(outcome);
}

void Error(Outcome outcome, std::string_view what, std::string_view subject,
           std::string_view message, const host::Error& reason) {
    Error(outcome, what, subject, message, reason.Text());
}

void Error(Outcome outcome, std::string_view what, std::string_view subject,
           std::string_view message, std::string_view reason) {
    Error(outcome, what, subject);
    Note(subject, message, reason);
}

void EnterJobLine(std::string_view script, std::uint32_t line) {
    CurrentRun().job_script = script;
    CurrentRun().job_line = line;
}

void LeaveJob() { EnterJobLine({}, 0); }

std::string NoteLine(std::string_view subject, std::string_view message, std::string_view reason) {
    std::string line = LineStart();
    line.append(subject).append(": ").append(message);
    if (!reason.empty()) line.append(": ").append(reason);
    return line.append("\n");
}

void Note(std::string_view subject, std::string_view message, std::string_view reason) {
    WriteForPerson(NoteLine(subject, message, reason));
}

void Note(std::string_view subject, std::string_view message, const host::Error& reason) {
    Note(subject, message, reason.Text());
}

void Advice(std::string_view text) {
    std::string line = LineStart();
    WriteForPerson(line.append(text).append("\n"));
}

void Name(std::string_view name) {
    std::string line(name);
    WriteForPerson(line.append("\n"));
}

void RemovedPrefix(std::string_view removed, std::string_view name) {
    std::string message = "removing leading `";
    Note(name, message.append(removed).append("'"));
}

void StoredTwice(std::string_view path, std::string_view archive) {
    std::string message = "stored twice in ";
    Note(path, message.append(archive).append("; unpacking keeps only the last"));
    ReportOutcome(Outcome::Failed);
}

}  // namespace report
