"""The collection's checks of a release, side by side with the stock tools they must agree with:
its minisign verifier against `minisign -V`, its SHA256SUMS reader against `sha256sum --check`,
and one line (never a traceback) for every damaged image, signature, key and sums file; and the
probe's judgement of a package's dependencies against the table the engine passes too.
Run with Debian's Python, whose cryptography package Ansible uses."""
import base64
import hashlib
import os
import struct
import subprocess
import sys
import tempfile
import unittest

import yaml

SOURCE_DIR = os.environ["SOURCE_DIR"]
IMAGE = os.environ["IMAGE"]
AGENT_VERSION = os.environ["AGENT_VERSION"]  # major.minor.patch.build
AGENT_DEB_VERSION = os.environ["AGENT_DEB_VERSION"]

# The collection as the build assembled it (the names it shares filled in), as Ansible imports it.
_tree = tempfile.mkdtemp()
os.makedirs(os.path.join(_tree, "ansible_collections", "morrowlin"))
os.symlink(os.environ["COLLECTION_DIR"], os.path.join(_tree, "ansible_collections", "morrowlin", "tesserak"))
sys.path.insert(0, _tree)
from ansible_collections.morrowlin.tesserak.plugins.module_utils import release as releases  # noqa: E402
from ansible_collections.morrowlin.tesserak.plugins.module_utils import sha256sums  # noqa: E402
from ansible_collections.morrowlin.tesserak.plugins.module_utils.dpkg_relations import unmet_relations  # noqa: E402
from ansible_collections.morrowlin.tesserak.plugins.module_utils.installer_image_reading import (  # noqa: E402
    ARGUMENT_SPEC, ReadError, read)
from ansible_collections.morrowlin.tesserak.plugins.module_utils.minisign import (  # noqa: E402
    SignatureError, verify)

DEV_KEY = os.path.join(SOURCE_DIR, "tools", "dev-minisign.key")
with open(os.path.join(SOURCE_DIR, "tools", "dev-minisign.pub")) as _stream:
    DEV_PUB = _stream.read()
VERSION, BUILD = AGENT_VERSION.rsplit(".", 1)


def run(*command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                          **kwargs)


