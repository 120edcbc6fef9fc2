#include "install_record.h"

#include "shared_names.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string utc_time(const char *format)
{
    const time_t now = time(nullptr);
    struct tm parts {};
    gmtime_r(&now, &parts);
    char text[64];
    return strftime(text, sizeof text, format, &parts) > 0 ? std::string(text) : std::string();
}

std::string error_text(const std::string &what, int error)
{
    return what + ": " + strerror(error);
}

/// Opens (making it when missing) the directory at path, refusing a link or what is not ours.
int open_own_directory(const std::string &path, mode_t mode, std::string &why)
{
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        const std::string::size_type slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0) {
            // Parents as the user's own private directories (~/.local/state, say).
            const int parent = open_own_directory(path.substr(0, slash), 0700, why);
            if (parent < 0)
                return -1;
            close(parent);
        }
        if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
            why = error_text(path, errno);
            return -1;
        }
        fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        why = error_text(path, errno == ELOOP || errno == ENOTDIR ? EEXIST : errno);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
        why = path + ": not ours";
        close(fd);
        return -1;
    }
    return fd;
}

/// Opens the record file in dirFd for appending: a regular file of ours with one link.
int open_record_file(int dirFd, const RecordPlace &place, std::string &why)
{
    // O_NONBLOCK: a FIFO planted there must not hang the installer; the fstat refuses it.
    const int fd = openat(dirFd, place.fileName.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, place.fileMode);
    if (fd < 0) {
        why = error_text(place.directory + "/" + place.fileName, errno);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1
        || fchmod(fd, place.fileMode) != 0) {
        why = place.directory + "/" + place.fileName + ": not a file of ours";
        close(fd);
        return -1;
    }
    return fd;
}

bool write_all(int fd, const std::string &text)
{
    for (size_t done = 0; done < text.size();) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += size_t(put);
    }
    return true;
}

} // namespace

InstallRecord::InstallRecord(const std::string &mode, const std::vector<std::string> &arguments)
    : head("== " + utc_time("%Y-%m-%d %H:%M:%S UTC") + " Morrowlin Tesserak installer " + kAgentVersion + ", " + mode
           + ":")
{
    for (const std::string &argument : arguments)
        head += " " + argument;
    head += " (process " + std::to_string(getpid()) + ", user " + std::to_string(getuid()) + ")\n";
}

void InstallRecord::note(const std::string &step)
{
    flush_output();
    steps += utc_time("%H:%M:%S ") + step + "\n";
}

void InstallRecord::flush_output()
{
    if (!outputAtLineStart) {
        kept += "\n";
        outputAtLineStart = true;
    }
    if (dropped > 0)
        steps += "  [" + std::to_string(dropped) + " bytes of earlier output left out]\n";
    steps += kept;
    kept.clear();
    dropped = 0;
}

void InstallRecord::output(const std::string &text)
{
    if (text.empty())
        return;
    // Where it started in the record, once; the output itself is indented under it.
    if (!outputStarted) {
        outputStarted = true;
        note("package manager output:");
    }
    std::string indented;
    for (const char c : text) {
        if (outputAtLineStart)
            indented += "  ";
        indented += c;
        outputAtLineStart = c == '\n';
    }
    kept += indented;
    if (kept.size() > kRecordOutputBytes) {
        const size_t cut = kept.size() - kRecordOutputBytes;
        dropped += cut;
        kept.erase(0, cut);
    }
}

void InstallRecord::finish(int exitStatus)
{
    note(std::string("result: ") + (packageInstalled ? "installed" : "not installed") + "; exit status "
         + std::to_string(exitStatus));
}

std::string InstallRecord::text() const
{
    return head + steps + kept + (outputAtLineStart ? "\n" : "\n\n");
}

std::string append_record(const RecordPlace &place, const std::string &text)
{
    std::string why;
    const int dirFd = open_own_directory(place.directory, place.directoryMode, why);
    if (dirFd < 0)
        return why;
    // An older or wider directory is closed to others, as a fresh one is; one that cannot be
    // closed is not ours to write a record into.
    if (fchmod(dirFd, place.directoryMode) != 0) {
        why = error_text(place.directory, errno);
        close(dirFd);
        return why;
    }
    int fd = open_record_file(dirFd, place, why);
    if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
        why = error_text(place.fileName, errno);
        close(fd);
        fd = -1;
    }
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > kRecordFileKeepBytes) {
        // Moved aside while locked: a second installer then finds the new file.
        const std::string old = place.fileName + ".1";
        if (renameat(dirFd, place.fileName.c_str(), dirFd, old.c_str()) == 0) {
            close(fd);
            fd = open_record_file(dirFd, place, why);
            if (fd >= 0)
                flock(fd, LOCK_EX);
        }
    }
    close(dirFd);
    if (fd < 0)
        return why;
    if (!write_all(fd, text))
        why = error_text(place.directory + "/" + place.fileName, errno);
    if (close(fd) != 0 && why.empty())
        why = error_text(place.directory + "/" + place.fileName, errno);
    return why;
}
