#pragma once

// Whether the installer image is the one that was built: whole, with its
// trailer in place, and its payloads as the build recorded them.

#include "integrity_trailer.h"

#include <sys/types.h>

struct ImageMeasure {
    off_t size;     ///< the file's size
    off_t expected; ///< what its ELF headers and the trailer account for; -1 when unreadable
    bool framed;    ///< its last 80 bytes are a trailer's frame
    int error;      ///< errno when the file could not be read
};

/// Measures the image's own file, from fd, without reading any payload byte.
ImageMeasure measure_image(int fd);

/// True when the measure is that of a whole image.
bool image_is_whole(const ImageMeasure &measure);

/// True when the payload, as the image's file holds it, has digest (SHA-256). Reads it
/// from the file where it can, else from memory; the file must have been found whole.
bool payload_matches(const unsigned char *data, const unsigned char *sizeWord, const unsigned char *digest);
