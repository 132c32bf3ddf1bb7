"""The README's fleet playbook run by Debian's ansible-playbook against this
machine over three driver files and one in a floppy image: with --check
--diff it shows every change and writes nothing, then it brings each file in
line, then a run again finds nothing to do. A file that cannot be changed fails
the task with the reason's kind."""

import json
import os
import re
import subprocess
import sys
import unittest

import yaml

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
import harness  # the sample driver files and the program's command line
import images  # the floppy image, made with mkfs.fat and mtools

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
PLAYBOOK = os.path.join(SOURCE, "ansible", "examples", "fleet.yml")
WORK = os.path.join(os.environ.get("QOR_ANSIBLE_WORK", ""), "playbook")

FLEET_SETTINGS = {
    "uart-baud": 57600,
    "modem-hangup": True,
    "dsz-log-file": "c:\\comm\\dsz.log",
    "colour.status-labels": "1F",
}
FLEET_VALUES = {"uart-baud": "57600", "modem-hangup": "yes", "dsz-log-file": "C:\\COMM\\DSZ.LOG",
                "colour.status-labels": "1F"}


def ansible(*command):
    """Runs an Ansible command, with the qor-setup under test first on the PATH."""
    env = {**os.environ, "PATH": os.path.dirname(harness.SETUP_BIN) + os.pathsep + os.environ["PATH"]}
    return subprocess.run(command, env=env, capture_output=True, text=True, stdin=subprocess.DEVNULL, check=False)


def recap_changed(output):
    return int(re.search(r"^localhost\s*:.*\bchanged=(\d+)", output, re.M).group(1))


@unittest.skipIf(images.missing_tools(), f"needs {', '.join(images.missing_tools())}")
class FleetPlaybook(unittest.TestCase):

    def setUp(self):
        subprocess.run(["rm", "-rf", WORK], check=True)
        os.makedirs(WORK)
        self.files = {}  # each driver file as the playbook names it: the values it must end with
        for node, own in (("node1", {}), ("node2", {"com-port": "2", "com2-irq": "5"}), ("node3", {"com-port": "3"})):
            os.makedirs(os.path.join(WORK, node))
            path = os.path.join(WORK, node, "QOR.EXE")
            harness.make_driver(path)
            self.files[path] = {**FLEET_VALUES, **own}
        # A settings file that node3's own setting overrides in part.
        fleet_conf = os.path.join(WORK, "fleet.conf")
        with open(fleet_conf, "w", encoding="ascii") as f:
            f.write("# from the fleet's file\neff-baud = 19200\ncom-port = 4\n")
        self.files[os.path.join(WORK, "node3", "QOR.EXE")]["eff-baud"] = "19200"
        image = os.path.join(WORK, "dos.img")
        images.floppy_holding(image, os.path.join(WORK, "node1", "QOR.EXE"), "COMM")
        in_image = image + "::A:\\COMM\\QOR.EXE"
        self.files[in_image] = {**FLEET_VALUES, "com-port": "4"}
        drivers = [
            {"path": os.path.join(WORK, "node1", "QOR.EXE")},
            {"path": os.path.join(WORK, "node2", "QOR.EXE"), "settings": {"com-port": 2, "com2-irq": 5}},
            {"path": os.path.join(WORK, "node3", "QOR.EXE"), "src": fleet_conf, "settings": {"com-port": 3}},
            {"path": in_image, "settings": {"com-port": 4}},
        ]
        self.inventory = os.path.join(WORK, "inventory.yml")
        with open(self.inventory, "w", encoding="utf-8") as f:
            json.dump({"qor_hosts": {
                "hosts": {"localhost": {"ansible_connection": "local", "qor_drivers": drivers}},
                "vars": {"qor_fleet_settings": FLEET_SETTINGS}}}, f)
        self.hosted = [os.path.join(WORK, node, "QOR.EXE") for node in ("node1", "node2", "node3")] + [image]

    def playbook(self, *options):
        done = ansible("ansible-playbook", "-i", self.inventory, *options, PLAYBOOK)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return done.stdout

    def state(self):
        """Each file on the host: its bytes and its modification time."""
        return {path: (harness.read_bytes(path), os.stat(path).st_mtime_ns) for path in self.hosted}

    def values(self, driver, names):
        done = subprocess.run(harness.setup_command("--file", driver, "--get", *names), capture_output=True,
                              text=True, check=True)
        return dict(zip(names, done.stdout.splitlines()))

    def test_check_shows_the_changes_then_a_run_makes_them_then_nothing_is_left(self):
        before = self.state()
        checked = self.playbook("--check", "--diff")
        self.assertEqual(before, self.state(), "--check wrote to a file")
        self.assertEqual(recap_changed(checked), 1, checked)
        for driver in self.files:
            label = driver.replace("::", ": ")
            self.assertIn(f"--- before: {label}\n+++ after: {label}\n", checked)
        for line in ("-dsz-log-file = ", "+dsz-log-file = C:\\COMM\\DSZ.LOG", "+com-port = 3", "+eff-baud = 19200"):
            self.assertIn(line + "\n", checked)

        applied = self.playbook()
        self.assertEqual(recap_changed(applied), 1, applied)
        for driver, expected in self.files.items():
            self.assertEqual(self.values(driver, list(expected)), expected, driver)
        after = self.state()
        for path in self.hosted:
            self.assertNotEqual(before[path][0], after[path][0], path)

        again = self.playbook("--diff")
        self.assertEqual(recap_changed(again), 0, again)
        self.assertNotIn("--- before", again)
        self.assertEqual(after, self.state(), "a run with nothing to do wrote to a file")


