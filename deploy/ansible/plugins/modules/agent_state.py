#!/usr/bin/python
# What a host has of the Morrowlin Tesserak agent, in one round trip: all the
# role decides from.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: agent_state
short_description: Reports the agent package, the role's record and the configuration on a host
description:
  - Reports in one call what the role decides from on a host, so that a host
    with nothing to do costs one round trip. The package's state and version
    as dpkg has them; the record that the role left when it last installed
    there; whether the installed configuration has the given digest (the
    digest itself never leaves the host); and which of the package's
    dependencies nothing installed satisfies.
  - Changes nothing.
  - Fails, before anything is made, when a newer version than image_version is
    installed and allow_downgrade is false, or when images has no image for
    the host's architecture (dpkg's).
options:
  package:
    description: Name of the agent package.
    type: str
    required: true
  record:
    description: Path of the role's record, a JSON file.
    type: path
  config:
    description: Path of the installed configuration.
    type: path
  config_sha256:
    description: The SHA-256 digest that the installed configuration should have.
    type: str
  relations:
    description: The package's dependencies, as one relation string for dpkg (Pre-Depends and Depends).
    type: str
  image_sha256:
    description:
      - The SHA-256 of the image to be installed. When the role's record names it, the version
        recorded is the one installed and the configuration matches, the host is current and
        its dependencies are not looked at (unmet is then empty).
    type: str
  image_version:
    description: The version of the image's package, compared with an installed one (dpkg --compare-versions).
    type: str
  allow_downgrade:
    description: Whether an installed version newer than image_version may be replaced; otherwise the host fails.
    type: bool
    default: false
  images:
    description:
      - The images to choose from by the host's architecture, each with its sha256, version and
        relations, in place of image_sha256, image_version and relations. A host of an architecture
        that has none fails.
    type: dict
  work_parent:
    description:
      - The directory under which a host that needs the installer gets a private directory for it.
        Its name is returned, not made (no one else can guess it); the copy of the image makes it.
    type: path
author: Quarvo Networks
"""

EXAMPLES = r"""
- name: Look at the agent on the host
  morrowlin.tesserak.agent_state:
    package: morrowlin-tesserak
    record: /etc/ansible/facts.d/morrowlin_tesserak.fact
    config: /usr/share/morrowlin-tesserak/etc/agent.conf
    config_sha256: "{{ digest }}"
    relations: libtdb1
  register: agent
"""

RETURN = r"""
refused:
  description:
    - True when the host keeps a newer version than image_version, or images has none for its
      architecture (the module then fails).
  type: bool
  returned: on that refusal
architecture:
  description: The host's architecture, as dpkg names it (amd64, arm64, ...).
  type: str
  returned: always
status:
  description: dpkg's state of the package (installed, half-configured, ...), empty when dpkg does not know it.
  type: str
  returned: always
version:
  description: Its version, empty when dpkg does not know it.
  type: str
  returned: always
record:
  description: The role's record (image_sha256, package, version), empty when there is none or it cannot be read.
  type: dict
  returned: always
config_matches:
  description: Whether the installed configuration exists and has config_sha256.
  type: bool
  returned: when config and config_sha256 are given
unmet:
  description: The parts of relations that nothing installed satisfies.
  type: list
  elements: str
  returned: when relations is given
package_manager_busy:
  description: Whether another process holds dpkg's locks right now.
  type: bool
  returned: always
current:
  description: >-
    Whether the host has nothing to do: the package installed, the record naming image_sha256
    and the installed version, and the configuration matching.
  type: bool
  returned: always
work_dir:
  description: A new directory name under work_parent, for the installer; not made.
  type: str
  returned: when work_parent is given and the host is not current
