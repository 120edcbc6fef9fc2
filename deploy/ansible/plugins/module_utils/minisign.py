# Checks minisign signatures (Ed25519 over the BLAKE2b-512 digest of a file,
# the prehashed "ED" kind) with the cryptography package that Ansible itself
# depends on. The legacy kind, signed over the file itself, is refused.
# The signer and the kind are checked before the signed file is read, so that
# a file signed by an unknown key costs nothing to refuse; the caller then
# hashes the file once (hashlib) and checks the digest.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import base64
import binascii

try:
    from cryptography.exceptions import InvalidSignature
    from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PublicKey
except ImportError:  # said when a signature is to be checked
    Ed25519PublicKey = None

# A .minisig is four short lines; anything larger is not one.
SIGNATURE_LIMIT = 4096


class SignatureError(Exception):
    pass


def key_id_text(key_id):
    """As minisign prints it: the 8 bytes as one little-endian number in hexadecimal."""
    return binascii.hexlify(key_id[::-1]).decode().upper()


def _decode(line):
    try:
        return base64.b64decode(line, validate=True)
    except (binascii.Error, ValueError):
        return None


def parse_public_key(text):
    """A public key: the base64 line of a .pub file, or the whole file. (key ID, Ed25519 key)."""
    lines = [line.strip() for line in text.strip().splitlines() if line.strip()]
    raw = _decode(lines[-1]) if lines else None
    if raw is None or len(raw) != 42 or raw[:2] != b"Ed":
        raise SignatureError("it is no minisign public key (%r)" % (lines[-1] if lines else text)[:80])
    if Ed25519PublicKey is None:
        raise SignatureError("Python's cryptography package is needed to check signatures")
    return raw[2:10], Ed25519PublicKey.from_public_bytes(raw[10:])


def trusted_keys(entries, setting="publisher_keys"):
    """The usable keys by key ID; an unusable entry is named by its place in the list (from 1)."""
    trusted = {}
    for place, entry in enumerate(entries, 1):
        try:
            key_id, key = parse_public_key(entry if isinstance(entry, str) else "")
        except SignatureError as error:
            raise SignatureError("entry %d of %s: %s" % (place, setting, error))
        trusted[key_id] = key
    return trusted


class Signature:
    """A .minisig file's fields, parsed from its bytes as minisign reads them: four lines, their
    line breaks LF or CRLF, the first an untrusted comment, anything after the fourth ignored."""

    def __init__(self, data):
        if len(data) > SIGNATURE_LIMIT:
            raise SignatureError("it is larger than %d bytes, so it is no minisign signature" % SIGNATURE_LIMIT)
        lines = [line[:-1] if line.endswith(b"\r") else line for line in data.split(b"\n")]
        if len(lines) < 4 or not lines[0].startswith(b"untrusted comment: ") \
                or not lines[2].startswith(b"trusted comment: "):
            raise SignatureError("it is no minisign signature")
        raw, self.global_signature = _decode(lines[1]), _decode(lines[3])
        if raw is None or self.global_signature is None or len(raw) != 74 or len(self.global_signature) != 64:
            raise SignatureError("it is no minisign signature (its signature lines are damaged)")
        self.kind, self.key_id, self.signature = raw[:2], raw[2:10], raw[10:]
        self.comment_bytes = lines[2][len(b"trusted comment: "):]
        try:
            self.comment = self.comment_bytes.decode("utf-8")
        except UnicodeDecodeError:
            raise SignatureError("its trusted comment is not UTF-8 text")


def signer(signature, trusted):
    """The key that is to check the signature, once its key ID and kind are acceptable."""
    if signature.key_id not in trusted:
        raise SignatureError("it is signed by key %s, which is not a publisher key (trusted: %s)"
                             % (key_id_text(signature.key_id),
                                ", ".join(key_id_text(k) for k in trusted) or "none"))
    if signature.kind == b"Ed":
        raise SignatureError("its signature by key %s is of minisign's legacy kind, which is not accepted"
                             % key_id_text(signature.key_id))
    if signature.kind != b"ED":
        raise SignatureError("its signature by key %s is of an unknown kind" % key_id_text(signature.key_id))
    return trusted[signature.key_id]


def check(signature, key, blake2b_digest):
    """Checks the signature and its trusted comment against the file's BLAKE2b-512 digest."""
    try:
        key.verify(signature.signature, blake2b_digest)
    except InvalidSignature:
        raise SignatureError("it does not match its signature by key %s: it was changed after it was signed"
                             % key_id_text(signature.key_id))
    try:
        key.verify(signature.global_signature, signature.signature + signature.comment_bytes)
    except InvalidSignature:
        raise SignatureError("the trusted comment of its signature by key %s was changed"
                             % key_id_text(signature.key_id))


def verify(blake2b_digest, signature_data, public_keys):
    """All at once, for data already hashed. Returns (key ID, trusted comment)."""
    signature = Signature(signature_data)
    check(signature, signer(signature, trusted_keys(public_keys)), blake2b_digest)
    return key_id_text(signature.key_id), signature.comment
