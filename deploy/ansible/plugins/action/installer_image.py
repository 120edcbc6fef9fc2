# On the controller, the image is read in Ansible's own process: no module is
# copied or started, in every run. On a host, the module runs there.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

from ansible.plugins.action import ActionBase

try:
    from ansible.module_utils.common.arg_spec import ArgumentSpecValidator
except ImportError:  # before Ansible 2.11: the module, as on a host
    ArgumentSpecValidator = None
from ansible_collections.morrowlin.tesserak.plugins.module_utils.installer_image_reading import (
    ARGUMENT_SPEC, ReadError, read)


class ActionModule(ActionBase):
    _supports_check_mode = True

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        if self._connection.transport != "local" or ArgumentSpecValidator is None:
            result.update(self._execute_module(task_vars=task_vars))
            return result
        validated = ArgumentSpecValidator(ARGUMENT_SPEC).validate(self._task.args)
        if validated.error_messages:
            result.update(failed=True, msg="; ".join(validated.error_messages))
            return result
        try:
            read_result, warnings = read(validated.validated_parameters)
        except ReadError as error:
            result.update(failed=True, msg=str(error))
            return result
        result.update(read_result, changed=False)
        if warnings:
            result["warnings"] = warnings
        return result