"""

import binascii
import fcntl
import hashlib
import json
import os
import struct
import subprocess

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.morrowlin.tesserak.plugins.module_utils.dpkg_relations import unmet_relations
from ansible_collections.morrowlin.tesserak.plugins.module_utils.shared_names import DPKG_LOCK_NAMES


class PackageDatabaseError(Exception):
    pass


def package_state(name):
    shown = subprocess.run(["dpkg-query", "--show", "--showformat=${db:Status-Status} ${Version}", name],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False,
                           universal_newlines=True, errors="replace")
    if shown.returncode == 0:
        status, _, version = shown.stdout.partition(" ")
        return status, version
    # Only this answer means that the agent is absent: a database that dpkg-query
    # cannot read must not send the host to an installation.
    if shown.returncode == 1 and "no packages found" in shown.stderr:
        return "", ""
    first = (shown.stderr.strip().splitlines() or ["(no message)"])[0]
    raise PackageDatabaseError("dpkg-query could not read the package database on the host (status %d): %s"
                               % (shown.returncode, first))


def read_record(path):
    try:
        with open(path) as stream:
            record = json.load(stream)
        return record if isinstance(record, dict) else {}
    except (IOError, OSError, ValueError):
        return {}


def file_sha256(path):
    digest = hashlib.sha256()
    try:
        with open(path, "rb") as stream:
            for block in iter(lambda: stream.read(1 << 20), b""):
                digest.update(block)
    except (IOError, OSError):
        return None
    return digest.hexdigest()


# struct flock: l_type, l_whence, l_start, l_len, l_pid (64-bit offsets, as Python's fcntl is built).
FLOCK = "@hhqqi"


def package_manager_busy(admin_dir="/var/lib/dpkg"):
    """Whether a process holds one of dpkg's locks: asked with F_GETLK, never taken."""
    probe = struct.pack(FLOCK, fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0)
    for name in DPKG_LOCK_NAMES:
        try:
            fd = os.open(os.path.join(admin_dir, name), os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC)
        except OSError:
            continue
        try:
            answer = fcntl.fcntl(fd, fcntl.F_GETLK, probe)
        except OSError:
            continue
        finally:
            os.close(fd)
        if struct.unpack(FLOCK, answer)[0] != fcntl.F_UNLCK:
            return True
    return False


def host_architecture():
    shown = subprocess.run(["dpkg", "--print-architecture"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           check=False, universal_newlines=True)
    if shown.returncode != 0:
        raise PackageDatabaseError("dpkg could not tell the host's architecture (status %d): %s"
                                   % (shown.returncode, " ".join(shown.stderr.split())))
    return shown.stdout.strip()


def newer_than(installed, version):
    return subprocess.run(["dpkg", "--compare-versions", installed, "gt", version], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, check=False).returncode == 0


def main():
    module = AnsibleModule(
        argument_spec=dict(package=dict(type="str", required=True), record=dict(type="path"),
                           config=dict(type="path"), config_sha256=dict(type="str", no_log=True),
                           relations=dict(type="str"), image_sha256=dict(type="str"),
                           image_version=dict(type="str"), allow_downgrade=dict(type="bool", default=False),
                           images=dict(type="dict"), work_parent=dict(type="path")),
        supports_check_mode=True,
    )
    params = module.params
    try:
        status, version = package_state(params["package"])
        result = dict(status=status, version=version, package_manager_busy=package_manager_busy(),
                      record=read_record(params["record"]) if params["record"] else {})
        if params["config"] and params["config_sha256"]:
            result["config_matches"] = file_sha256(params["config"]) == params["config_sha256"].lower()
        result["architecture"] = architecture = host_architecture()
        if params["images"] is not None:
            if architecture not in params["images"]:
                # Copied there, an image of another architecture could not even start (status 126).
                module.fail_json(msg="%s not installed: this host's architecture is %s, and the installer images "
                                     "given are for %s; nothing copied" % (params["package"], architecture,
                                                                          ", ".join(sorted(params["images"]))),
                                 refused=True, **result)
            chosen = params["images"][architecture]
            for option, key in (("image_sha256", "sha256"), ("image_version", "version"), ("relations", "relations")):
                if chosen.get(key) is not None:
                    params[option] = chosen[key]
        record = result["record"]
        result["current"] = (status == "installed" and params["image_sha256"] is not None
                             and record.get("image_sha256") == params["image_sha256"]
                             and record.get("version") == version and result.get("config_matches", False))
        if params["relations"] is not None:
            # Listing every installed package costs more than all the rest: not for a current host.
            result["unmet"] = [] if result["current"] else unmet_relations(params["relations"])
        if (not result["current"] and status == "installed" and params["image_version"]
                and not params["allow_downgrade"] and newer_than(version, params["image_version"])):
            module.fail_json(msg="%s %s not installed: a newer version %s is installed; nothing changed "
                                 "(allow_downgrade, the role's morrowlin_tesserak_allow_downgrade, rolls it back)"
                                 % (params["package"], params["image_version"], version), refused=True, **result)
    except PackageDatabaseError as error:
        module.fail_json(msg=str(error))
    except OSError as error:
        module.fail_json(msg="dpkg could not be run on the host: %s" % error)
    if params["work_parent"] and not result["current"]:
        if not os.path.isdir(params["work_parent"]):
            module.fail_json(msg="%s, where the installer would go, is no directory on the host"
                                 % params["work_parent"], **result)
        result["work_dir"] = os.path.join(params["work_parent"],
                                          "morrowlin-tesserak." + binascii.hexlify(os.urandom(16)).decode())
    module.exit_json(changed=False, **result)


if __name__ == "__main__":
    main()