class Release:
    """A signed release in a directory of its own, as tools/sign-release.sh writes it."""

    def __init__(self, image_bytes=b"an image\n"):
        self.dir = tempfile.mkdtemp()
        self.image = os.path.join(self.dir, "x-installer.run")
        with open(self.image, "wb") as stream:
            stream.write(image_bytes)
        tarball = os.path.join(self.dir, "collection.tar.gz")
        open(tarball, "wb").close()
        signed = run(os.path.join(SOURCE_DIR, "tools", "sign-release.sh"), "sign", DEV_KEY, VERSION, BUILD,
                     tarball, "amd64", self.image)
        assert signed.returncode == 0, signed.stdout
        with open(self.image + ".minisig", "rb") as stream:
            self.signature = stream.read()

    def path(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as stream:
            stream.write(data)
        return os.path.join(self.dir, name)

    def signed_by_minisign(self, *arguments):
        """The image's signature as minisign makes it with these arguments (another key, the legacy kind...)."""
        out = os.path.join(self.dir, "made.minisig")
        made = run("minisign", "-S", "-m", self.image, "-x", out, *arguments)
        assert made.returncode == 0, made.stdout
        with open(out, "rb") as stream:
            return stream.read()


def lines_edited(data, edit):
    lines = data.split(b"\n")
    edit(lines)
    return b"\n".join(lines)


def decoded_line_edited(data, number, edit):
    def change(lines):
        raw = bytearray(base64.b64decode(lines[number]))
        edit(raw)
        lines[number] = base64.b64encode(bytes(raw))
    return lines_edited(data, change)


class SignaturesAgainstMinisign(unittest.TestCase):
    def test_the_verifier_agrees_with_minisign_except_where_it_is_stricter_on_purpose(self):
        release = Release()
        good, pub_line = release.signature, DEV_PUB.splitlines()[-1]
        other_dir = tempfile.mkdtemp()
        run("minisign", "-G", "-W", "-p", os.path.join(other_dir, "o.pub"), "-s", os.path.join(other_dir, "o.key"))

        def flip(at):
            def edit(raw):
                raw[at] ^= 1
            return edit

        def kind(raw):
            raw[0:2] = b"EX"
        # (case, signature, public key text, other signed data, whether minisign accepts, whether the verifier does)
        rows = [
            ("as the release was signed", good, DEV_PUB, None, True, True),
            ("the key as its base64 line alone", good, pub_line, None, True, True),
            ("the key file with CRLF line breaks", good, DEV_PUB.replace("\n", "\r\n"), None, True, True),
            ("the signature with CRLF line breaks", good.replace(b"\n", b"\r\n"), DEV_PUB, None, True, True),
            ("no final line break", good.rstrip(b"\n"), DEV_PUB, None, True, True),
            ("extra lines after the fourth", good + b"more\nlines\n", DEV_PUB, None, True, True),
            ("the untrusted comment edited", lines_edited(good, lambda l: l.__setitem__(0, b"untrusted comment: hi")),
             DEV_PUB, None, True, True),
            ("the untrusted comment's prefix gone", lines_edited(good, lambda l: l.__setitem__(0, b"hi")),
             DEV_PUB, None, False, False),
            ("the trusted comment edited", good.replace(BUILD.encode(), BUILD.encode() + b"0"), DEV_PUB, None,
             False, False),
            ("the trusted comment's prefix cut", good.replace(b"trusted comment: ", b"trusted comment:"),
             DEV_PUB, None, False, False),
            ("a blank line inserted", good.replace(b"\ntrusted", b"\n\ntrusted"), DEV_PUB, None, False, False),
            ("three lines only", b"\n".join(good.split(b"\n")[:3]) + b"\n", DEV_PUB, None, False, False),
            ("the signature line with a trailing blank", lines_edited(good, lambda l: l.__setitem__(1, l[1] + b" ")),
             DEV_PUB, None, False, False),
            ("the signature line cut short", lines_edited(good, lambda l: l.__setitem__(1, l[1][:-4])),
             DEV_PUB, None, False, False),
            ("the global signature not base64", lines_edited(good, lambda l: l.__setitem__(3, b"!" + l[3][1:])),
             DEV_PUB, None, False, False),
            ("an unknown kind", decoded_line_edited(good, 1, kind), DEV_PUB, None, False, False),
            ("another key ID", decoded_line_edited(good, 1, flip(2)), DEV_PUB, None, False, False),
            ("one bit of the signature", decoded_line_edited(good, 1, flip(20)), DEV_PUB, None, False, False),
            ("one bit of the global signature", decoded_line_edited(good, 3, flip(5)), DEV_PUB, None, False, False),
            ("another key's signature", release.signed_by_minisign("-s", os.path.join(other_dir, "o.key")),
             DEV_PUB, None, False, False),
            ("one changed byte of the file", good, DEV_PUB, b"an image!\n", False, False),
            ("a key of another algorithm", good, DEV_PUB.replace(pub_line, base64.b64encode(
                b"EX" + base64.b64decode(pub_line)[2:]).decode()), None, False, False),
            ("a key cut short", good, DEV_PUB.replace(pub_line, pub_line[:-8]), None, False, False),
            ("a key that is not base64", good, DEV_PUB.replace(pub_line, "!" + pub_line[1:]), None, False, False),
            # Stricter on purpose: none of these is a signature that the publisher makes.
            ("minisign's legacy kind", release.signed_by_minisign("-l", "-s", DEV_KEY), DEV_PUB, None, True, False),
            ("a trusted comment that is not UTF-8",
             release.signed_by_minisign("-s", DEV_KEY, "-t", "Morrowlin Tesserak caf\udce9"), DEV_PUB, None,
             True, False),
            ("larger than 4 KiB", good + b"\n" * 4096, DEV_PUB, None, True, False),
        ]
        for case, signature, key, data, minisign_accepts, verifier_accepts in rows:
            with self.subTest(case):
                signature_path = release.path("row.minisig", signature)
                # A key's base64 line alone is given on minisign's command line, a key file by its path.
                key_option = ["-P", key] if "\n" not in key else ["-p", release.path("row.pub", key.encode())]
                data_path = release.path("row.data", data) if data else release.image
                minisign = run("minisign", "-V", "-m", data_path, "-x", signature_path, *key_option)
                with open(data_path, "rb") as stream:
                    signed = stream.read()
                try:
                    verify(hashlib.blake2b(signed, digest_size=64).digest(), signature, [key])
                    ours = True
                except SignatureError:
                    ours = False
                self.assertEqual((minisign.returncode == 0, ours), (minisign_accepts, verifier_accepts),
                                 minisign.stdout)


class SumsAgainstSha256sum(unittest.TestCase):
    def test_the_reader_agrees_with_sha256sum_check_except_where_it_is_stricter_on_purpose(self):
        directory = tempfile.mkdtemp()
        name = "x-installer.run"
        with open(os.path.join(directory, name), "wb") as stream:
            stream.write(b"the image\n")
        digest = hashlib.sha256(b"the image\n").hexdigest()
        other = hashlib.sha256(b"another\n").hexdigest()
        line = "%s  %s\n" % (digest, name)
        # (case, SHA256SUMS, whether sha256sum --check vouches for the file, whether the reader does)
        rows = [
            ("two blanks", line, True, True),
            ("binary mode", "%s *%s\n" % (digest, name), True, True),
            ("upper-case digits", line.upper().replace(name.upper(), name), True, True),
            ("CRLF", line.replace("\n", "\r\n"), True, True),
            ("no final line break", line.rstrip("\n"), True, True),
            ("empty lines", "\n" + line + "\n\n", True, True),
            ("an escaped line", "\\" + line, True, True),
            ("among other files", "%s  a.tar.gz\n%s%s  b\n" % (other, line, other), True, True),
            ("a wrong digest", "%s  %s\n" % (other, name), False, False),
            ("digits that are not hexadecimal", "%sg  %s\n" % (digest[:63], name), False, False),
            ("a digest of 63 digits", "%s  %s\n" % (digest[:63], name), False, False),
            ("one blank, which names another file", "%s e%s\n" % (digest, name), False, False),
            ("listed twice, the first wrong", "%s  %s\n%s" % (other, name, line), False, False),
            ("not listed", "%s  other.run\n" % digest, False, False),
            # Stricter on purpose: the publisher's own file has none of these.
            ("one blank before the name", "%s %s\n" % (digest, name), True, False),
            ("a tab before the name", "%s\t%s\n" % (digest, name), True, False),
            ("a blank before the digest", " " + line, True, False),
            ("BSD's tagged form", "SHA256 (%s) = %s\n" % (name, digest), True, False),
            ("listed twice alike", line + line, True, False),
            ("through ./", "%s  ./%s\n" % (digest, name), True, False),
            ("larger than 64 KiB", line + "\n" * sha256sums.SUMS_LIMIT, True, False),
        ]
        for case, sums, sha256sum_vouches, reader_vouches in rows:
            with self.subTest(case):
                with open(os.path.join(directory, "SHA256SUMS"), "w") as stream:
                    stream.write(sums)
                checked = run("sha256sum", "--check", "--ignore-missing", "SHA256SUMS", cwd=directory)
                theirs = checked.returncode == 0 and ("%s: OK" % name).encode() in checked.stdout
                try:
                    ours = sha256sums.digest_of(sums.encode(), name.encode()) == digest
                except sha256sums.SumsError:
                    ours = False
                self.assertEqual((theirs, ours), (sha256sum_vouches, reader_vouches), checked.stdout)
        self.assertEqual(sha256sums.name_in_url("https://mirror.example/a%20b/x%2Dinstaller.run?x=1"),
                         name.encode(), "a URL's file name is percent-decoded")


def reading(path, **options):
    params = {key: spec.get("default") for key, spec in ARGUMENT_SPEC.items()}
    params.update(path=path, **options)
    return read(params)


class ReleaseChecks(unittest.TestCase):
    def test_a_signature_names_exactly_this_release_and_architecture_and_no_older_one_installs(self):
        comment = "Morrowlin Tesserak %s build %s for arm64" % (VERSION, BUILD)
        package_version = AGENT_DEB_VERSION
        release = releases.matching(comment, package_version, "arm64")
        for same in (comment + " (development build)", comment.replace("arm64", "amd64, arm64")):
            self.assertEqual(releases.matching(same, package_version, "arm64"), release, same)
        unnamed = comment.replace(" for arm64", "")
        self.assertEqual(releases.matching(unnamed, package_version, "amd64"), release, "older releases: amd64")
        for other in ("Morrowlin Tesserak %s build %s0" % (VERSION, BUILD), comment + " ", "Kirra " + comment[19:],
                      "Morrowlin Tesserak %s" % VERSION, comment.replace(" build ", " build  "),
                      comment.replace(" for ", " for  "), comment + ","):
            with self.subTest(other):
                with self.assertRaises(releases.ReleaseError) as refused:
                    releases.matching(other, package_version, "arm64")
                self.assertIn(repr(other), str(refused.exception), "the comment is quoted")
        with self.assertRaisesRegex(releases.ReleaseError, "names another release than the package it carries, "
                                    + package_version.replace(".", r"\.")):
            releases.matching("Morrowlin Tesserak 1.0.0 build 1", package_version, "amd64")
        for signed, architecture in ((comment, "amd64"), (unnamed, "arm64")):
            with self.assertRaisesRegex(releases.ReleaseError, "names another architecture than the package it "
                                        "carries, " + architecture):
                releases.matching(signed, package_version, architecture)
        collection = "%s+%s" % (VERSION, BUILD)
        self.assertIsNone(releases.floor_refusal(release, collection, "", False), "the collection's own release")
        older = release[:3] + (release[3] - 1,)
        self.assertIn("older than %s, the oldest release that this collection allows" % collection,
                      releases.floor_refusal(older, collection, "", False))
        self.assertIsNone(releases.floor_refusal(older, collection, "", True),
                          "allow_downgrade lifts the collection's floor")
        self.assertIn("older than 99.0, the oldest release that morrowlin_tesserak_minimum_version allows",
                      releases.floor_refusal(release, collection, "99.0", True), "but not the admin's")
        with self.assertRaisesRegex(releases.ReleaseError, "morrowlin_tesserak_minimum_version is 'latest'"):
            releases.floor_refusal(release, collection, "latest", False)


class DamagedInputs(unittest.TestCase):
    def assertOneLine(self, what, path, **options):
        try:
            reading(path, **options)
        except ReadError as error:
            message = str(error)
            self.assertNotIn("\n", message, what)
            self.assertIn(path, message, what)
            return message
        self.fail("%s was read" % what)

    def test_every_damaged_image_signature_or_key_is_one_line_naming_it(self):
        with open(IMAGE, "rb") as stream:
            image = stream.read()
        work = tempfile.mkdtemp()
        self.assertEqual(reading(IMAGE)[0]["version"], AGENT_DEB_VERSION, "the image reads")

        def damaged(name, data):
            path = os.path.join(work, name)
            with open(path, "wb") as stream:
                stream.write(data)
            return path
        section_table, = struct.unpack_from("<Q", image, 0x28)
        package_at = image.index(b"!<arch>\n")
        member_at = image.index(b"control.tar", package_at)
        for name, data in [("empty", b""), ("a header alone", image[:64]), ("cut in half", image[:len(image) // 2]),
                           ("its section table cut", image[:section_table + 100]), ("no ELF", b"MZ" + image[2:]),
                           ("section table far away", image[:0x28] + b"\xff" * 8 + image[0x30:]),
                           ("the package's member sizes garbled", image[:member_at + 48] + b"zz" + image[member_at + 50:]),
                           ("its control archive garbled",
                            image[:member_at + 60] + b"\x1f\x8b" + b"\0" * 64 + image[member_at + 126:])]:
            with self.subTest(name):
                self.assertOneLine(name, damaged(name, data))
        os.mkfifo(os.path.join(work, "fifo"))
        self.assertIn("not a regular file", self.assertOneLine("a FIFO", os.path.join(work, "fifo")))
        self.assertIn("it carries a package for amd64, and it is given for arm64 hosts",
                      self.assertOneLine("an image given for another architecture", IMAGE, architecture="arm64"))

        release = Release(image)
        keys = [DEV_PUB]
        self.assertEqual(reading(release.image, require_signature=True, publisher_keys=keys)[0]["signed_by"],
                         "3407BCEB6AAAEED4", "the release reads, signed")
        latin = release.path("x-installer.run.minisig", release.signed_by_minisign(
            "-s", DEV_KEY, "-t", "Morrowlin Tesserak caf\udce9"))
        for what, signature, publisher_keys, expected in [
                ("a signature that is not UTF-8", latin, keys, "its trusted comment is not UTF-8 text"),
                ("a signature of 5 KiB", release.path("big.minisig", b"x" * 5000), keys, "larger than 4096 bytes"),
                ("no signature", os.path.join(work, "none.minisig"), keys, "it has no signature"),
                ("a placeholder among the keys", None, [DEV_PUB, "@PUBLISHER_KEY@"],
                 "entry 2 of morrowlin_tesserak_publisher_keys: it is no minisign public key ('@PUBLISHER_KEY@')")]:
            with self.subTest(what):
                if signature is None:
                    release.path("x-installer.run.minisig", release.signature)
                self.assertIn(expected, self.assertOneLine(what, release.image, signature=signature,
                                                           require_signature=True, publisher_keys=publisher_keys))
        release.path("x-installer.run.minisig", release.signed_by_minisign(
            "-s", DEV_KEY, "-t", "Morrowlin Tesserak 1.0.0 build 1"))
        message = self.assertOneLine("another release's comment", release.image, require_signature=True,
                                     publisher_keys=keys)
        self.assertIn("'Morrowlin Tesserak 1.0.0 build 1' names another release than the package it carries, "
                      + AGENT_DEB_VERSION, message, "both texts")


class HostRunsWhatWasChecked(unittest.TestCase):
    def test_the_installer_runs_only_when_its_copy_is_the_verified_one(self):
        tasks_path = os.path.join(SOURCE_DIR, "deploy", "ansible", "roles", "morrowlin_tesserak", "tasks", "install.yml")
        with open(tasks_path) as stream:
            block = next(task for task in yaml.safe_load(stream) if "block" in task)["block"]
        script = next(task for task in block if task["name"].startswith("Run the installer"))[
            "ansible.builtin.command"]["argv"][2]
        image = b"#!/bin/sh\necho ran >\"$MARK\"\n"
        verified = hashlib.sha256(image).hexdigest()
        for case, digest, status in [("the verified copy", verified, 0), ("a changed copy", "0" * 64, 65)]:
            with self.subTest(case):
                work = tempfile.mkdtemp()
                private, mark = os.path.join(work, "private"), os.path.join(work, "ran")
                os.mkdir(private)
                with open(os.path.join(private, "installer.run"), "wb") as stream:
                    stream.write(image)
                os.chmod(os.path.join(private, "installer.run"), 0o700)
                ran = run("/bin/sh", "-c", script, "sh", private, "installer.run", "10", os.path.join(work, "record"),
                          "{}", os.path.join(work, "staged"), digest, env=dict(os.environ, MARK=mark))
                self.assertEqual(ran.returncode, status, ran.stdout)
                self.assertEqual(os.path.exists(mark), status == 0, "the installer ran")
                self.assertFalse(os.path.exists(private), "the private directory is removed")
                if status:
                    self.assertIn(("its SHA-256 is %s, the verified one %s; it was removed, not run"
                                   % (verified, digest)).encode(), ran.stdout)



class DependencyRule(unittest.TestCase):
    def test_dependencies_are_judged_by_the_table_that_the_engine_passes_too(self):
        listing, groups, expected = [], [], []
        with open(os.path.join(SOURCE_DIR, "tests", "data", "dependency_rule.tsv")) as stream:
            for line in stream:
                kind, _, rest = line.rstrip("\n").partition("\t")
                if kind == "installed":
                    name, status, version, provides = rest.split("\t")
                    listing.append("\t".join((status.split()[-1], name, version, provides)))
                elif kind in ("met", "unmet"):
                    groups.append(rest)
                    expected += [rest] if kind == "unmet" else []
        # dpkg-query as it prints the probe's format, first on PATH.
        tools = tempfile.mkdtemp()
        with open(os.path.join(tools, "listing"), "w") as stream:
            stream.write("\n".join(listing) + "\n")
        with open(os.path.join(tools, "dpkg-query"), "w") as stream:
            stream.write("#!/bin/sh\nexec cat '%s'\n" % os.path.join(tools, "listing"))
        os.chmod(os.path.join(tools, "dpkg-query"), 0o755)
        path = os.environ["PATH"]
        os.environ["PATH"] = tools + os.pathsep + path
        try:
            self.assertEqual(unmet_relations(", ".join(groups)), expected)
        finally:
            os.environ["PATH"] = path


if __name__ == "__main__":
    unittest.main(verbosity=2)
