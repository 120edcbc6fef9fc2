#pragma once

// The installer image's own file, as the kernel runs it, and where its
// payloads lie in it.

#include <cstddef>
#include <sys/types.h>

/// Opens the executable's own file for reading: /proc/self/exe, or where /proc is missing,
/// the path it was started under (main has not changed directory yet). -1 when neither opens.
int open_image_file();

/// Where data lies in the executable's own file: found through the program headers of the
/// segment that holds it. -1 when it is not file-backed there (a test's heap data, say).
off_t file_offset_of(const unsigned char *data, size_t size);

/// Opens the executable's own file when its bytes at offset are data's; -1 otherwise.
int open_own_file(const unsigned char *data, size_t size, off_t offset);
