#!/usr/bin/python
# Reads what a Morrowlin Tesserak installer image carries, without running it.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: installer_image
short_description: Reads the package that an installer image carries, and the image's digest
description:
  - Reads the SHA-256 digest of an installer image and the name, version and
    dependencies of the Debian package embedded in it, in pure Python. The
    image is never run, so any system with Python 3 reads it, whatever its
    architecture and whether or not it has dpkg. A package whose control
    archive is compressed with zstd needs the zstd program or Python's
    zstandard package.
  - Optionally also the SHA-256 digest of another file (the agent configuration).
  - The image is opened once and read in one streaming pass, after its signature's key and kind
    are found acceptable; a signed image must carry exactly the release its trusted comment names.
options:
  path:
    description: Path of the installer image; without it, only config is read.
    type: path
  config:
    description: Path of a file whose SHA-256 digest is returned as config_sha256.
    type: path
  check_dependencies:
    description: Also report which of the package's dependencies nothing installed on this system satisfies.
    type: bool
    default: false
  signature:
    description: The image's minisign signature file; path with .minisig appended when not given.
    type: path
  publisher_keys:
    description:
      - The publisher's minisign public keys (the base64 line of a .pub file, or the whole file).
      - An image signed by none of them is refused before it is read. Two during a key rotation.
    type: list
    elements: str
    default: []
  require_signature:
    description:
      - Refuse an image that is not signed by one of publisher_keys. When false, the image is not
        checked, and a warning says so.
    type: bool
    default: false
  release:
    description:
      - The trusted comment of a signed SHA256SUMS that vouched for this image's digest; the image
        must carry the release it names.
    type: str
    default: ""
  architecture:
    description: The Debian architecture of the hosts the image is for; an image whose package is of another is refused.
    type: str
    default: ""
extends_documentation_fragment:
  - morrowlin.tesserak.release_floor
author: Quarvo Networks
"""

EXAMPLES = r"""
- name: Read the image on the controller
  morrowlin.tesserak.installer_image:
    path: /srv/rollout/agent-installer.run
  delegate_to: localhost
"""

RETURN = r"""
sha256:
  description: SHA-256 digest of the image.
  type: str
  returned: when path is given
package:
  description: The embedded package's name.
  type: str
  returned: when path is given
version:
  description: The embedded package's version.
  type: str
  returned: when path is given
architecture:
  description: The embedded package's architecture (amd64, arm64).
  type: str
  returned: when path is given
signed_by:
  description: The ID of the publisher key whose signature matched.
  type: str
  returned: when require_signature is true
trusted_comment:
  description: The signature's trusted comment, which names the release and the architecture (Morrowlin Tesserak VERSION build BUILD for ARCH).
  type: str
  returned: when require_signature is true
relations:
  description: Its Pre-Depends and Depends, as one relation string for apt.
  type: str
  returned: when path is given
config_sha256:
  description: SHA-256 digest of config.
  type: str
  returned: when config is given
unmet:
  description: The parts of relations that nothing installed satisfies.
  type: list
  elements: str
  returned: when check_dependencies is true
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.morrowlin.tesserak.plugins.module_utils.installer_image_reading import (
    ARGUMENT_SPEC, ReadError, read)


def main():
    module = AnsibleModule(argument_spec=ARGUMENT_SPEC, supports_check_mode=True)
    try:
        result, warnings = read(module.params)
    except ReadError as error:
        module.fail_json(msg=str(error))
    for warning in warnings:
        module.warn(warning)
    module.exit_json(changed=False, **result)


if __name__ == "__main__":
    main()
