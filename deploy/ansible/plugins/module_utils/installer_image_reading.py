# What a Morrowlin Tesserak installer image carries, read without running it:
# by the installer_image module on a host, and by its action in the
# controller's own process. The image is opened once: the signer is checked
# before it is read, its digests come from one streaming pass, and only the
# few bytes of its ELF tables and its package's control archive are read
# besides, each bounded, so that a file of any size costs a fixed memory.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import hashlib
import lzma
import os
import stat
import struct
import subprocess
import tarfile
import io
import zlib

from ansible_collections.morrowlin.tesserak.plugins.module_utils.release import (
    FLOOR_OPTIONS, ReleaseError, floor_refusal, from_package_version, matching)
from ansible_collections.morrowlin.tesserak.plugins.module_utils.dpkg_relations import unmet_relations
from ansible_collections.morrowlin.tesserak.plugins.module_utils.minisign import (
    SIGNATURE_LIMIT, Signature, SignatureError, check, key_id_text, signer, trusted_keys)
from ansible_collections.morrowlin.tesserak.plugins.module_utils.shared_names import PACKAGE_SYMBOL, SIZE_SYMBOL

try:
    import zstandard
except ImportError:
    zstandard = None

BLOCK = 1 << 20
# The image's own symbol table and control archive take a few KiB.
TABLE_LIMIT = CONTROL_LIMIT = 16 << 20


class ImageError(Exception):
    pass


def open_regular(path):
    """A regular file opened for reading; a FIFO or device is refused without waiting on it."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0))
    if not stat.S_ISREG(os.fstat(fd).st_mode):
        os.close(fd)
        raise ImageError("it is not a regular file")
    return os.fdopen(fd, "rb")


def file_sha256(path):
    with open_regular(path) as stream:
        return file_digests(stream)[1]


def file_digests(stream):
    """(BLAKE2b-512 digest, SHA-256 in hexadecimal) in one pass of fixed-size blocks."""
    blake, sha = hashlib.blake2b(digest_size=64), hashlib.sha256()
    stream.seek(0)
    for block in iter(lambda: stream.read(BLOCK), b""):
        blake.update(block)
        sha.update(block)
    return blake.digest(), sha.hexdigest()


def read_at(stream, offset, size, what):
    """size bytes at offset, checked against the file's size before they are read."""
    end = os.fstat(stream.fileno()).st_size
    if offset < 0 or size < 0 or offset + size > end:
        raise ImageError("%s lies outside the file" % what)
    stream.seek(offset)
    data = stream.read(size)
    if len(data) != size:
        raise ImageError("the file ended inside %s while it was read" % what)
    return data


def section_table(stream):
    header = read_at(stream, 0, 64, "the ELF header")
    if header[:4] != b"\x7fELF" or header[4:6] != b"\x02\x01":
        raise ImageError("not a 64-bit little-endian ELF file")
    shoff, = struct.unpack_from("<Q", header, 0x28)
    shentsize, shnum = struct.unpack_from("<HH", header, 0x3A)
    if shoff == 0 or shentsize != 64:
        raise ImageError("no section header table")
    table = read_at(stream, shoff, shnum * shentsize, "the section header table")
    # (name, type, flags, address, offset, size, link, info, alignment, entry size)
    return [struct.unpack_from("<IIQQQQIIQQ", table, index * shentsize) for index in range(shnum)]


def labels(stream, sections):
    """The two labels' addresses, from the symbol tables."""
    found = {}
    for _, kind, _, _, offset, size, link, _, _, entsize in sections:
        if kind != 2:  # SHT_SYMTAB
            continue
        if entsize != 24 or link >= len(sections) or size > TABLE_LIMIT or sections[link][5] > TABLE_LIMIT:
            raise ImageError("a damaged symbol table")
        symbols = read_at(stream, offset, size, "the symbol table")
        strings = read_at(stream, sections[link][4], sections[link][5], "the symbol names")
        for at in range(0, size - size % 24, 24):
            name_at, _, _, _, value, _ = struct.unpack_from("<IBBHQQ", symbols, at)
            end = strings.find(b"\0", name_at)
            if end >= 0 and strings[name_at:end] in (PACKAGE_SYMBOL, SIZE_SYMBOL):
                found[strings[name_at:end]] = value
    for symbol in (PACKAGE_SYMBOL, SIZE_SYMBOL):
        if symbol not in found:
            raise ImageError("no %s label" % symbol.decode())
    return found[PACKAGE_SYMBOL], found[SIZE_SYMBOL]


