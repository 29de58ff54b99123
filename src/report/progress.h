// The progress line: one line on standard error, "varkel: " first, that long
// work rewrites in place (bytes done, the percentage where the total is
// known, the rate). It is shown only on a terminal, once the work has taken
// about a second (short work shows nothing), and erased before any other
// line for a person and when the work is done, so that it never mixes with
// what stays on the screen. Standard output never sees it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class ProgressLine {
public:
    // Work shorter than this shows no line at all.
    static constexpr double kSecondsBeforeShowing = 1.0;

    // `what` says the work ("compressing x.dat"), shown with its control
    // characters escaped (report::Printable). With `beside_output`, the
    // line is left out when standard output is the same terminal (the job's
    // own lines and dots are being written there meanwhile).
    // `after_seconds`: how long the work must have taken before the line
    // shows (the tool's work, long as a rule, shows from its start).
    explicit ProgressLine(std::string what, bool beside_output = false,
                          double after_seconds = kSecondsBeforeShowing);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine();

    // Shows `done` bytes of `total`: once the work has taken a second, then
    // at most five times a second.
    void Update(std::int64_t done, std::optional<std::int64_t> total);
    // The same for work that knows its files in advance, not its bytes (a
    // pack): "N of M files (P%), BYTES, RATE".
    void UpdateFiles(std::int64_t files, std::int64_t files_total, std::int64_t bytes);
    // Takes the line off the screen; a later Update shows it again.
    void Erase();
    // Whether the line is shown at all (standard error a terminal, ...):
    // when not, what Update would show need not even be measured.
    bool active() const { return active_; }

private:
    // Whether the line is due now: the work has taken long enough, and the
    // last showing is long enough ago.
    bool Due();
    // Shows `text`, the rate of `bytes` since the start after it.
    void Show(std::string text, std::int64_t bytes);

    std::string what_;
    bool shown_ = false;
    bool active_ = false;
    double started_ = 0;
    double after_seconds_ = kSecondsBeforeShowing;
    double last_shown_ = -1;
};

// Erases the progress line on the screen, if any: called before any other
// line is written for a person.
void EraseProgress();

// "12.3 MB": a byte count as the progress line shows it.
std::string ByteCountText(std::int64_t bytes);
