// The progress line: one line on standard error, "varkel: " first, that long
// work rewrites in place (bytes done, the percentage where the total is
// known, the rate). It is shown only on a terminal, and erased before any
// other line for a person and when the work is done, so that it never mixes
// with what stays on the screen. Standard output never sees it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class ProgressLine {
public:
    // `what` says the work ("compressing x.dat"). With `beside_output`, the
    // line is left out when standard output is the same terminal (the job's
    // own lines and dots are being written there meanwhile).
    explicit ProgressLine(std::string what, bool beside_output = false);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine();

    // Shows `done` bytes of `total`: at once the first time, then at most
    // five times a second.
    void Update(std::int64_t done, std::optional<std::int64_t> total);
    // Takes the line off the screen; a later Update shows it again.
    void Erase();
    // Whether the line is shown at all (standard error a terminal, ...):
    // when not, what Update would show need not even be measured.
    bool active() const { return active_; }

private:
    std::string what_;
    bool shown_ = false;
    bool active_ = false;
    double started_ = 0;
    double last_shown_ = -1;
};

// Erases the progress line on the screen, if any: called before any other
// line is written for a person.
void EraseProgress();

// "12.3 MB": a byte count as the progress line shows it.
std::string ByteCountText(std::int64_t bytes);
