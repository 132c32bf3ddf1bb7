#!/bin/sh
# Checks the Ansible collection, its tests and the playbooks with pylint,
# pycodestyle and yamllint as Debian ships them (ansible-test sanity would
# download its own).
#   lint.sh SOURCE COLLECTIONS
# COLLECTIONS holds ansible_collections/qor/setup, which the unit tests import.
set -eu
source=$1 collections=$2
here=$source/tests/ansible
cd "$source"
python_files="ansible/qor/setup/plugins/modules/qor_setup.py
ansible/qor/setup/tests/unit/plugins/modules/test_qor_setup.py
tests/ansible/test_playbook.py
tests/ansible/test_doc.py"
# shellcheck disable=SC2086 # one file a word
PYTHONPATH=$collections:$source/tests/e2e pylint --rcfile "$here/pylintrc" --score=n $python_files
# shellcheck disable=SC2086
pycodestyle --config "$here/pycodestyle.cfg" $python_files
yamllint --strict -c "$here/yamllint.yml" ansible tests/ansible