def package_extent(stream):
    """(file offset, size) of the embedded package."""
    sections = section_table(stream)

    def file_offset(value):
        for _, _, _, address, offset, size, _, _, _, _ in sections:
            if address and address <= value < address + size:
                return offset + value - address
        raise ImageError("a label outside the image's sections")
    package, size_word = (file_offset(value) for value in labels(stream, sections))
    size, = struct.unpack("<i", read_at(stream, size_word, 4, "the package's size word"))
    if size <= 0 or package + size != size_word:
        raise ImageError("the package's size word does not match its place")
    return package, size


def bounded(decompressor, data):
    out = decompressor.decompress(data, CONTROL_LIMIT)
    if len(out) >= CONTROL_LIMIT:
        raise ImageError("the package's control archive unpacks to more than %d bytes" % CONTROL_LIMIT)
    return out


def zstd_decompress(data):
    """Ubuntu's dpkg-deb compresses with zstd since 21.10."""
    if zstandard is not None:
        unpacked = zstandard.ZstdDecompressor().decompressobj().decompress(data)
    else:
        unpacked = zstd_program(data)
    if len(unpacked) >= CONTROL_LIMIT:
        raise ImageError("the package's control archive unpacks to more than %d bytes" % CONTROL_LIMIT)
    return unpacked


