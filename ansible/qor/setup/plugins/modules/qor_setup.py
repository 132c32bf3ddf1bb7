#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (c) 2026 the setup developers
# MIT License (see LICENSE in the qor-setup source)
"""The Ansible module qor_setup: qor-setup --json run on the managed host."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type  # pylint: disable=invalid-name

DOCUMENTATION = r'''
---
module: qor_setup
short_description: Keep the defaults of QOr driver files in line
version_added: 1.0.0
description:
  - Sets the defaults that the QOr serial file-transfer driver keeps inside
    its own executable C(QOR.EXE), on the managed host or inside a DOS disk
    image there, by running C(qor-setup --json).
  - Only the settings given change; every other byte of the file is left as
    it was. A file that already holds the settings is not written, and the
    task reports no change.
  - Every value is checked, on its own and against the file, before anything
    is written; one bad value leaves the file untouched.
options:
  path:
    description:
      - The driver file on the managed host, or C(IMAGE::PATH) for the driver
        file at the DOS path C(PATH) inside the disk image C(IMAGE), for
        example C(/srv/dos/node1.img::C:\COMM\QOR.EXE).
      - An image without C(::PATH) is searched for its one C(QOR.EXE).
      - Taken as given, so a relative path is relative to the directory the
        module runs in; use an absolute one.
    type: str
    required: true
  settings:
    description:
      - Setting names and their values, as C(qor-setup --show) prints them,
        for example C(com-port), C(uart-baud), C(cts-rts-handshake) or
        C(colour.shadow).
      - Each value reaches C(qor-setup) with the type YAML gave it, as in
        the JSON object that C(qor-setup --show --json) prints, and
        C(qor-setup) checks it by its own rules. C(true) and C(false) stand
        for C(yes) and C(no), a number is taken where the setting is a
        decimal one (a COM port, a baud rate, an IRQ), and an empty string or
        C(null) empties a log file path.
      - Quote hexadecimal values (base addresses and colours), for example
        C("2F8") and C("0F"). Unquoted, YAML reads C(0x2F8) as the number
        760 and C(010) as 8, which such a setting refuses; the task fails
        and nothing is written.
      - Applied after I(src), so a setting given in both takes this value.
      - At least one of I(settings) and I(src) is needed.
    type: dict
  src:
    description:
      - A settings file on the managed host, either C(NAME = VALUE) lines as
        C(qor-setup --show) prints them or the JSON object that
        C(qor-setup --show --json) prints.
    type: path
  binary:
    description:
      - The C(qor-setup) program on the managed host.
      - Found on the C(PATH) when left out.
    type: path
attributes:
  check_mode:
    description:
      - Checks every value and every step of the save short of the write, and
        reports whether the file would change.
    support: full
  diff_mode:
    description:
      - Shows each setting that changes (or would change) with its old and new
        value.
    support: full
requirements:
  - C(qor-setup) with C(--json) on the managed host
notes:
  - Change an image only while no emulator runs it; the guest's own disk
    cache may write over the change. A file or image another program holds
    is refused with the error kind C(locked).
  - The arguments reach C(qor-setup) as a list, never through a shell, and
    I(settings) as JSON on its standard input, which its messages call
    C((standard input)).
author:
  - The setup developers
'''

EXAMPLES = r'''
- name: Put the driver on COM2 at 57600 baud, with the fast handshake
  qor.setup.qor_setup:
    path: /srv/bbs/node2/QOR.EXE
    settings:
      com-port: 2
      uart-baud: 57600
      cts-rts-handshake: fast
      use-16550a-fifos: true

- name: The fleet's common settings, then this node's own
  qor.setup.qor_setup:
    path: /srv/bbs/node3/QOR.EXE
    src: /etc/qor/fleet.conf
    settings:
      com2-base: "2F8"
      dsz-log-file: ""

- name: The driver inside an emulator's disk image
  qor.setup.qor_setup:
    path: '/var/lib/dosemu/node4.img::C:\COMM\QOR.EXE'
    settings:
      colour.shadow: "08"
  register: driver

- name: Show what changed
  ansible.builtin.debug:
    msg: "{{ item.name }}: {{ item.old }} -> {{ item.new }}"
  loop: "{{ driver.changes }}"

- name: A qor-setup that is not on the PATH
  qor.setup.qor_setup:
    path: /srv/bbs/node5/QOR.EXE
    binary: /opt/qor-setup/bin/qor-setup
    settings:
      modem-hangup: false
'''

RETURN = r'''
changes:
  description:
    - The settings that changed, or with check mode would change, each with
      its old and new value as C(qor-setup --show) prints them.
  returned: success
  type: list
  elements: dict
  contains:
    name:
      description: The setting's name.
      type: str
      returned: always
      sample: com-port
    old:
      description: The value the file held.
      type: str
      returned: always
      sample: "1"
    new:
      description: The value the file holds now.
      type: str
      returned: always
      sample: "2"
file:
  description: The driver file as given in I(path).
  returned: when qor-setup gave a result
  type: str
  sample: /srv/bbs/node2/QOR.EXE
image:
  description: The disk image that holds the driver file.
  returned: when the driver file is inside a disk image
  type: str
  sample: /var/lib/dosemu/node4.img
dos_path:
  description: The driver file's DOS path inside the image.
  returned: when the driver file is inside a disk image
  type: str
  sample: C:\COMM\QOR.EXE
error:
  description: Why the file could not be read, checked or saved.
  returned: failure, when qor-setup names the reason
  type: dict
  contains:
    kind:
      description:
        - What went wrong, one of C(missing), C(unreadable), C(not-a-driver),
          C(read-only), C(locked), C(changed-meanwhile), C(bad-value),
          C(write-failed) and C(image-refused).
      type: str
      returned: always
      sample: locked
    message:
      description: The reason in words, naming the file.
      type: str
      returned: always
    name:
      description: The setting whose value was refused.
      type: str
      returned: when the kind is C(bad-value)
      sample: com-port
'''

import json
import math

from ansible.module_utils.basic import AnsibleModule

# The options as DOCUMENTATION describes them.
ARGUMENT_SPEC = {
    'path': {'type': 'str', 'required': True},
    'settings': {'type': 'dict'},
    'src': {'type': 'path'},
    'binary': {'type': 'path'},
}

# Exit statuses of qor-setup that carry a result rather than a failure: 0 done
# (or, with --check, nothing to do) and 3, with --check, would change.
RESULT_STATUSES = (0, 3)


def settings_json(settings):
    """The settings as the JSON object qor-setup reads on its standard input
    with --apply=-: each value keeps its type, so that qor-setup's own rules
    judge it; a number for a base address or a colour is refused there,
    where its decimal digits would have been read as hexadecimal. null is
    the empty text; a number JSON cannot carry (.inf, .nan) goes as its text."""
    def typed(value):
        if value is None:
            return ''
        if isinstance(value, float) and not math.isfinite(value):
            return str(value)
        return value
    return json.dumps({name: typed(value) for name, value in settings.items()})


def command(binary, params, check_mode, diff_mode):
    """qor-setup's arguments as a list, each one argument, so no shell ever
    reads them; --apply=- then reads the settings on standard input, after
    the settings file, so that they win over it."""
    args = [binary, '--json', '--file=' + params['path']]
    if check_mode:
        args.append('--check')
    if diff_mode:
        args.append('--diff')
    if params['src']:
        args.append('--apply=' + params['src'])
    if params['settings']:
        args.append('--apply=-')
    return args


def json_objects(text):
    """The JSON objects in qor-setup's output, in order, whether each takes
    one line or several; any line around them that is not JSON is passed over."""
    decoder = json.JSONDecoder()
    objects = []
    position = 0
    while position < len(text):
        if text[position].isspace():
            position += 1
            continue
        if text[position] == '{':
            try:
                found, position = decoder.raw_decode(text, position)
                objects.append(found)
                continue
            except ValueError:
                pass
        line_end = text.find('\n', position)
        position = len(text) if line_end < 0 else line_end + 1
    return objects


def diff_of(result, changes):
    """The changes as the before and after texts Ansible shows in diff mode."""
    label = result.get('file', '')
    if 'image' in result and 'path' in result:
        label = '%s: %s' % (result['image'], result['path'])
    return {
        'before_header': label,
        'after_header': label,
        'before': ''.join('%s = %s\n' % (change['name'], change['old']) for change in changes),
        'after': ''.join('%s = %s\n' % (change['name'], change['new']) for change in changes),
    }


def outcome(check_mode, diff_mode, rc, stdout, stderr):
    """What the task reports for one qor-setup run: (failed, fields)."""
    results = json_objects(stdout)
    if len(results) != 1 or not isinstance(results[0], dict):
        reason = stderr.strip() or 'qor-setup gave %d results where one was expected' % len(results)
        return True, {'msg': reason, 'rc': rc, 'stdout': stdout, 'stderr': stderr}
    result = results[0]
    fields = {}
    for key, name in (('file', 'file'), ('image', 'image'), ('path', 'dos_path')):
        if key in result:
            fields[name] = result[key]
    error = result.get('error')
    if error or rc not in RESULT_STATUSES:
        error = error if isinstance(error, dict) else {}
        fields.update(msg=error.get('message') or stderr.strip() or 'qor-setup failed with exit status %d' % rc,
                      rc=rc, stderr=stderr)
        if error:
            fields['error'] = error
        return True, fields
    changes = result.get('changes') or []
    if check_mode:
        changed = result.get('would_change', rc == 3)
    else:
        changed = result.get('changed', bool(changes))
    fields.update(changed=bool(changed), changes=changes)
    if diff_mode:
        fields['diff'] = diff_of(result, changes)
    return False, fields


def main():
    module = AnsibleModule(argument_spec=ARGUMENT_SPEC, supports_check_mode=True)
    params = module.params
    if not params['settings'] and not params['src']:
        module.fail_json(msg='give the settings to change in settings, src or both')
    binary = params['binary'] or module.get_bin_path('qor-setup', required=True)
    diff_mode = module._diff  # pylint: disable=protected-access  # Ansible's one name for it
    settings = settings_json(params['settings']) if params['settings'] else None
    rc, stdout, stderr = module.run_command(command(binary, params, module.check_mode, diff_mode), data=settings)
    failed, fields = outcome(module.check_mode, diff_mode, rc, stdout, stderr)
    if failed:
        module.fail_json(**fields)
    module.exit_json(**fields)


if __name__ == '__main__':
    main()
