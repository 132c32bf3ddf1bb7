# Copyright (c) 2026 the setup developers
# MIT License (see LICENSE in the qor-setup source)
"""The module against a stand-in for qor-setup: the argument list it builds,
and what it reports for each answer qor-setup can give."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type  # pylint: disable=invalid-name

import contextlib
import json
from unittest import mock

import pytest
import yaml

from ansible_collections.qor.setup.plugins.modules import qor_setup
from ansible.module_utils import basic
from ansible.module_utils.common.text.converters import to_bytes

BINARY = '/usr/bin/qor-setup'


class ModuleExit(Exception):
    """exit_json or fail_json was called; the task's result is in `result`."""

    def __init__(self, result):
        super().__init__(result)
        self.result = result


@contextlib.contextmanager
def module_args(args):
    """The module's arguments as Ansible hands them over."""
    try:
        from ansible.module_utils.testing import patch_module_args  # pylint: disable=import-outside-toplevel
    except ImportError:  # before ansible-core 2.19
        basic._ANSIBLE_ARGS = to_bytes(json.dumps({'ANSIBLE_MODULE_ARGS': args}))  # pylint: disable=protected-access
        yield
        return
    with patch_module_args(args):
        yield


def run_module(args, answer=(0, '', '')):
    """Runs the module with `args` (the _ansible_* ones for check and diff
    mode among them) against qor-setup answering (rc, stdout, stderr): the
    task's result, whether it failed, the argument list qor-setup got (None
    when it was not run) and the settings it read on standard input (None
    when it was given none)."""

    def finish(failed):
        def record(_module, **result):
            result['failed'] = failed
            raise ModuleExit(result)
        return record

    run = mock.Mock(return_value=answer)
    with module_args(args), \
            mock.patch.object(basic.AnsibleModule, 'exit_json', finish(False)), \
            mock.patch.object(basic.AnsibleModule, 'fail_json', finish(True)), \
            mock.patch.object(basic.AnsibleModule, 'run_command', run), \
            mock.patch.object(basic.AnsibleModule, 'get_bin_path', mock.Mock(return_value=BINARY)) as get_bin_path:
        with pytest.raises(ModuleExit) as done:
            qor_setup.main()
    argv = run.call_args[0][0] if run.called else None
    if argv is not None and 'binary' not in args:
        get_bin_path.assert_called_once_with('qor-setup', required=True)
    elif argv is not None:
        assert not get_bin_path.called
    data = run.call_args[1].get('data') if run.called else None
    return done.value.result, argv, None if data is None else json.loads(data)


def line(**result):
    return json.dumps(result) + '\n'


CHANGE = {'name': 'com-port', 'old': '1', 'new': '2'}


@pytest.mark.parametrize('args, expected, settings', [
    ({'path': 'QOR.EXE', 'settings': {'com-port': 2}},
     [BINARY, '--json', '--file=QOR.EXE', '--apply=-'], {'com-port': 2}),
    ({'path': 'hd.img::C:\\COMM\\QOR.EXE', 'settings': {'com-port': 2}, '_ansible_check_mode': True,
      '_ansible_diff': True},
     [BINARY, '--json', '--file=hd.img::C:\\COMM\\QOR.EXE', '--check', '--diff', '--apply=-'], {'com-port': 2}),
    ({'path': '-n', 'src': '/etc/qor/fleet.conf'},
     [BINARY, '--json', '--file=-n', '--apply=/etc/qor/fleet.conf'], None),
    ({'path': 'QOR.EXE', 'src': 'fleet.conf', 'binary': '/opt/bin/qor-setup',
      'settings': {'cds-log-file': 'c:\\cds.log; rm -rf /', 'modem-hangup': True, 'dsz-log-file': None,
                   '--quiet': '', 'com-port': [1, 2], 'colour': {'shadow': '08'}}},
     ['/opt/bin/qor-setup', '--json', '--file=QOR.EXE', '--apply=fleet.conf', '--apply=-'],
     {'cds-log-file': 'c:\\cds.log; rm -rf /', 'modem-hangup': True, 'dsz-log-file': '', '--quiet': '',
      'com-port': [1, 2], 'colour': {'shadow': '08'}}),
    # What YAML made of 0x2F8, 010, 2.0 and .inf, unquoted: each a number.
    ({'path': 'QOR.EXE', 'settings': {'com2-base': 760, 'colour.shadow': 8, 'com-port': 2.0,
                                      'uart-baud': float('inf')}},
     [BINARY, '--json', '--file=QOR.EXE', '--apply=-'],
     {'com2-base': 760, 'colour.shadow': 8, 'com-port': 2.0, 'uart-baud': 'inf'}),
])
def test_arguments_and_settings_reach_qor_setup_as_given(args, expected, settings):
    """Each argument is one of a list (no shell reads it); the settings go as
    JSON on standard input, after --apply so they win, each value of the
    type YAML gave it, for qor-setup to judge by its own rules: a number
    stays a number, never the decimal text a hexadecimal setting would take."""
    _, argv, given = run_module(args, answer=(0, line(file='QOR.EXE', changed=False, changes=[]), ''))
    assert argv == expected
    assert given == settings
    assert given is None or all(type(given[name]) is type(value) for name, value in settings.items())


