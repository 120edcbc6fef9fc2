# Whether a host's installed packages satisfy a Debian relation string
# ("libc6 (>= 2.17), libtdb1 | libtdb2"), as dpkg judges it: versions,
# alternatives and packages that others provide. Read with one dpkg-query.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import re
import subprocess

RELATION = re.compile(r"^\s*([a-z0-9][a-z0-9+.-]*)(?::[a-z0-9-]+)?\s*(?:\(\s*(<<|<=|=|>=|>>|<|>)\s*([^)\s]+)\s*\))?\s*$")
INSTALLED_STATES = ("installed", "triggers-pending", "triggers-awaited")
# dpkg's older spellings: < and > mean <= and >=.
OPERATORS = {"<": "le", ">": "ge", "<=": "le", ">=": "ge", "=": "eq", "<<": "lt", ">>": "gt"}


def installed_packages():
    """Each installed package's version, and what each provides: {name: [versions]} (None: unversioned)."""
    output = subprocess.run(
        ["dpkg-query", "--show", "--showformat=${db:Status-Status}\t${Package}\t${Version}\t${Provides}\n"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False, universal_newlines=True).stdout
    have = {}
    for line in output.splitlines():
        parts = line.split("\t")
        # As dpkg judges a dependency: a package whose triggers are pending or awaited is installed.
        if len(parts) != 4 or parts[0] not in INSTALLED_STATES:
            continue
        have.setdefault(parts[1], []).append(parts[2])
        for provided in filter(None, (p.strip() for p in parts[3].split(","))):
            match = RELATION.match(provided)
            if match:
                have.setdefault(match.group(1), []).append(match.group(3) if match.group(2) == "=" else None)
    return have


def version_satisfies(version, operator, wanted):
    if version is None:
        return False
    return subprocess.run(["dpkg", "--compare-versions", version, OPERATORS[operator], wanted],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False).returncode == 0


def unmet_relations(relations, have=None):
    """The comma-separated parts of relations that nothing installed satisfies."""
    have = installed_packages() if have is None else have
    unmet = []
    for group in filter(None, (g.strip() for g in relations.split(","))):
        met = False
        for alternative in group.split("|"):
            match = RELATION.match(alternative)
            if not match:
                continue
            name, operator, wanted = match.groups()
            versions = have.get(name, [])
            if versions and (operator is None or any(version_satisfies(v, operator, wanted) for v in versions)):
                met = True
                break
        if not met:
            unmet.append(group)
    return unmet
