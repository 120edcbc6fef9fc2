# What a Morrowlin Tesserak installer image carries, read without running it:
# by the installer_image module on a host, and by its action in the
# controller's own process.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import gzip
import hashlib
import io
import lzma
import shutil
import struct
import subprocess
import tarfile

from ansible_collections.morrowlin.tesserak.plugins.module_utils.dpkg_relations import unmet_relations
from ansible_collections.morrowlin.tesserak.plugins.module_utils.minisign import SignatureError, verify

try:
    import zstandard
except ImportError:
    zstandard = None

# The labels the image keeps in its symbol table: the package and its size word.
PACKAGE_SYMBOL = b"tqnativeinstaller"
SIZE_SYMBOL = b"tqnativeinstaller_size"


class ImageError(Exception):
    pass


def file_sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as stream:
        for block in iter(lambda: stream.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def symbol_offsets(image):
    """File offsets of the package and its size word, through the ELF symbol and section tables."""
    if image[:4] != b"\x7fELF" or image[4] != 2 or image[5] != 1:
        raise ImageError("not a 64-bit little-endian ELF file")
    shoff, = struct.unpack_from("<Q", image, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", image, 0x3A)
    if shoff == 0 or shoff + shnum * shentsize > len(image):
        raise ImageError("no section header table")
    sections = []
    for index in range(shnum):
        name, kind, _, address, offset, size, link, _, _, entsize = struct.unpack_from(
            "<IIQQQQIIQQ", image, shoff + index * shentsize)
        sections.append((name, kind, address, offset, size, link, entsize))
    symbols = {}
    for name, kind, address, offset, size, link, entsize in sections:
        if kind != 2 or entsize == 0:  # SHT_SYMTAB
            continue
        strings = sections[link]
        for at in range(offset, offset + size, entsize):
            name_at, _, _, _, value, _ = struct.unpack_from("<IBBHQQ", image, at)
            start = strings[3] + name_at
            symbols[image[start:image.index(b"\0", start)]] = value
    missing = [s for s in (PACKAGE_SYMBOL, SIZE_SYMBOL) if s not in symbols]
    if missing:
        raise ImageError("no %s label" % missing[0].decode())

    def file_offset(value):
        for _, _, address, offset, size, _, _ in sections:
            if address and address <= value < address + size:
                return offset + value - address
        raise ImageError("a label outside the image's sections")
    return file_offset(symbols[PACKAGE_SYMBOL]), file_offset(symbols[SIZE_SYMBOL])


def package_bytes(image):
    start, size_at = symbol_offsets(image)
    size, = struct.unpack_from("<i", image, size_at)
    if size <= 0 or start + size != size_at:
        raise ImageError("the package's size word does not match its place")
    return image[start:start + size]


def control_fields(deb):
    """The control file of a Debian package (an ar archive), as a field dictionary."""
    if not deb.startswith(b"!<arch>\n"):
        raise ImageError("the embedded package is no Debian package")
    at = 8
    while at + 60 <= len(deb):
        name = deb[at:at + 16].strip().rstrip(b"/")
        size = int(deb[at + 48:at + 58])
        member = deb[at + 60:at + 60 + size]
        at += 60 + size + (size & 1)
        if not name.startswith(b"control.tar"):
            continue
        if name.endswith(b".gz"):
            member = gzip.decompress(member)
        elif name.endswith(b".xz"):
            member = lzma.decompress(member)
        elif name.endswith(b".zst"):
            member = zstd_decompress(member)
        with tarfile.open(fileobj=io.BytesIO(member)) as archive:
            for entry in archive.getmembers():
                if entry.name in ("./control", "control"):
                    return parse_control(archive.extractfile(entry).read().decode("utf-8"))
    raise ImageError("the embedded package has no control file")


def zstd_decompress(data):
    """Ubuntu's dpkg-deb compresses with zstd since 21.10."""
    if zstandard is not None:
        return zstandard.ZstdDecompressor().decompressobj().decompress(data)
    if shutil.which("zstd"):
        return subprocess.run(["zstd", "-dc"], input=data, stdout=subprocess.PIPE, check=True).stdout
    raise ImageError("its package's control archive is compressed with zstd, and neither the zstd program "
                     "nor Python's zstandard package is here to read it")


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


def read_image(image):
    """What the image's bytes carry."""
    fields = control_fields(package_bytes(image))
    relations = ", ".join(part for part in (fields.get("Pre-Depends", ""), fields.get("Depends", "")) if part)
    return {
        "sha256": hashlib.sha256(image).hexdigest(),
        "package": fields.get("Package", ""),
        "version": fields.get("Version", ""),
        "relations": relations,
    }


# The module's options, for the module and for its action on the controller.
ARGUMENT_SPEC = dict(path=dict(type="path"), config=dict(type="path"),
                     check_dependencies=dict(type="bool", default=False),
                     signature=dict(type="path"), publisher_keys=dict(type="list", elements="str", default=[]),
                     require_signature=dict(type="bool", default=False))


class ReadError(Exception):
    """What the admin is told when the files cannot be read or are not the publisher's."""


def check_signature(params, image):
    """The publisher's key ID and trusted comment."""
    path = params["path"]
    signature_path = params["signature"] or path + ".minisig"
    try:
        with open(signature_path) as stream:
            signature = stream.read()
    except (IOError, OSError) as error:
        raise ReadError("%s is not installed: it has no signature (%s: %s); nothing was sent to any host"
                        % (path, signature_path, error.strerror or error))
    try:
        return verify(hashlib.blake2b(image, digest_size=64).digest(), signature, params["publisher_keys"])
    except SignatureError as error:
        raise ReadError("%s is not the publisher's: %s; nothing was sent to any host" % (path, error))


def read(params):
    """What the module returns, and its warnings, from validated options."""
    result, warnings = {}, []
    if params["path"]:
        # Read once: the signature's digest, the image's and its package come from the same bytes.
        try:
            with open(params["path"], "rb") as stream:
                image = stream.read()
        except (IOError, OSError) as error:
            raise ReadError("%s is no readable installer image: %s" % (params["path"], error))
        if params["require_signature"]:
            result["signed_by"], result["trusted_comment"] = check_signature(params, image)
        else:
            warnings.append("%s is installed without checking that the publisher signed it "
                            "(morrowlin_tesserak_require_signature is false): any image given here is installed "
                            "as root" % params["path"])
        try:
            result.update(read_image(image))
        except (IOError, OSError, ValueError, struct.error, tarfile.TarError, lzma.LZMAError,
                subprocess.CalledProcessError, ImageError) as error:
            raise ReadError("%s is no readable installer image: %s" % (params["path"], error))
        if params["check_dependencies"]:
            result["unmet"] = unmet_relations(result["relations"])
    if params["config"]:
        try:
            result["config_sha256"] = file_sha256(params["config"])
        except (IOError, OSError) as error:
            raise ReadError("the configuration %s cannot be read: %s" % (params["config"], error))
    return result, warnings
