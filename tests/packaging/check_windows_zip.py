"""Makes the Windows zip from a finished cross build and checks what a Windows
user unpacks: one folder named for the program, version and system, holding
the program, the README for Windows, the manual, the licence and NEWS as
CRLF text; examples that work in cmd, with the PowerShell form beside them
where it differs; a manual Notepad finds every word in; and the program's
version resource and manifest.

Usage: check_windows_zip.py CPackConfig.cmake PROGRAM-NAME VERSION"""
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

CONFIG, NAME, VERSION = sys.argv[1:4]


def utf16(text):
    return text.encode("utf-16-le")


class WindowsZip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        subprocess.run(["cpack", "--config", CONFIG, "-B", cls.work.name], check=True, capture_output=True)
        cls.folder = f"{NAME}-{VERSION}-windows-x64/"
        cls.zip = zipfile.ZipFile(os.path.join(cls.work.name, cls.folder.rstrip("/") + ".zip"))

    @classmethod
    def tearDownClass(cls):
        cls.zip.close()
        cls.work.cleanup()

    def read(self, name):
        return self.zip.read(self.folder + name)

    def test_unpacks_into_one_folder_with_the_program_and_its_texts(self):
        names = [n for n in self.zip.namelist() if not n.endswith("/")]
        self.assertTrue(all(n.startswith(self.folder) for n in names), names)
        files = {n[len(self.folder):] for n in names}
        wanted = {f"{NAME}.exe", "README.txt", f"{NAME}.txt", "LICENSE.txt", "NEWS.txt"}
        self.assertEqual(files - {f for f in files if f.endswith(".svg")}, wanted)
        for text in wanted - {f"{NAME}.exe"}:
            data = self.read(text)
            self.assertEqual(data.count(b"\n"), data.count(b"\r\n"), f"{text} has bare line feeds")

    def test_the_readme_and_manual_are_written_for_windows(self):
        readme = self.read("README.txt").decode()
        for shown in (f"{NAME}.txt", "PowerShell", "cmd", "--show", "--set", "--apply", "main-menu.svg",
                      "options-field-editor.svg", "colour-editor.svg", "save-prompt.svg", "command-line.svg"):
            self.assertIn(shown, readme)
        self.assertNotIn("cmake", readme)
        manual = self.read(f"{NAME}.txt").decode()
        self.assertIn("--apply", manual)
        for terminal_only in ("Ctrl-Z", "TERM", "terminfo", "SIGTERM", "signal", "$("):
            self.assertNotIn(terminal_only, manual)

    def example_lines(self, text):
        """The command lines a reader would type: indented, naming the program
        or labelled as the cmd or the PowerShell form."""
        program = re.compile(rf"(^|[\s('\"&\\]){re.escape(NAME)}(\.exe)?( |\"|'|$)")
        return [line.strip() for line in text.splitlines() if line.startswith("  ") and
                (line.strip().startswith(("cmd:", "PowerShell:")) or program.search(line.strip()))]

    def test_every_example_works_in_cmd_with_the_powershell_form_beside_it(self):
        for name in ("README.txt", f"{NAME}.txt"):
            lines = self.example_lines(self.read(name).decode())
            self.assertGreater(len(lines), 5, name)
            for before, line in zip([""] + lines, lines):
                with self.subTest(file=name, line=line):
                    if line.startswith("PowerShell:"):
                        self.assertTrue(before.startswith("cmd:"), "a PowerShell form stands beside a cmd form")
                        continue
                    # cmd takes no single quotes around an argument: only its
                    # own for /f ('command') form holds any.
                    self.assertNotIn("'", re.sub(r"for /f %p in \('[^']*'\)", "", line))
                    self.assertNotRegex(line, r"\$\(|\$[A-Za-z]|~/")

    def test_the_readme_covers_disk_images_and_exit_status_3(self):
        readme = self.read("README.txt").decode()
        self.assertRegex(readme, rf'{NAME} --file "[^"]+::C:\\[^"]+\\QOR.EXE"')
        self.assertIn("--list", readme)
        self.assertRegex(readme, r"\n *3 +with --check, the file would be changed")
        self.assertIn("$LASTEXITCODE -eq 3", readme)

    def test_the_manual_text_is_ragged_right_with_no_word_split(self):
        manual = self.read(f"{NAME}.txt").decode()
        for line in manual.splitlines():
            with self.subTest(line=line):
                self.assertNotRegex(line, r"[A-Za-z0-9]-$", "a word split at the line end")
                self.assertNotRegex(line, r"[a-z,;]  +[a-z]", "blanks stretched to fill the line")

    def test_the_manuals_see_also_names_the_files_beside_it(self):
        manual = self.read(f"{NAME}.txt").decode()
        see_also = manual[manual.index("\r\nSEE ALSO\r\n"):]
        files = {n[len(self.folder):] for n in self.zip.namelist() if not n.endswith("/")}
        for other in files - {f"{NAME}.txt"}:
            self.assertIn(other, see_also)
        self.assertNotIn("docs", see_also)

    def test_the_program_carries_its_version_and_an_as_invoker_manifest(self):
        program = self.read(f"{NAME}.exe")
        description = "Changes the defaults kept inside the QOr driver file QOR.EXE"
        for key, value in (("ProductName", NAME), ("ProductVersion", VERSION), ("FileVersion", VERSION),
                           ("OriginalFilename", f"{NAME}.exe"), ("FileDescription", description)):
            # A version string: its key, padding to four bytes, its value, a null.
            pattern = re.escape(utf16(key)) + b"(?:\x00\x00)+" + re.escape(utf16(value + "\0"))
            self.assertRegex(program, pattern, key)
        manifest = re.search(rb"<assembly .*?</assembly>", program, re.S)
        self.assertIsNotNone(manifest)
        self.assertIn(f'name="{NAME}" version="{VERSION}.0"'.encode(), manifest.group())
        self.assertIn(b'requestedExecutionLevel level="asInvoker"', manifest.group())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
