/*
 * Draws one status line on standard error and rewrites it in place. Whether a ProgressLine may
 * draw at all is fixed at construction. Update and UpdateFiles build their text only when Due
 * allows; Show then adds the description and the rate and writes the result after a carriage
 * return and a clear-to-end sequence. The file-level shown_line records which line is on screen,
 * so that Show first erases another object's line and EraseProgress can clear whichever is shown.
 * The destructor erases the line, so shown_line is reset before its object goes away.
 */
#include "report/progress.h"

#include <cstdio>
#include <utility>

#include "host/console.h"
#include "report/printable.h"

namespace {

// The line on the screen now; at most one at a time.
ProgressLine* shown_line = nullptr;

constexpr double kSecondsBetweenUpdates = 0.2;

// Back to the start of the line, the line cleared to its end.
constexpr const char* kClearLine = "\r\x1b[K";

}  // namespace

std::string ByteCountText(std::int64_t bytes) {
    const char* const units[] = {"B", "kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // Decimal units, stopping at TB: 12345678 becomes 12.345678 and prints as "12.3 MB", while 999
    // stays "999 B" with no decimals.
    while (value >= 1000 && unit + 1 < std::size(units)) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
    return text;
}

ProgressLine::ProgressLine(std::string what, bool beside_output, double after_seconds)
    : what_(report::Printable(what)),
      active_(host::ErrorIsTerminal() && !(beside_output && host::OutputSharesErrorTerminal())),
      started_(host::MonotonicSeconds()),
      after_seconds_(after_seconds) {}

ProgressLine::~ProgressLine() { Erase(); }

bool ProgressLine::Due() {
    if (!active_) return false;
    const double now = host::MonotonicSeconds();
    if (now - started_ < after_seconds_) return false;
    // A last_shown_ of -1 means the line was never shown, so the first call past the delay is due;
    // after that, 0.2 s between showings gives at most five per second.
    if (last_shown_ >= 0 && now - last_shown_ < kSecondsBetweenUpdates) return false;
    // Set here, before Show, so that Show measures its elapsed time up to this moment.
    last_shown_ = now;
    return true;
}

void ProgressLine::Update(std::int64_t done, std::optional<std::int64_t> total) {
    if (!Due()) return;
    std::string text = ByteCountText(done);
    // With no total, or a total of zero, the percentage is left out, which also avoids dividing by
    // zero.
    if (total && *total > 0) {
        text += " of " + ByteCountText(*total) + " (" +
                std::to_string(done * 100 / *total) + "%)";
    }
    Show(std::move(text), done);
}

void ProgressLine::UpdateFiles(std::int64_t files, std::int64_t files_total, std::int64_t bytes) {
    if (!Due()) return;
    std::string text = std::to_string(files) + " of " + std::to_string(files_total) + " files";
    if (files_total > 0) text += " (" + std::to_string(files * 100 / files_total) + "%)";
    Show(text + ", " + ByteCountText(bytes), bytes);
}

void ProgressLine::Show(std::string text, std::int64_t bytes) {
    // The rate is the average since the start, for example 50,000,000 bytes after 2.5 s gives
    // "20.0 MB/s"; at zero elapsed time no rate is shown.
    const double elapsed = last_shown_ - started_;
    text = what_ + ": " + text;
    if (elapsed > 0) {
        text += ", " +
                ByteCountText(static_cast<std::int64_t>(static_cast<double>(bytes) / elapsed)) + "/s";
    }
    if (shown_line != nullptr && shown_line != this) shown_line->Erase();
    host::PrintError(std::string(kClearLine) + "varkel: " + text);
    shown_ = true;
    shown_line = this;
}

void ProgressLine::Erase() {
    if (!shown_) return;
    // Clears the line without moving to a new one, so the next output starts at the beginning of
    // the emptied line.
    host::PrintError(kClearLine);
    shown_ = false;
    if (shown_line == this) shown_line = nullptr;
}

void EraseProgress() {
    if (shown_line != nullptr) shown_line->Erase();
}
