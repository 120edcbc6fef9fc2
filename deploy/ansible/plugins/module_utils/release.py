# Which release a signature vouches for, and whether it may be installed.
# tools/sign-release.sh writes the trusted comment in one fixed form, which is
# parsed here, never searched: "Morrowlin Tesserak 1.2.3 build 45 for arm64"
# (SHA256SUMS's names each architecture: "for amd64, arm64"), with
# " (development build)" after it for the development key's signatures.
# Releases before the arm64 image named no architecture: theirs is amd64.
# A release compares as its numbers in order: (1, 2, 3, 45).
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import re

COMMENT_FORM = "Morrowlin Tesserak VERSION build BUILD for ARCH"
_COMMENT = re.compile(r"Morrowlin Tesserak ([0-9]+)\.([0-9]+)\.([0-9]+) build ([0-9]+)"
                      r"(?: for ([a-z0-9]+(?:, [a-z0-9]+)*))?( \(development build\))?\Z")
UNNAMED_ARCHITECTURE = "amd64"
# The package's Debian version: 1.2.3-45.ubuntu.
_PACKAGE_VERSION = re.compile(r"([0-9]+)\.([0-9]+)\.([0-9]+)-([0-9]+)(\.[A-Za-z0-9.+~]*)?\Z")
# A floor as admins and the collection write it: 1.2.4, 1.2.3+45 or 1.2.3.45.
_FLOOR = re.compile(r"[0-9]+(\.[0-9]+)*(\+[0-9]+)?\Z")


# The modules' options for floor_refusal (documented in doc_fragments/release_floor.py).
FLOOR_OPTIONS = dict(oldest_release=dict(type="str", default=""), minimum_version=dict(type="str", default=""),
                     allow_downgrade=dict(type="bool", default=False))


class ReleaseError(Exception):
    pass


def text(release):
    return "%d.%d.%d build %d" % release


def _parsed(comment):
    match = _COMMENT.match(comment)
    if not match:
        raise ReleaseError("its trusted comment %r is not of the form %r" % (comment, COMMENT_FORM))
    return match


def from_comment(comment):
    """The release that a trusted comment names; anything not of the fixed form is refused."""
    return tuple(int(part) for part in _parsed(comment).groups()[:4])


def architectures(comment):
    """The architectures whose images a trusted comment vouches for."""
    named = _parsed(comment).group(5)
    return named.split(", ") if named else [UNNAMED_ARCHITECTURE]


def from_package_version(version):
    match = _PACKAGE_VERSION.match(version)
    if not match:
        raise ReleaseError("its package version %r names no release (MAJOR.MINOR.PATCH-BUILD)" % version)
    return tuple(int(part) for part in match.groups()[:4])


def matching(comment, version, architecture):
    """The release, when the trusted comment names exactly the package version's release and, among its
    architectures, the package's."""
    release = from_comment(comment)
    if from_package_version(version) != release:
        raise ReleaseError("its signature's trusted comment %r names another release than the package it "
                           "carries, %s" % (comment, version))
    if architecture not in architectures(comment):
        raise ReleaseError("its signature's trusted comment %r names another architecture than the package "
                           "it carries, %s" % (comment, architecture))
    return release


def floor(value, setting):
    if not _FLOOR.match(value):
        raise ReleaseError("%s is %r, not a version such as 6.9.7 or 6.9.7+131400" % (setting, value))
    return tuple(int(part) for part in re.split(r"[.+]", value))


def floor_refusal(release, oldest_release, minimum_version, allow_downgrade):
    """Why a release may not be installed, or None: the collection's own floor, which allow_downgrade
    lifts, and the admin's, which it does not."""
    for value, setting, liftable in ((oldest_release, "this collection", True),
                                     (minimum_version, "morrowlin_tesserak_minimum_version", False)):
        if value and not (liftable and allow_downgrade) and release < floor(value, setting):
            return ("it is older than %s, the oldest release that %s allows%s"
                    % (value, setting, " (morrowlin_tesserak_allow_downgrade installs it all the same)"
                       if liftable else ""))
    return None
