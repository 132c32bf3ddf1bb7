"""A fleet's drift check in one run beside a shell loop of one run a file:

  one run        qor-setup -q --check --files-from LIST --set com-port=2
  1000 runs      while read f; do qor-setup -q --check --file "$f" --set com-port=2; done < LIST

over 1000 sample driver files, each one that would change (exit status 3);
the best of three tries of each, in wall-clock seconds, and what one file
costs. The one run spares a process start, the dynamic loader and the
locale set-up for each file; both take every step of the check (the load,
the open for writing, the locks, the re-check of the block).

  fleet_bench.py SETUP_BIN MAKE_SAMPLE_BIN [FILES]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

TRIES = 3


def best_seconds(argv, expected_code):
    """The fastest of a few runs of `argv`, which must end with `expected_code`."""
    best = None
    for _ in range(TRIES):
        start = time.perf_counter()
        done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
        if done.returncode != expected_code:
            sys.exit(f"fleet_bench.py: {argv[0]} ended with {done.returncode}: {done.stderr.decode()}")
        best = seconds if best is None else min(best, seconds)
    return best


def make_fleet(folder, make_sample, count):
    """`count` driver files, one a folder, and the list that names them."""
    sample = os.path.join(folder, "sample.exe")
    subprocess.run([make_sample, sample], check=True, stdin=subprocess.DEVNULL)
    paths = []
    for n in range(count):
        path = os.path.join(folder, f"node{n:04}", "QOR.EXE")
        os.makedirs(os.path.dirname(path))
        shutil.copyfile(sample, path)
        paths.append(path)
    listing = os.path.join(folder, "fleet.list")
    with open(listing, "w") as f:
        f.write("".join(p + "\n" for p in paths))
    return listing


def main(setup, make_sample, count):
    with tempfile.TemporaryDirectory(prefix="setup-fleet-") as folder:
        listing = make_fleet(folder, make_sample, count)
        change = ["--set", "com-port=2"]
        one_run = best_seconds([setup, "-q", "--check", "--files-from", listing, *change], 3)
        loop = 'while read -r f; do "$0" -q --check --file "$f" "$@"; [ $? -eq 3 ] || exit 1; done < "$LIST"; exit 3'
        runs = best_seconds(["env", f"LIST={listing}", "sh", "-c", loop, setup, *change], 3)
        print(f"{count} driver files, --check     {'seconds':>10}{'ms a file':>12}")
        print(f"{'one run (--files-from)':<30}{one_run:>10.3f}{one_run * 1000 / count:>12.3f}")
        print(f"{f'{count} runs (a shell loop)':<30}{runs:>10.3f}{runs * 1000 / count:>12.3f}")
        print(f"{'one run / the loop':<30}{one_run / runs:>10.3f}")


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]) if len(sys.argv) == 4 else 1000)