def zstd_program(data):
    try:
        return subprocess.run(["zstd", "-dc"], input=data, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        raise ImageError("its package's control archive is compressed with zstd, and neither the zstd program "
                         "nor Python's zstandard package here could read it")


def control_member(stream, start, size):
    """The package's control archive (an ar member), unpacked."""
    if read_at(stream, start, 8, "the package") != b"!<arch>\n":
        raise ImageError("the embedded package is no Debian package")
    at, end = start + 8, start + size
    while at + 60 <= end:
        header = read_at(stream, at, 60, "the package")
        name, member_size = header[:16].strip().rstrip(b"/"), int(header[48:58])
        if member_size < 0 or at + 60 + member_size > end:
            raise ImageError("the embedded package is cut short")
        if name.startswith(b"control.tar"):
            if member_size > CONTROL_LIMIT:
                raise ImageError("the package's control archive is larger than %d bytes" % CONTROL_LIMIT)
            member = read_at(stream, at + 60, member_size, "the package's control archive")
            if name.endswith(b".gz"):
                return bounded(zlib.decompressobj(16 + zlib.MAX_WBITS), member)
            if name.endswith(b".xz"):
                return bounded(lzma.LZMADecompressor(), member)
            if name.endswith(b".zst"):
                return zstd_decompress(member)
            return member
        at += 60 + member_size + (member_size & 1)
    raise ImageError("the embedded package has no control archive")


def parse_control(text):
    fields = {}
    name = None
    for line in text.splitlines():
        if line[:1] in (" ", "\t") and name:
            fields[name] += " " + line.strip()
        elif ":" in line:
            name, value = line.split(":", 1)
            fields[name] = value.strip()
    return fields


def control_fields(stream):
    """The control file of the embedded package, as a field dictionary."""
    archive_bytes = control_member(stream, *package_extent(stream))
    with tarfile.open(fileobj=io.BytesIO(archive_bytes)) as archive:
        for entry in archive.getmembers():
            if entry.name in ("./control", "control") and entry.isfile():
                return parse_control(archive.extractfile(entry).read(CONTROL_LIMIT).decode("utf-8"))
    raise ImageError("the embedded package has no control file")


# Whatever a damaged or hostile file makes the readers raise, said in one line.
DAMAGE = (EOFError, IndexError, ValueError, struct.error, tarfile.TarError, lzma.LZMAError, zlib.error,
          ImageError)


def read_package(stream):
    """The embedded package's name, version, architecture and relations."""
    fields = control_fields(stream)
    relations = ", ".join(part for part in (fields.get("Pre-Depends", ""), fields.get("Depends", "")) if part)
    return {"package": fields.get("Package", ""), "version": fields.get("Version", ""),
            "architecture": fields.get("Architecture", ""), "relations": relations}


# The module's options, for the module and for its action on the controller.
ARGUMENT_SPEC = dict(path=dict(type="path"), config=dict(type="path"),
                     check_dependencies=dict(type="bool", default=False),
                     signature=dict(type="path"), publisher_keys=dict(type="list", elements="str", default=[]),
                     require_signature=dict(type="bool", default=False),
                     release=dict(type="str", default=""), architecture=dict(type="str", default=""),
                     **FLOOR_OPTIONS)


class ReadError(Exception):
    """What the admin is told when the files cannot be read or are not the publisher's: one line."""


def signature_and_key(params):
    """The image's signature and the publisher key to check it with, before the image is read."""
    path = params["path"]
    signature_path = params["signature"] or path + ".minisig"
    try:
        with open_regular(signature_path) as stream:
            data = stream.read(SIGNATURE_LIMIT + 1)
    except (IOError, OSError) as error:
        raise ReadError("%s is not installed: it has no signature (%s: %s)"
                        % (path, signature_path, error.strerror or error))
    except ImageError as error:
        raise ReadError("%s is not installed: its signature %s: %s" % (path, signature_path, error))
    try:
        keys = trusted_keys(params["publisher_keys"], "morrowlin_tesserak_publisher_keys")
    except SignatureError as error:
        raise ReadError("%s is not installed: %s" % (path, error))
    try:
        signature = Signature(data)
        return signature, signer(signature, keys)
    except SignatureError as error:
        raise ReadError("%s is not the publisher's: %s (%s)" % (path, error, signature_path))


def release_refusal(params, result):
    """Why the image's release may not be installed: another release than the signature or SHA256SUMS
    names, or one older than the collection or the admin allows."""
    try:
        if "trusted_comment" in result:
            release = matching(result["trusted_comment"], result["version"], result["architecture"])
        elif params["release"]:
            release = matching(params["release"], result["version"], result["architecture"])
        else:
            release = from_package_version(result["version"])
        return floor_refusal(release, params["oldest_release"], params["minimum_version"], params["allow_downgrade"])
    except ReleaseError as error:
        return str(error)


def read_image(params, result, warnings):
    path = params["path"]
    signature = key = None
    if params["require_signature"]:
        signature, key = signature_and_key(params)
    else:
        warnings.append("%s is installed without checking that the publisher signed it "
                        "(morrowlin_tesserak_require_signature is false): any image given here is installed "
                        "as root" % path)
    try:
        with open_regular(path) as stream:
            blake2b, result["sha256"] = file_digests(stream)
            if signature is not None:
                check(signature, key, blake2b)
                result["signed_by"], result["trusted_comment"] = key_id_text(signature.key_id), signature.comment
            result.update(read_package(stream))
    except SignatureError as error:
        raise ReadError("%s is not the publisher's: %s" % (path, error))
    except (IOError, OSError) + DAMAGE as error:
        raise ReadError("%s is no readable installer image: %s" % (path, getattr(error, "strerror", None) or error))
    if params["architecture"] and result["architecture"] != params["architecture"]:
        # It could not even start on the hosts it is meant for.
        raise ReadError("%s is not installed: it carries a package for %s, and it is given for %s hosts"
                        % (path, result["architecture"] or "no architecture", params["architecture"]))
    refusal = release_refusal(params, result)
    if refusal:
        raise ReadError("%s %s not installed: %s (%s)" % (result["package"], result["version"], refusal, path))
    if params["check_dependencies"]:
        result["unmet"] = unmet_relations(result["relations"])


def read(params):
    """What the module returns, and its warnings, from validated options."""
    result, warnings = {}, []
    if params["path"]:
        read_image(params, result, warnings)
    if params["config"]:
        try:
            result["config_sha256"] = file_sha256(params["config"])
        except (IOError, OSError, ImageError) as error:
            raise ReadError("the configuration %s cannot be read: %s"
                            % (params["config"], getattr(error, "strerror", None) or error))
    return result, warnings
