"""Starts the Windows build under wine many times on a loaded machine and
counts the starts that end with a non-zero status and no output at all.

Debian's wine has no preloader, so with address randomisation on, the
kernel now and then puts wine's heap over the one page wine must map at a
fixed address, and wine exits with status 1 before the program runs. The
test stage runs wine with randomisation off; this shows the difference.

  wine_starts.py [--starts N] [--parallel N] [--load N] [--randomised] QOR-SETUP.EXE

--randomised starts wine as a plain shell would (the cause left in place);
without it, every start runs under `setarch -R`, as the test stage does.
"""

import argparse
import concurrent.futures
import os
import platform
import shutil
import subprocess
import sys
import tempfile
import time


def no_randomisation():
    return ["setarch", platform.machine(), "-R"]


def start_wine(prefix_command, exe, env):
    """One start; its output goes to files, not pipes, so that a process wine
    leaves behind cannot hold the count up."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        status = subprocess.run([*prefix_command, "wine", exe, "--version"], stdout=out, stderr=err, env=env,
                                stdin=subprocess.DEVNULL).returncode
        out.seek(0)
        err.seek(0)
        return status, out.read(), err.read()


def busy_loaders(count):
    """Processes that keep `count` cores busy until they are ended."""
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(count)]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("exe")
    parser.add_argument("--starts", type=int, default=20000)
    parser.add_argument("--parallel", type=int, default=16)
    parser.add_argument("--load", type=int, default=os.cpu_count() or 2, help="busy processes beside the starts")
    parser.add_argument("--randomised", action="store_true", help="leave address randomisation on")
    args = parser.parse_args()
    if not shutil.which("wine"):
        sys.exit("wine_starts.py: wine is not installed (tools/build-windows installs it)")
    exe = os.path.abspath(args.exe)
    prefix_command = [] if args.randomised else no_randomisation()
    with tempfile.TemporaryDirectory(prefix="wine-starts-", dir=os.path.dirname(exe)) as prefix:
        env = {**os.environ, "WINEPREFIX": prefix, "WINEARCH": "win64", "WINEDEBUG": "-all"}
        # The server and the prefix are set up once, outside the count, with
        # randomisation off so that the set-up itself cannot meet the fault.
        quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        subprocess.run([*no_randomisation(), "wineserver", "-p"], env=env, check=True, start_new_session=True, **quiet)
        subprocess.run([*no_randomisation(), "wine", "wineboot", "-i"], env=env, check=True, start_new_session=True,
                       **quiet)
        loaders = busy_loaders(args.load)
        silent = other = 0
        began = time.monotonic()
        try:
            with concurrent.futures.ThreadPoolExecutor(args.parallel) as pool:
                runs = [pool.submit(start_wine, prefix_command, exe, env) for _ in range(args.starts)]
                for run in concurrent.futures.as_completed(runs):
                    status, out, err = run.result()
                    if status != 0 and not out and not err:
                        silent += 1
                    elif status != 0:
                        other += 1
        finally:
            for loader in loaders:
                loader.kill()
            subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
            subprocess.run(["wineserver", "-w"], env=env, capture_output=True)
    mode = "randomised (no fix)" if args.randomised else "setarch -R"
    print(f"{'address layout':<22}{'starts':>8}{'silent exits':>14}{'other failures':>16}{'seconds':>9}")
    print(f"{mode:<22}{args.starts:>8}{silent:>14}{other:>16}{time.monotonic() - began:>9.0f}")


if __name__ == "__main__":
    main()
