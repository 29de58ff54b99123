#include "report/report.h"

#include "report/progress.h"
#include "report/run_context.h"

void ReportOutcome(Outcome outcome) {
    Outcome& worst = CurrentRun().outcome;
    if (static_cast<int>(outcome) > static_cast<int>(worst)) worst = outcome;
}

Outcome RunOutcome() { return CurrentRun().outcome; }

void ResetOutcome() { CurrentRun().outcome = Outcome::Clean; }

namespace report {

std::string ErrorLines(std::string_view what, std::string_view subject, std::string_view reason) {
    std::string lines = "\n Error : ";
    lines.append(what).append(" ").append(subject).append("! \n");
    if (!reason.empty()) lines.append(reason).append("\n");
    return lines;
}

void Error(Outcome outcome, std::string_view what, std::string_view subject) {
    Error(outcome, what, subject, std::string_view());
}

void Error(Outcome outcome, std::string_view what, std::string_view subject,
           const host::Error& reason) {
    Error(outcome, what, subject, reason.Text());
}

void Error(Outcome outcome, std::string_view what, std::string_view subject,
           std::string_view reason) {
    host::Print(ErrorLines(what, subject, reason));
    ReportOutcome(outcome);
}

void Note(std::string_view text) {
    EraseProgress();
    std::string line = "varkel: ";
    line.append(text).append("\n");
    host::PrintError(line);
}

void RemovedPrefix(std::string_view removed, std::string_view name) {
    std::string text = "removing leading `";
    text.append(removed).append("' from `").append(name).append("'");
    Note(text);
}

void StoredTwice(std::string_view path, std::string_view archive) {
    std::string text(path);
    text.append(": stored twice in ").append(archive).append("; unpacking keeps only the last");
    Note(text);
    ReportOutcome(Outcome::Failed);
}

}  // namespace report
