#pragma once

// The record of one installation that both installers keep: when, which
// version, how it was started, each step with its outcome, the package
// manager's whole output and the result. Support reads it after the terminal
// or the window is gone.

#include <string>
#include <sys/types.h>
#include <vector>

/// The package manager's output kept in one record; more than this keeps its end.
constexpr size_t kRecordOutputBytes = 1024 * 1024;
/// A record file larger than this is moved aside (to NAME.1) before the next record, as logrotate would.
constexpr off_t kRecordFileKeepBytes = 4 * 1024 * 1024;

class InstallRecord
{
public:
    /// Starts a record of an installation in mode ("text mode"), started with arguments.
    InstallRecord(const std::string &mode, const std::vector<std::string> &arguments);

    /// A step and its outcome, on a line of its own with the time.
    void note(const std::string &step);
    /// What the package manager printed, as it came.
    void output(const std::string &text);
    /// The package manager installed the package (it ended with status 0).
    void installed() { packageInstalled = true; }
    /// The result line: whether the package was installed, and the installer's exit status.
    void finish(int exitStatus);

    /// The record as it goes into the file, ending with a blank line.
    std::string text() const;

private:
    void flush_output();

    std::string head;
    std::string steps;
    std::string kept; ///< the package manager's output, at most kRecordOutputBytes of its end
    size_t dropped = 0;
    bool outputAtLineStart = true;
    bool outputStarted = false;
    bool packageInstalled = false;
};

/// Where a record file lives, and the modes it gets whatever the umask.
struct RecordPlace {
    std::string directory; ///< created (with its parents) when missing
    std::string fileName;
    mode_t directoryMode;
    mode_t fileMode;
};

/// Appends text to the record file, as one piece while holding a lock on it. The directory
/// and the file must be ours and are never reached through a link. Empty, or why not.
std::string append_record(const RecordPlace &place, const std::string &text);
