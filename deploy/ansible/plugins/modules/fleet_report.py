#!/usr/bin/python
# The fleet report of a rollout: one table, a host per row, as Markdown and CSV.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: fleet_report
short_description: Writes a rollout's fleet report, a host per row, as Markdown and CSV
description:
  - Keeps the rows of one run in C(fleet-report.json) in I(dir) and writes the whole table again, after each
    call, as C(fleet-report.md) and C(fleet-report.csv). A row given for a host replaces that host's row
    of the same run; a call with another I(run) starts the table anew.
  - Calls from many hosts at once take turns (a lock in I(dir)); each file is replaced whole, never left
    half written.
  - Runs on the controller (delegate_to localhost). It reports no change, as the report is not the host's state.
options:
  dir:
    description: The directory of the report, made when missing.
    type: path
    required: true
  run:
    description: What tells this run from the others (when it started).
    type: str
    required: true
  rows:
    description: Rows, each with host, and any of version, outcome, reason and record.
    type: list
    elements: dict
    default: []
  hosts:
    description: Hosts that all get a row with outcome and reason, and no version.
    type: list
    elements: str
    default: []
  outcome:
    description: The outcome of the rows for hosts.
    type: str
    default: ""
  reason:
    description: The reason of the rows for hosts.
    type: str
    default: ""
author: Quarvo Networks
"""

EXAMPLES = r"""
- name: Write the host's row
  morrowlin.tesserak.fleet_report:
    dir: /srv/rollout/report
    run: "2026-12-13T15:00:00Z"
    rows:
      - {host: web-01, version: 1.2.3-45, outcome: installed}
  delegate_to: localhost
"""

RETURN = r"""
markdown:
  description: Path of the Markdown table.
  type: str
  returned: always
csv:
  description: Path of the CSV table.
  type: str
  returned: always
"""

import csv
import fcntl
import io
import json
import os
import re
import tempfile

from ansible.module_utils.basic import AnsibleModule

COLUMNS = ("host", "version", "outcome", "reason", "record")
HEADINGS = ("Host", "Version", "Outcome", "Reason", "Record")


def one_line(value):
    return re.sub(r"\s+", " ", str(value if value is not None else "")).strip()


def markdown(rows, run):
    def cell(value):
        return one_line(value).replace("\\", "\\\\").replace("|", "\\|")
    lines = ["# Fleet report of the run started %s" % run, "",
             "| " + " | ".join(HEADINGS) + " |", "|" + "---|" * len(HEADINGS)]
    lines += ["| " + " | ".join(cell(row.get(column)) for column in COLUMNS) + " |" for row in rows]
    return "\n".join(lines) + "\n"


def comma_separated(rows):
    text = io.StringIO()
    writer = csv.writer(text, lineterminator="\r\n")
    writer.writerow(COLUMNS)
    for row in rows:
        writer.writerow([one_line(row.get(column)) for column in COLUMNS])
    return text.getvalue()


def replace_file(directory, name, text):
    handle, temporary = tempfile.mkstemp(prefix="." + name, dir=directory)
    try:
        with os.fdopen(handle, "w", encoding="utf-8") as stream:
            stream.write(text)
        os.chmod(temporary, 0o644)
        os.rename(temporary, os.path.join(directory, name))
    except BaseException:
        os.unlink(temporary)
        raise


def read_state(path, run):
    try:
        with open(path, encoding="utf-8") as stream:
            state = json.load(stream)
    except (IOError, OSError, ValueError):
        return []
    if not isinstance(state, dict) or state.get("run") != run or not isinstance(state.get("rows"), list):
        return []
    return [row for row in state["rows"] if isinstance(row, dict) and "host" in row]


def update(directory, run, new_rows):
    """The run's rows with new_rows put in, each host once, in the order hosts first came."""
    with open(os.path.join(directory, ".fleet-report.lock"), "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        state_path = os.path.join(directory, "fleet-report.json")
        rows = read_state(state_path, run)
        where = {row["host"]: index for index, row in enumerate(rows)}
        for row in new_rows:
            row = {column: one_line(row.get(column)) for column in COLUMNS}
            if row["host"] in where:
                rows[where[row["host"]]] = row
            else:
                where[row["host"]] = len(rows)
                rows.append(row)
        replace_file(directory, "fleet-report.json", json.dumps({"run": run, "rows": rows}, indent=1) + "\n")
        replace_file(directory, "fleet-report.md", markdown(rows, run))
        replace_file(directory, "fleet-report.csv", comma_separated(rows))


def main():
    module = AnsibleModule(
        argument_spec=dict(dir=dict(type="path", required=True), run=dict(type="str", required=True),
                           rows=dict(type="list", elements="dict", default=[]),
                           hosts=dict(type="list", elements="str", default=[]),
                           outcome=dict(type="str", default=""), reason=dict(type="str", default="")),
        supports_check_mode=True,
    )
    params = module.params
    rows = list(params["rows"]) + [dict(host=host, outcome=params["outcome"], reason=params["reason"])
                                   for host in params["hosts"]]
    if any("host" not in row for row in rows):
        module.fail_json(msg="every row of the fleet report needs its host")
    directory = params["dir"]
    try:
        os.makedirs(directory, mode=0o755, exist_ok=True)
        update(directory, params["run"], rows)
    except (IOError, OSError) as error:
        module.fail_json(msg="the fleet report could not be written in %s: %s" % (directory, error))
    module.exit_json(changed=False, markdown=os.path.join(directory, "fleet-report.md"),
                     csv=os.path.join(directory, "fleet-report.csv"))


if __name__ == "__main__":
    main()
