# Checks minisign signatures (Ed25519 over the BLAKE2b-512 digest of a file,
# the prehashed "ED" kind; callers take the digest with hashlib) with the cryptography package
# that Ansible itself depends on. The legacy kind, signed over the file itself,
# is refused.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import base64
import binascii

try:
    from cryptography.exceptions import InvalidSignature
    from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PublicKey
except ImportError:  # said when a signature is to be checked
    Ed25519PublicKey = None


class SignatureError(Exception):
    pass


def key_id_text(key_id):
    """As minisign prints it: the 8 bytes as one little-endian number in hexadecimal."""
    return binascii.hexlify(key_id[::-1]).decode().upper()


def parse_public_key(text):
    """A public key: the base64 line of a .pub file, or the whole file. (key ID, Ed25519 key)."""
    lines = [line.strip() for line in text.strip().splitlines() if line.strip()]
    try:
        raw = base64.b64decode(lines[-1], validate=True) if lines else b""
    except (binascii.Error, ValueError):
        raw = b""
    if len(raw) != 42 or raw[:2] != b"Ed":
        raise SignatureError("%r is no minisign public key" % (lines[-1] if lines else text))
    if Ed25519PublicKey is None:
        raise SignatureError("Python's cryptography package is needed to check signatures")
    return raw[2:10], Ed25519PublicKey.from_public_bytes(raw[10:])


def parse_signature(text):
    """A .minisig file: (kind, key ID, signature, trusted comment, global signature)."""
    lines = text.splitlines()
    try:
        if len(lines) < 4 or not lines[2].startswith("trusted comment: "):
            raise ValueError
        raw = base64.b64decode(lines[1], validate=True)
        global_signature = base64.b64decode(lines[3], validate=True)
    except (binascii.Error, ValueError):
        raise SignatureError("it is no minisign signature")
    if len(raw) != 74 or len(global_signature) != 64:
        raise SignatureError("it is no minisign signature")
    return raw[:2], raw[2:10], raw[10:], lines[2][len("trusted comment: "):], global_signature


def verify(blake2b_digest, signature_text, public_keys):
    """Checks a signature of the data with the given BLAKE2b-512 digest against the trusted keys.
    Returns (key ID, trusted comment); raises SignatureError naming the key ID and the reason."""
    trusted = dict(parse_public_key(key) for key in public_keys)
    kind, key_id, signature, comment, global_signature = parse_signature(signature_text)
    if key_id not in trusted:
        raise SignatureError("it is signed by key %s, which is not a publisher key (trusted: %s)"
                             % (key_id_text(key_id), ", ".join(key_id_text(k) for k in trusted) or "none"))
    if kind == b"Ed":
        raise SignatureError("its signature by key %s is of minisign's legacy kind, which is not accepted"
                             % key_id_text(key_id))
    if kind != b"ED":
        raise SignatureError("its signature by key %s is of an unknown kind" % key_id_text(key_id))
    key = trusted[key_id]
    try:
        key.verify(signature, blake2b_digest)
    except InvalidSignature:
        raise SignatureError("it does not match its signature by key %s: it was changed after it was signed"
                             % key_id_text(key_id))
    try:
        key.verify(global_signature, signature + comment.encode("utf-8"))
    except InvalidSignature:
        raise SignatureError("the trusted comment of its signature by key %s was changed" % key_id_text(key_id))
    return key_id_text(key_id), comment
