"""The module's documentation as ansible-doc shows it to a user, and as the
same tool reads it: every option the module takes, each with its type."""

import json
import subprocess
import unittest

from ansible_collections.qor.setup.plugins.modules import qor_setup

MODULE = "qor.setup.qor_setup"


def ansible_doc(*options):
    done = subprocess.run(["ansible-doc", *options, MODULE], capture_output=True, text=True, check=False)
    assert done.returncode == 0 and not done.stderr, done.stderr
    return done.stdout


class Documentation(unittest.TestCase):

    def test_ansible_doc_renders_every_part(self):
        text = ansible_doc()
        for heading in ("OPTIONS", "ATTRIBUTES:", "EXAMPLES:", "RETURN VALUES:", "= path", "- settings", "- src",
                        "- binary", "- changes", "- error"):
            self.assertIn(heading, text)

    def test_the_documented_options_are_the_ones_the_module_takes(self):
        doc = json.loads(ansible_doc("--json"))[MODULE]
        options = {name: {key: option[key] for key in ("type", "required") if option.get(key)}
                   for name, option in doc["doc"]["options"].items()}
        self.assertEqual(options, qor_setup.ARGUMENT_SPEC)
        self.assertEqual({name: attribute["support"] for name, attribute in doc["doc"]["attributes"].items()},
                         {"check_mode": "full", "diff_mode": "full"})
        self.assertTrue(doc["examples"].strip())
        self.assertEqual(set(doc["return"]), {"changes", "file", "image", "dos_path", "error"})


if __name__ == "__main__":
    unittest.main()
