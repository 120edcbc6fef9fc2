/*
 * Opens the running executable's own file and finds where a block of payload bytes lies in it, so
 * a payload can be copied from that file instead of from memory. file_offset_of maps the bytes'
 * address to a file offset through the program headers of the executable's loaded segments.
 * open_own_file then opens the file with open_image_file and keeps the descriptor only if the
 * bytes found there match the ones in memory.
 */
#include "own_image.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

int open_image_file()
{
    const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    // The kernel hands the path's address over as an integer.
    const auto *started = reinterpret_cast<const char *>(getauxval(AT_EXECFN)); // NOLINT(performance-no-int-to-ptr)
    return started ? open(started, O_RDONLY | O_CLOEXEC) : -1;
}

off_t file_offset_of(const unsigned char *data, size_t size)
{
    struct Search {
        uintptr_t address;
        size_t size;
        // Left at -1 when no segment holds the whole range.
        off_t offset;
    } search{reinterpret_cast<uintptr_t>(data), size, -1};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *context) {
            auto *wanted = static_cast<Search *>(context);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr) &header = info->dlpi_phdr[i];
                const uintptr_t start = info->dlpi_addr + header.p_vaddr;
                // The range must end within p_filesz, the file-backed part of the segment, so
                // zero-filled memory past it never matches; e.g. start 0x400000, p_offset 0,
                // address 0x401200 gives offset 0x1200.
                if (header.p_type == PT_LOAD && wanted->address >= start
                    && wanted->address + wanted->size <= start + header.p_filesz) {
                    wanted->offset = off_t(header.p_offset + (wanted->address - start));
                    return 1;
                }
            }
            return 1; // the first object is the executable itself: the payloads are nowhere else
        },
        &search);
    return search.offset;
}

int open_own_file(const unsigned char *data, size_t size, off_t offset)
{
    const int fd = open_image_file();
    if (fd < 0)
        return -1;
    unsigned char head[4096];
    // At most the first 4096 bytes are compared, so a larger payload is checked by its head only.
    const size_t length = size < sizeof head ? size : sizeof head;
    if (pread(fd, head, length, offset) != ssize_t(length) || memcmp(head, data, length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}
