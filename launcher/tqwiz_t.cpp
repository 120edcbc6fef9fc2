/*
 * Holds the launcher's top-level steps: checking that the image file is whole, choosing the wizard
 * or text mode, and running text mode's extraction or installation. cli_execute parses the
 * arguments and settles help, a cut target name, extraction only and the root check before any
 * record exists. It then hands the target to install_from, which calls back into cli_install with
 * the written package; keep_record finishes the record with the resulting status. cli_start_ui
 * checks both payloads' digests and holds the installation lock for the whole wizard handover.
 */
#include "tqwiz_t.h"

#include "command_line.h"
#include "exit_statuses.h"
#include "image_integrity.h"
#include "installation_lock.h"
#include "launcher_texts.h"
#include "own_image.h"
#include "package_extraction.h"
#include "package_placement.h"
#include "report.h"
#include "shared_names.h"
#include "text_mode.h"
#include "wizard_handoff.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void print_usage(const char *programName)
{
    printf("\n Installs %s ", programName);
    puts("\n Application starts Window based Install wizard if X11 is available(DISPLAY variable is set) ");
    printf("\n For text based installation following command line options are applicable:");
    printf("\n 1. extract <filename> : does not install, only extracts native installer to filename.");
}

} // namespace

// Returns 0 when the image matches its integrity trailer, else kDamagedImageStatus after printing
// why; main calls it before reading any payload.
int checkImageWhole()
{
    const int fd = open_image_file();
    if (fd < 0) {
        printf("\nThe installer image cannot read its own file (%s), so it cannot tell whether it is whole%s",
               strerror(errno), kDamagedAdvice);
        return kDamagedImageStatus;
    }
    const ImageMeasure measure = measure_image(fd);
    close(fd);
    if (image_is_whole(measure))
        return 0;
    // A size equal to the expected one means the length is right but the trailer is not valid; any
    // other size prints both byte counts.
    if (measure.size == measure.expected)
        printf("\nThe installer image is damaged or incomplete (its last %zu bytes are no integrity trailer)%s",
               kTrailerSize, kDamagedAdvice);
    else
        printf("\nThe installer image is damaged or incomplete (%lld of %lld bytes)%s", (long long)measure.size,
               (long long)measure.expected, kDamagedAdvice);
    return kDamagedImageStatus;
}

bool isX11Mode()
{
    // An empty DISPLAY names no display: no window could ever open on it.
    const char *display = getenv("DISPLAY");
    return display != nullptr && display[0] != '\0';
}

int cli_execute(int argc, char **argv)
{
    CommandLine line = parse_command_line(argc, argv);
    // Parsing's own messages come first, even when help follows.
    for (const std::string &said : line.said)
        fputs(said.c_str(), stdout);
    if (line.help) {
        print_usage(argv[0]);
        return 0;
    }
    // A cut name may well name another, existing file: nothing is removed or written.
    if (line.targetCut) {
        printf(kExtractionErrorLine, line.target, ENAMETOOLONG);
        return ENAMETOOLONG;
    }
    // Extraction only writes the package: it needs neither root nor a record.
    if (line.extractOnly) {
        if (const int error = extract_native_package(line.target)) {
            printf(kExtractionErrorLine, line.target, error);
            return error;
        }
        return 0;
    }
    // Refused before the record is made, so this refusal is printed and never recorded.
    if (!may_lock_package_database(kDpkgAdminDir)) {
        printf("\nInstallation Aborted...Installing needs root: run sudo %s install; nothing installed.\n",
               argc > 0 ? argv[0] : kImageCommand);
        return kNeedsRootStatus;
    }
    // std::max keeps a negative argc from forming a reversed range.
    InstallRecord record("text mode", std::vector<std::string>(argv, argv + std::max(argc, 0)));
    return keep_record(record, install_from(line.target, record));
}

int cli_install(char *path, InstallRecord &record)
{
    const PackageCommand command = text_mode_command(path);
    // The kind comes from the file name's ending, so a package written under another name is
    // refused here.
    if (command.kind == PackageKind::Unsupported) {
        report(&record, "\nUnsupported package file: %s (neither .deb nor .rpm); nothing installed.\n", path);
        return kUnsupportedPackageStatus;
    }
    return install_in_text_mode(command, path, record);
}

int cli_start_ui()
{
    // Neither payload is written, nor the wizard run, unless both are as built.
    if (!payloads_intact(nullptr, true))
        return kDamagedImageStatus;
    // One installation at a time: a second one must not cut the files under the first one's wizard.
    const InstallationLock lock = take_installation_lock(kInstallationLockPath);
    if (lock.fd < 0) {
        // A nonzero error means the lock file itself failed; an error of 0 means another process
        // holds the lock, and its pid is shown when known.
        if (lock.error != 0) {
            printf("\nCannot take the installation lock %s: %s; nothing was written.\n", kInstallationLockPath,
                   strerror(lock.error));
            return lock.error;
        }
        if (lock.holder.pid > 0)
            printf("\nAnother installation is running (process %d); nothing was written.\n", int(lock.holder.pid));
        else
            printf("\nAnother installation is running; nothing was written.\n");
        return kBusyStatus;
    }
    const int status = hand_over_to_wizard();
    // Released once the wizard returns, whatever its status.
    release_installation_lock(lock, kInstallationLockPath);
    return status;
}