@pytest.mark.parametrize('args, check, answer, changed', [
    ({}, False, (0, line(file='QOR.EXE', changed=True, changes=[CHANGE]), ''), True),
    ({}, False, (0, line(file='QOR.EXE', changed=False, changes=[]), ''), False),
    ({'_ansible_check_mode': True}, True, (3, line(file='QOR.EXE', would_change=True, changes=[CHANGE]), ''), True),
    ({'_ansible_check_mode': True}, True, (0, line(file='QOR.EXE', would_change=False, changes=[]), ''), False),
])
def test_changed_follows_qor_setup(args, check, answer, changed):
    result, argv, _ = run_module({'path': 'QOR.EXE', 'settings': {'com-port': 2}, **args}, answer=answer)
    assert ('--check' in argv) == check
    assert not result['failed']
    assert result['changed'] == changed
    assert result['changes'] == ([CHANGE] if changed else [])
    assert 'diff' not in result


def test_diff_mode_shows_each_change_under_the_files_name():
    changes = [CHANGE, {'name': 'dsz-log-file', 'old': 'C:\\DSZ.LOG', 'new': ''}]
    answer = (3, line(file='hd.img::/COMM/QOR.EXE', image='hd.img', path='C:\\COMM\\QOR.EXE', would_change=True,
                      changes=changes), '')
    result, _, _ = run_module({'path': 'hd.img::/COMM/QOR.EXE', 'settings': {'com-port': 2, 'dsz-log-file': ''},
                               '_ansible_check_mode': True, '_ansible_diff': True}, answer=answer)
    assert result['diff'] == {
        'before_header': 'hd.img: C:\\COMM\\QOR.EXE', 'after_header': 'hd.img: C:\\COMM\\QOR.EXE',
        'before': 'com-port = 1\ndsz-log-file = C:\\DSZ.LOG\n', 'after': 'com-port = 2\ndsz-log-file = \n'}
    assert (result['file'], result['image'], result['dos_path']) == ('hd.img::/COMM/QOR.EXE', 'hd.img',
                                                                     'C:\\COMM\\QOR.EXE')


@pytest.mark.parametrize('answer, msg, error', [
    ((1, line(file='QOR.EXE', error={'kind': 'locked', 'message': 'QOR.EXE: is in use by another program'}),
      'qor-setup: QOR.EXE: is in use by another program\n'),
     'QOR.EXE: is in use by another program', {'kind': 'locked', 'message': 'QOR.EXE: is in use by another program'}),
    ((2, line(file='QOR.EXE', error={'kind': 'bad-value', 'name': 'com-port', 'message': 'com-port: 9 is no port'}),
      ''),
     'com-port: 9 is no port', {'kind': 'bad-value', 'name': 'com-port', 'message': 'com-port: 9 is no port'}),
    # A bad argument stops qor-setup before it opens the file: no result, only its words.
    ((2, '', "qor-setup: unknown setting 'bogus'\n"), "qor-setup: unknown setting 'bogus'", None),
    ((1, 'com-port: 1 -> 2\n', ''), 'qor-setup gave 0 results where one was expected', None),
])
def test_a_failure_names_its_kind_and_reason(answer, msg, error):
    result, _, _ = run_module({'path': 'QOR.EXE', 'settings': {'com-port': 9}}, answer=answer)
    assert result['failed']
    assert result['msg'] == msg
    assert result.get('error') == error
    assert 'changed' not in result or not result['changed']


@pytest.mark.parametrize('args', [
    {'path': 'QOR.EXE'},
    {'path': 'QOR.EXE', 'settings': {}},
])
def test_nothing_runs_without_settings(args):
    """Without a setting qor-setup would start its full-screen program."""
    result, argv, _ = run_module(args)
    assert result['failed'] and argv is None


def test_output_around_the_result_is_passed_over():
    """The result as one line or spread over several, between lines of text."""
    pretty = json.dumps({'file': 'QOR.EXE', 'changed': True, 'changes': [CHANGE]}, indent=2)
    result, _, _ = run_module({'path': 'QOR.EXE', 'settings': {'com-port': 2}},
                              answer=(0, 'com-port: 1 -> 2\n' + pretty + '\n', ''))
    assert result['changed'] and result['changes'] == [CHANGE]


def test_a_missing_qor_setup_fails_before_anything_runs():
    def not_found(_module, name, required=False):
        assert required
        raise ModuleExit({'failed': True, 'msg': f'Failed to find required executable {name}'})
    with mock.patch.object(basic.AnsibleModule, 'get_bin_path', not_found):
        with module_args({'path': 'QOR.EXE', 'settings': {'com-port': 2}}), \
                mock.patch.object(basic.AnsibleModule, 'run_command') as run:
            with pytest.raises(ModuleExit) as done:
                qor_setup.main()
    assert 'qor-setup' in done.value.result['msg'] and not run.called


def test_every_example_uses_only_the_modules_options():
    options = set(yaml.safe_load(qor_setup.DOCUMENTATION)['options'])
    tasks = [task for task in yaml.safe_load(qor_setup.EXAMPLES) if 'qor.setup.qor_setup' in task]
    assert tasks
    for task in tasks:
        assert set(task['qor.setup.qor_setup']) <= options
        assert 'path' in task['qor.setup.qor_setup']
