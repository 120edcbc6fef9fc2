#!/usr/bin/python
# The digest of a published installer image, from the publisher's signed SHA256SUMS.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: published_digest
short_description: Takes an installer image's SHA-256 from the publisher's signed SHA256SUMS beside it
description:
  - Fetches SHA256SUMS and SHA256SUMS.minisig from the directory of url, checks the
    signature against the publisher's keys, and returns the digest on the line
    that names the file of url. Hosts then download the image checked against it.
  - Run on the controller, before any host downloads anything.
options:
  url:
    description: The image's URL on a mirror (HTTP, HTTPS, FTP).
    type: str
    required: true
  publisher_keys:
    description: The publisher's minisign public keys (the base64 line of a .pub file).
    type: list
    elements: str
    required: true
  timeout:
    description: Seconds that each of the two files may take to arrive, whole.
    type: int
    default: 30
extends_documentation_fragment:
  - morrowlin.tesserak.release_floor
author: Quarvo Networks
"""
EXAMPLES = r"""
- name: Take the image's digest from the mirror
  morrowlin.tesserak.published_digest:
    url: https://mirror.example/agent/agent-installer.run
    publisher_keys: ["RWTU7qpq67wHNHj9FvNrl8dJkfzrBC5gzZNEr1y0p1wOpiOiJGGPD0oK"]
  delegate_to: localhost
"""

RETURN = r"""
sha256:
  description: The image's SHA-256 digest, as the publisher signed it.
  type: str
  returned: success
signed_by:
  description: The ID of the publisher key whose signature matched.
  type: str
  returned: success
trusted_comment:
  description: >-
    The signature's trusted comment, which names the release; an image downloaded with this digest must
    carry that release.
  type: str
  returned: success
"""

import hashlib
import posixpath
import time

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.six.moves.urllib.parse import urlsplit, urlunsplit
from ansible.module_utils.urls import open_url
from ansible_collections.morrowlin.tesserak.plugins.module_utils.release import (
    FLOOR_OPTIONS, ReleaseError, floor_refusal, from_comment, text as release_text)
from ansible_collections.morrowlin.tesserak.plugins.module_utils.minisign import (
    SIGNATURE_LIMIT, Signature, SignatureError, check, key_id_text, signer, trusted_keys)
from ansible_collections.morrowlin.tesserak.plugins.module_utils.sha256sums import (
    SUMS_LIMIT, SumsError, digest_of, name_in_url)

NOTHING = "; no host downloaded anything"


class FetchError(Exception):
    pass


def beside(url, name):
    parts = urlsplit(url)
    return urlunsplit((parts.scheme, parts.netloc, posixpath.join(posixpath.dirname(parts.path), name), "", ""))


def fetch(address, limit, seconds):
    """The file at address, refused past limit bytes or past seconds in all (a server that drips
    its answer would outlast any per-read time limit)."""
    deadline = time.monotonic() + seconds
    try:
        response = open_url(address, timeout=seconds)
        announced = response.headers.get("Content-Length") if getattr(response, "headers", None) else None
        if announced and announced.isdigit() and int(announced) > limit:
            raise FetchError("it is larger than %d bytes (%s announced)" % (limit, announced))
        data = b""
        while len(data) <= limit:
            if time.monotonic() > deadline:
                raise FetchError("it did not arrive within %d s" % seconds)
            block = response.read(min(8192, limit + 1 - len(data)))
            if not block:
                return data
            data += block
    except FetchError:
        raise
    except Exception as error:  # any failure to fetch ends the run the same way
        raise FetchError(str(error))
    raise FetchError("it is larger than %d bytes" % limit)


def main():
    module = AnsibleModule(
        argument_spec=dict(url=dict(type="str", required=True),
                           publisher_keys=dict(type="list", elements="str", required=True),
                           timeout=dict(type="int", default=30), **FLOOR_OPTIONS),
        supports_check_mode=True,
    )
    params = module.params
    url = params["url"]
    sums_url, signature_url = beside(url, "SHA256SUMS"), beside(url, "SHA256SUMS.minisig")
    try:
        keys = trusted_keys(params["publisher_keys"], "morrowlin_tesserak_publisher_keys")
    except SignatureError as error:
        module.fail_json(msg="%s cannot be checked: %s%s" % (sums_url, error, NOTHING))
    # The signer first: SHA256SUMS is fetched only when a publisher key signed it.
    address = signature_url
    try:
        signature = Signature(fetch(address, SIGNATURE_LIMIT, params["timeout"]))
        key = signer(signature, keys)
        address = sums_url
        sums = fetch(address, SUMS_LIMIT, params["timeout"])
        check(signature, key, hashlib.blake2b(sums, digest_size=64).digest())
    except FetchError as error:
        module.fail_json(msg="%s could not be fetched: %s%s" % (address, error, NOTHING))
    except SignatureError as error:
        module.fail_json(msg="%s is not the publisher's: %s (%s)%s" % (sums_url, error, signature_url, NOTHING))
    try:
        digest = digest_of(sums, name_in_url(url))
        release = from_comment(signature.comment)
        refusal = floor_refusal(release, params["oldest_release"], params["minimum_version"], params["allow_downgrade"])
    except SumsError as error:
        module.fail_json(msg="%s is not the publisher's: %s%s" % (sums_url, error, NOTHING))
    except ReleaseError as error:
        module.fail_json(msg="%s is not installed: %s (%s)%s" % (url, error, sums_url, NOTHING))
    if refusal:
        module.fail_json(msg="%s, release %s, is not installed: %s (%s)%s"
                             % (url, release_text(release), refusal, sums_url, NOTHING))
    module.exit_json(changed=False, sha256=digest, signed_by=key_id_text(signature.key_id),
                     trusted_comment=signature.comment)


if __name__ == "__main__":
    main()
