# The options that hold an image to a release floor, shared by the modules that check one.
from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    DOCUMENTATION = r"""
options:
  oldest_release:
    description: The oldest release that may be installed, unless allow_downgrade (the collection's own version).
    type: str
    default: ""
  minimum_version:
    description: The oldest release that may be installed, whatever allow_downgrade says (such as 6.9.7).
    type: str
    default: ""
  allow_downgrade:
    description: Lift oldest_release.
    type: bool
    default: false
"""
