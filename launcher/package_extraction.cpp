#include "package_extraction.h"

#include "image_integrity.h"
#include "launcher_texts.h"
#include "payload_write.h"
#include "payloads.h"
#include "report.h"

#include <cerrno>
#include <unistd.h>

bool payloads_intact(InstallRecord *record, bool wizardToo)
{
    if (!payload_matches(tqnativeinstaller, tqnativeinstaller_size, tqnativeinstaller_sha256)) {
        report(record, "\nThe installer image is damaged (its package does not match its SHA-256 digest)%s",
               kDamagedAdvice);
        return false;
    }
    if (wizardToo && !payload_matches(tquiinstaller, tquiinstaller_size, tquiinstaller_sha256)) {
        report(record, "\nThe installer image is damaged (its setup wizard does not match its SHA-256 digest)%s",
               kDamagedAdvice);
        return false;
    }
    return true;
}

bool image_file(struct stat &st)
{
    return stat("/proc/self/exe", &st) == 0;
}

int extract_native_package(const char *target)
{
    // Only a file or a link is ours to replace: never a device, a FIFO or a socket.
    struct stat st {};
    if (lstat(target, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode))
        return EEXIST;
    // Never the image itself, under any of its names: it would be replaced by the package.
    struct stat image {};
    struct stat followed {};
    if (image_file(image) && stat(target, &followed) == 0 && followed.st_dev == image.st_dev
        && followed.st_ino == image.st_ino)
        return ETXTBSY;
    if (unlink(target) != 0 && errno != ENOENT)
        return errno;
    // Created exclusively: anything planted since the removal makes this fail, not write through it.
    const PayloadWriteResult result
        = write_payload(tqnativeinstaller, tqnativeinstaller_size, target, Destination::FreshFile);
    return result.kind == PayloadWriteResult::Written ? 0 : result.error;
}
