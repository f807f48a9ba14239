#include "runner.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace faults {

namespace {

constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr const char* kNobody = "65534";  // the user and group nobody / nogroup

// A file name for the peak of one run, unique among the runs of this process.
std::filesystem::path NewPeakFile(const Launch& launch) {
    if (!launch.measurePeak) {
        return {};
    }
    static int runs = 0;
    return std::filesystem::temp_directory_path() /
           ("faults-peak-" + std::to_string(::getpid()) + "-" + std::to_string(++runs));
}

// The launch as the runner carries it out: the program behind peak_memory and setpriv when
// asked. peak_memory then sets the limit on open files for the program alone.
support::Launch Wrapped(const Launch& launch, const std::filesystem::path& peakFile) {
    support::Launch wrapped = launch;
    std::vector<std::string> words;
    if (launch.measurePeak) {
        words = {PEAK_MEMORY_BINARY, peakFile.string(), std::to_string(launch.openFileLimit)};
        wrapped.openFileLimit = 0;
    }
    if (launch.unprivileged) {
        words.insert(words.end(), {kSetpriv, std::string("--reuid=") + kNobody,
                                   std::string("--regid=") + kNobody, "--clear-groups", "--"});
    }
    if (!words.empty()) {
        words.push_back(launch.program);
        words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
        wrapped.program = words.front();
        wrapped.arguments.assign(words.begin() + 1, words.end());
    }
    return wrapped;
}

}  // namespace

bool CanRunUnprivileged() {
    return ::geteuid() == 0 && ::access(kSetpriv, X_OK) == 0;
}

Running::Running(const Launch& launch) : Running(launch, NewPeakFile(launch)) {}

Running::Running(const Launch& launch, std::filesystem::path peakFile)
    : peakFile_(std::move(peakFile)), run_(Wrapped(launch, peakFile_)) {}

Running::~Running() {
    if (!peakFile_.empty()) {
        std::error_code ignored;  // absent when the run never got to write it
        std::filesystem::remove(peakFile_, ignored);
    }
}

Outcome Running::Finish() {
    Outcome outcome;
    static_cast<support::Result&>(outcome) = run_.Finish();
    if (!peakFile_.empty()) {
        std::ifstream peak(peakFile_);
        peak >> outcome.peakKilobytes;
    }
    return outcome;
}

Outcome RunToEnd(const Launch& launch) {
    return Running(launch).Finish();
}

std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        names.push_back(entry.path().lexically_relative(folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace faults
