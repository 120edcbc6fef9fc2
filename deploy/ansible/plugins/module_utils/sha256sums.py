# A SHA256SUMS file read as sha256sum writes it: each line 64 hexadecimal
# digits, a space, a space or "*" (binary mode), the name; a line that starts
# with a backslash has its name escaped (\\ and \n). Empty lines are skipped.
# Anything else, and a name listed twice, refuses the whole file: the
# publisher's own file never holds one, so it is not the publisher's.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import posixpath
import re

from urllib.parse import unquote_to_bytes, urlsplit

# It lists a release's few files; anything larger is not the publisher's.
SUMS_LIMIT = 64 * 1024

_LINE = re.compile(br"([0-9a-fA-F]{64}) [ *](.+)\Z", re.DOTALL)


class SumsError(Exception):
    pass


def _unescape(name):
    out, at = bytearray(), 0
    while at < len(name):
        if name[at:at + 1] == b"\\":
            following = name[at + 1:at + 2]
            if following not in (b"\\", b"n"):
                return None
            out += b"\n" if following == b"n" else b"\\"
            at += 2
        else:
            out += name[at:at + 1]
            at += 1
    return bytes(out)


def digests(data):
    """Every name's digest (lower-case hexadecimal), by name (bytes)."""
    if len(data) > SUMS_LIMIT:
        raise SumsError("it is larger than %d bytes" % SUMS_LIMIT)
    listed = {}
    for number, line in enumerate(data.split(b"\n"), 1):
        if line.endswith(b"\r"):
            line = line[:-1]
        if not line:
            continue
        escaped = line.startswith(b"\\")
        match = _LINE.match(line[1:] if escaped else line)
        name = match and (_unescape(match.group(2)) if escaped else match.group(2))
        if not name:
            raise SumsError("line %d is not a digest line as sha256sum writes them: %r" % (number, line[:100]))
        if name in listed:
            raise SumsError("it lists %r twice" % name)
        listed[name] = match.group(1).decode().lower()
    return listed


def digest_of(data, name):
    """The digest listed for name (bytes), refusing any file that sha256sum would not have written."""
    listed = digests(data)
    if name not in listed:
        raise SumsError("it has no line for %s" % name.decode("utf-8", "replace"))
    return listed[name]


def name_in_url(url):
    """The file name that a URL's last path segment spells, percent-decoded, as SHA256SUMS lists it."""
    return unquote_to_bytes(posixpath.basename(urlsplit(url).path))
