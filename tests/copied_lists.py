#!/usr/bin/env python3
"""Holds the lists written out by hand to what they list: the error kinds
the Ansible module, the README and the manual document to the kinds the
program prints, and the formats the disk image fuzz target's description
names to the seeds in its corpus."""
import ast
import pathlib
import re
import unittest

ROOT = pathlib.Path(__file__).resolve().parent.parent


def program_kinds():
    """The kinds FailureKindName returns, and the kind of a refused value."""
    names = set(re.findall(r'case FailureKind::\w+: return "([^"]+)";',
                           (ROOT / "src/cli/file_result.cpp").read_text()))
    names.update(re.findall(r'BadValueKind = "([^"]+)";', (ROOT / "src/cli/file_result.h").read_text()))
    return names


def module_kinds():
    """The C(...) words of the module's RETURN, under error: kind:."""
    module = ast.parse((ROOT / "ansible/qor/setup/plugins/modules/qor_setup.py").read_text())
    returned = next(node.value.value for node in module.body if isinstance(node, ast.Assign)
                    and any(getattr(target, "id", None) == "RETURN" for target in node.targets))
    kind = re.search(r"^error:\n(?:  .*\n)*?    kind:\n((?:      .*\n)+?)      type:", returned, re.MULTILINE)
    return set(re.findall(r"C\(([^)]+)\)", kind.group(1)))


def readme_kinds():
    """The `words` of the sentence that lists a failure's kinds, but for
    those in its asides."""
    sentence = re.search(r"a failure's `kind` is one of(.*?)whatever", (ROOT / "README.md").read_text(), re.DOTALL)
    return set(re.findall(r"`([a-z-]+)`", re.sub(r"\([^)]*\)", "", sentence.group(1))))


def manual_kinds():
    """The .TP items that follow the manual's "The kinds" up to the next paragraph."""
    manual = (ROOT / "man/qor-setup.1").read_text()
    items = re.search(r"^The kinds,.*?\n(.*?)^\.PP", manual, re.MULTILINE | re.DOTALL)
    return {word.replace("\\-", "-") for word in re.findall(r"^\.TP\n\.B (\S+)$", items.group(1), re.MULTILINE)}


class ErrorKinds(unittest.TestCase):
    def test_every_description_lists_the_kinds_the_program_prints(self):
        kinds = program_kinds()
        self.assertIn("image-refused", kinds)  # the pattern still finds the switch
        for where, documented in (("the Ansible module", module_kinds()), ("README.md", readme_kinds()),
                                  ("the manual", manual_kinds())):
            with self.subTest(where):
                self.assertEqual(documented, kinds)


CORPUS = ROOT / "fuzz/corpus/fuzz_disk_image"
VHD_TYPES = {2: "fixed", 3: "dynamic", 4: "differencing"}


def vhd_type(image):
    """The disk type of a VHD footer at the image's end or, for a dynamic
    disk, its copy at the start; None without one."""
    for footer in (image[-512:], image[:512]):
        if footer[:8] == b"conectix" and len(footer) == 512:
            return VHD_TYPES.get(int.from_bytes(footer[60:64], "big"))
    return None


def seed_format(seed):
    """What a seed's image is, as the description words it, or None for one
    of no format (what fuzzing adds need not be any)."""
    image = seed[1 + (seed[0] & 63):] if seed else b""
    if image.startswith(b"QFI\xfb"):
        return "qcow2"
    if image.startswith(b"KDMV"):
        return "sparse VMDK"
    if image.startswith(b"# Disk DescriptorFile"):
        return "VMDK descriptors"
    if image[64:68] == bytes.fromhex("7f10dabe"):
        return "VDI"
    if vhd_type(image):
        return vhd_type(image)
    if image[510:512] == b"\x55\xaa":
        return "raw"
    return None


def described_formats():
    """The words of the fuzz target's "(the corpus holds ...)"."""
    source = (ROOT / "fuzz/fuzz_disk_image.cpp").read_text()
    text = " ".join(line.lstrip("/ ") for line in source.splitlines() if line.startswith("//"))
    return re.search(r"\(the corpus holds ([^)]*)\)", text).group(1)


class FuzzCorpus(unittest.TestCase):
    FORMATS = ("raw", "VDI", "qcow2", "sparse VMDK", "fixed", "dynamic", "differencing", "VMDK descriptors")

    def test_the_description_names_each_format_the_corpus_holds(self):
        held = {seed_format(path.read_bytes()) for path in CORPUS.iterdir()} - {None}
        self.assertLessEqual(held, set(self.FORMATS))
        description = described_formats()
        for name in self.FORMATS:
            with self.subTest(name):
                self.assertEqual(re.search(rf"\b{name}\b", description) is not None, name in held,
                                 f"{name!r} in the corpus and in {description!r}")


if __name__ == "__main__":
    unittest.main()