class ModuleFailure(unittest.TestCase):

    def test_a_missing_driver_file_fails_with_the_kind_and_the_reason(self):
        missing = os.path.join(WORK, "gone", "QOR.EXE")
        args = json.dumps({"path": missing, "settings": {"com-port": 2}})
        done = ansible("ansible", "localhost", "-m", "qor.setup.qor_setup", "-a", args)
        self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
        result = json.loads(done.stdout.partition("FAILED! => ")[2])
        self.assertEqual(result["error"]["kind"], "missing", result)
        self.assertIn(missing, result["msg"])
        self.assertFalse(result["changed"])

    def test_unquoted_numbers_fail_the_task_with_the_programs_words(self):
        """YAML reads 0x2F8 as 760 and 010 as 8: numbers, which a base address
        or a colour does not take, so the task fails and the file keeps its
        bytes; a fraction for a COM port is named as one."""
        os.makedirs(WORK, exist_ok=True)
        driver = os.path.join(WORK, "numbers.exe")
        before = harness.make_driver(driver)
        results = os.path.join(WORK, "numbers.json")
        cases = {"hex": ("{com2-base: 0x2F8, colour.shadow: 010}",
                         "(standard input): com2-base: number where a string was expected\n"
                         "(standard input): colour.shadow: number where a string was expected"),
                 "fraction": ("{com-port: 2.0}", "(standard input): com-port: '2.0' is not a COM port from 1 to 4")}
        tasks = "".join(f"""
    - qor.setup.qor_setup:
        path: {driver}
        settings: {settings}
      register: {name}
      ignore_errors: true
""" for name, (settings, _) in cases.items())
        playbook = os.path.join(WORK, "numbers.yml")
        with open(playbook, "w", encoding="utf-8") as f:
            f.write(f"""- hosts: localhost
  connection: local
  gather_facts: false
  tasks:{tasks}
    - ansible.builtin.copy:
        content: "{{{{ {{{', '.join(f"'{name}': {name}" for name in cases)}}} | to_json }}}}"
        dest: {results}
""")
        done = ansible("ansible-playbook", "-i", "localhost,", playbook)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        with open(results, encoding="utf-8") as f:
            registered = json.load(f)
        for name, (_, words) in cases.items():
            with self.subTest(case=name):
                self.assertTrue(registered[name]["failed"], registered[name])
                self.assertFalse(registered[name]["changed"])
                self.assertEqual((registered[name]["error"]["kind"], registered[name]["msg"]), ("bad-value", words))
        self.assertEqual(harness.read_bytes(driver), before)


class FleetExample(unittest.TestCase):
    """The README's example is the playbook the test runs, with an inventory
    that gives it what it reads."""

    def setUp(self):
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            self.readme = f.read()

    def test_the_readme_shows_the_playbook_the_test_runs(self):
        with open(PLAYBOOK, encoding="utf-8") as f:
            self.assertTrue(f.read() in self.readme, "README.md does not show ansible/examples/fleet.yml as it is")

    def test_the_readme_inventory_gives_every_host_its_drivers(self):
        inventory = yaml.safe_load(re.search(r"```yaml\n(# inventory\.yml\n.*?)```", self.readme, re.S).group(1))
        group = inventory["qor_hosts"]
        self.assertIn("qor_fleet_settings", group["vars"])
        for host, variables in group["hosts"].items():
            for driver in variables["qor_drivers"]:
                self.assertTrue(set(driver) <= {"path", "src", "settings"} and "path" in driver, host)


if __name__ == "__main__":
    unittest.main()
