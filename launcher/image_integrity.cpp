#include "image_integrity.h"

#include "own_image.h"
#include "payload_write.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <elf.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// SHA256_* are deprecated in OpenSSL 3 for its EVP interface, which would pull the whole
// library into the launcher; these few functions are all a digest of one payload needs.
#define OPENSSL_API_COMPAT 0x10101000L
#include <openssl/sha.h>

namespace {

bool read_at(int fd, void *buffer, size_t size, off_t offset)
{
    return pread(fd, buffer, size, offset) == ssize_t(size);
}

/// Where the last thing that the ELF headers describe ends: a segment's bytes, a section's,
/// or the header tables themselves. -1 when the headers cannot be read.
off_t described_end(int fd)
{
    Elf64_Ehdr header{};
    if (!read_at(fd, &header, sizeof header, 0) || memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr))
        return -1;
    off_t end = off_t(header.e_shoff) + off_t(header.e_shnum) * header.e_shentsize;
    const off_t programHeadersEnd = off_t(header.e_phoff) + off_t(header.e_phnum) * header.e_phentsize;
    end = end > programHeadersEnd ? end : programHeadersEnd;
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    if (!segments.empty() && !read_at(fd, segments.data(), segments.size() * sizeof(Elf64_Phdr), off_t(header.e_phoff)))
        return -1;
    for (const Elf64_Phdr &segment : segments) {
        const off_t segmentEnd = off_t(segment.p_offset + segment.p_filesz);
        end = segmentEnd > end ? segmentEnd : end;
    }
    return end;
}

/// The last 80 bytes read as a trailer: its frame around 40 lowercase hexadecimal digits.
bool trailer_framed(int fd, off_t size)
{
    char trailer[kTrailerSize];
    if (size < off_t(kTrailerSize) || !read_at(fd, trailer, sizeof trailer, size - off_t(kTrailerSize)))
        return false;
    if (memcmp(trailer, kTrailerBegin, kTrailerFrameSize) != 0
        || memcmp(trailer + kTrailerFrameSize + kTrailerDigits, kTrailerEnd, kTrailerFrameSize) != 0)
        return false;
    for (size_t i = 0; i < kTrailerDigits; ++i) {
        const char c = trailer[kTrailerFrameSize + i];
        if (!isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f'))
            return false;
    }
    return true;
}

} // namespace

ImageMeasure measure_image(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return {0, -1, false, errno};
    const off_t end = described_end(fd);
    return {st.st_size, end < 0 ? -1 : end + off_t(kTrailerSize), trailer_framed(fd, st.st_size), 0};
}

bool image_is_whole(const ImageMeasure &measure)
{
    return measure.error == 0 && measure.expected >= 0 && measure.size == measure.expected && measure.framed;
}

bool payload_matches(const unsigned char *data, const unsigned char *sizeWord, const unsigned char *digest)
{
    const int32_t size = payload_size(sizeWord);
    if (size < 0)
        return false;
    SHA256_CTX context;
    SHA256_Init(&context);
    const off_t offset = file_offset_of(data, size_t(size));
    const int fd = offset >= 0 ? open_own_file(data, size_t(size), offset) : -1;
    if (fd >= 0) {
        // Through the page cache in pieces, not the mapping: a large payload is not made
        // resident in this process.
        constexpr size_t kPiece = size_t(256) * 1024;
        const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kPiece]);
        for (size_t done = 0; done < size_t(size);) {
            const size_t want = size_t(size) - done < kPiece ? size_t(size) - done : kPiece;
            const ssize_t got = pread(fd, buffer.get(), want, offset + off_t(done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                close(fd);
                return false;
            }
            SHA256_Update(&context, buffer.get(), size_t(got));
            done += size_t(got);
        }
        close(fd);
    } else {
        SHA256_Update(&context, data, size_t(size));
    }
    unsigned char computed[SHA256_DIGEST_LENGTH];
    SHA256_Final(computed, &context);
    return memcmp(computed, digest, sizeof computed) == 0;
}
