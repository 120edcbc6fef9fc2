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
    description: Seconds to wait for each of the two files.
    type: int
    default: 30
author: Quarvo Networks
"""

EXAMPLES = r"""
- name: Take the image's digest from the mirror
  morrowlin.tesserak.published_digest:
    url: https://mirror.example/agent/morrowlin-tesserak-installer.run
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
  description: The signature's trusted comment (product, version and build).
  type: str
  returned: success
"""

import hashlib
import posixpath

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.six.moves.urllib.parse import urlsplit, urlunsplit
from ansible.module_utils.urls import open_url
from ansible_collections.morrowlin.tesserak.plugins.module_utils.minisign import SignatureError, verify


def beside(url, name):
    parts = urlsplit(url)
    return urlunsplit((parts.scheme, parts.netloc, posixpath.join(posixpath.dirname(parts.path), name), "", ""))


def main():
    module = AnsibleModule(
        argument_spec=dict(url=dict(type="str", required=True),
                           publisher_keys=dict(type="list", elements="str", required=True),
                           timeout=dict(type="int", default=30)),
        supports_check_mode=True,
    )
    url = module.params["url"]
    sums_url, signature_url = beside(url, "SHA256SUMS"), beside(url, "SHA256SUMS.minisig")
    fetched = {}
    for name, address in (("sums", sums_url), ("signature", signature_url)):
        try:
            fetched[name] = open_url(address, timeout=module.params["timeout"]).read()
        except Exception as error:  # any failure to fetch ends the run the same way
            module.fail_json(msg="%s could not be fetched: %s; no host downloaded anything" % (address, error))
    try:
        key_id, comment = verify(hashlib.blake2b(fetched["sums"], digest_size=64).digest(),
                                 fetched["signature"].decode("utf-8", "replace"), module.params["publisher_keys"])
    except SignatureError as error:
        module.fail_json(msg="%s is not the publisher's: %s; no host downloaded anything" % (sums_url, error))
    name = posixpath.basename(urlsplit(url).path)
    for line in fetched["sums"].decode("utf-8", "replace").splitlines():
        digest, _, listed = line.partition(" ")
        # sha256sum's format: two blanks, or a blank and "*" for binary mode.
        if listed[1:] == name and len(digest) == 64:
            module.exit_json(changed=False, sha256=digest.lower(), signed_by=key_id, trusted_comment=comment)
    module.fail_json(msg="%s has no line for %s; no host downloaded anything" % (sums_url, name))


if __name__ == "__main__":
    main()
