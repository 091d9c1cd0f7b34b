#!/usr/bin/env python3
"""Runs the Linux converter and the Windows one (under wine) on the same
real files and checks that each case gives the same console bytes, the
same files with the same bytes and the same exit status.

    scripts/same-bytes.py LINUX_BINARY WINDOWS_EXE

The cases: every saved fuzz input that describes plain files (no injected
fault, no FIFO, no odd permissions), and a table of the file-system cases
both systems have: a missing input, directories in the way, the two names
given through the environment in any letter case, one file under both
names, the null device, a name in UTF-8, standard output a pipe that
nobody reads or no standard output at all. Where a diagnostic gives the
system's own words for a failure, those words are each system's own; the
line up to them must be the same. WINEPREFIX names the wine prefix to use.
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent.parent
SEPARATOR = b"\n@@F05quelt.xyz@@\n"
EXAMPLE = (HERE / "examples" / "F05").read_bytes()
# The first bytes of xz, bzip2 and zstd data.
WINDOWS_LACKS = (b"\xfd7zXZ\x00", b"BZh", b"\x28\xb5\x2f\xfd")


class Case:
    def __init__(self, name, files=None, directories=(), environment=None, windows_environment=None,
                 console="pipe"):
        self.name = name
        # standard output: "pipe" (read here), "unread" (a pipe nobody
        # reads), "closed" (no standard output at all)
        self.console = console
        self.files = files or {}                # name: bytes
        self.directories = directories          # names made as directories
        self.environment = environment or {}    # set for both
        # set for the Windows run instead, where a name differs
        self.windows_environment = windows_environment


# What wine writes when it, not the program, failed: its loader's words or
# one of its own error channels ("0024:err:...").
WINE_FAILED = re.compile(rb"^(wine: |[0-9a-f]{4}:err:)", re.MULTILINE)


def saved_fuzz_inputs():
    """The saved inputs whose scene is real files only: byte 0 is 0 (or 1,
    an old output; or 8, F05 named through the variable "f05"), no fault,
    nothing unusual, no limit."""
    cases = []
    for folder in ("corpus", "regressions"):
        for path in sorted((HERE / "fuzz" / folder).iterdir()):
            data = path.read_bytes()
            if len(data) < 4 or data[1:4] != b"\0\0\0" or data[0] not in (0, 1, 8):
                continue
            body = data[4:]
            # The Windows build reads gzip alone and names the other
            # compressed formats as not built in: no common ground there.
            if body.startswith(WINDOWS_LACKS):
                continue
            files = {}
            if SEPARATOR in body:
                body, old = body.split(SEPARATOR, 1)
                files["F05quelt.xyz"] = old
            environment = {}
            if data[0] == 8:
                files["input.dat"] = body
                environment["f05"] = "input.dat"
            else:
                files["F05"] = body
            cases.append(Case(f"{folder}/{path.name}", files, environment=environment))
    return cases


def file_system_cases():
    return [
        Case("no input"),
        Case("input is a directory", directories=["F05"]),
        Case("output is a directory", files={"F05": EXAMPLE}, directories=["F05quelt.xyz"]),
        Case("both names through the environment, letter case ignored",
             files={"in.f05": EXAMPLE}, environment={"F05": "in.f05", "f05QUELT.xyz": "out.xyz"}),
        Case("the exact name wins over one that matches ignoring case",
             files={"exact.f05": EXAMPLE, "other.f05": b"nothing\r\n"},
             environment={"f05": "other.f05", "F05": "exact.f05"}),
        Case("a variable names a missing file", environment={"F05": "absent.f05"}),
        Case("output is the input", files={"F05": EXAMPLE}, environment={"F05quelt.xyz": "F05"}),
        Case("an old, longer output is cut", files={"F05": EXAMPLE, "F05quelt.xyz": b"x" * 5000}),
        Case("output on the null device", files={"F05": EXAMPLE},
             environment={"F05quelt.xyz": "/dev/null"}, windows_environment={"F05quelt.xyz": "NUL"}),
        Case("a file name in UTF-8", files={"\u00e5ngstr\u00f6m.f05": EXAMPLE},
             environment={"F05": "\u00e5ngstr\u00f6m.f05", "F05quelt.xyz": "r\u00e9sultat.xyz"}),
        Case("blanks around a name", files={"in.f05": EXAMPLE}, environment={"F05": "  in.f05  "}),
        Case("a report to a pipe nobody reads", console="unread"),
        Case("a conversion with a pipe nobody reads", files={"F05": EXAMPLE}, console="unread"),
        Case("a report without a standard output", console="closed"),
        Case("a conversion without a standard output", files={"F05": EXAMPLE}, console="closed"),
        Case("an old output without a standard output", files={"F05": EXAMPLE, "F05quelt.xyz": b"old\r\n"},
             console="closed"),
    ]


def set_up(directory, case):
    for name in case.directories:
        (directory / name).mkdir()
    for name, data in case.files.items():
        (directory / name).write_bytes(data)


def contents(directory):
    found = {}
    for path in sorted(directory.rglob("*")):
        relative = path.relative_to(directory).as_posix()
        found[relative] = None if path.is_dir() else path.read_bytes()
    return found


def run(command, directory, environment, console):
    """The exit status and the console bytes. The child starts with every
    signal at its default, SIGPIPE too."""
    env = {key: value for key, value in os.environ.items() if key.upper() not in ("F05", "F05QUELT.XYZ")}
    env.update(environment)
    common = {"cwd": directory, "env": env, "stdin": subprocess.DEVNULL, "timeout": 120}
    if console == "pipe":
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **common)
        return done.returncode, done.stdout, done.stderr
    if console == "closed":
        done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              preexec_fn=lambda: os.close(1), **common)
        return done.returncode, b"", b""
    reader, writer = os.pipe()
    os.close(reader)
    try:
        done = subprocess.run(command, stdout=writer, stderr=subprocess.DEVNULL, **common)
    finally:
        os.close(writer)
    return done.returncode, b"", b""


def same_lines(linux, windows):
    """Equal, or equal up to the system's words in a diagnostic line."""
    if linux == windows:
        return True
    a, b = linux.split(b"\r\n"), windows.split(b"\r\n")
    if len(a) != len(b):
        return False
    for x, y in zip(a, b):
        if x == y:
            continue
        if not (x.startswith(b"*ERR* ") and y.startswith(b"*ERR* ")):
            return False
        if b": " not in x or x.rsplit(b": ", 1)[0] != y.rsplit(b": ", 1)[0]:
            return False
    return True


def main():
    linux_binary, windows_exe = (str(pathlib.Path(name).resolve()) for name in sys.argv[1:3])
    wine = shutil.which("wine64") or "/usr/lib/wine/wine64"
    if not os.path.exists(wine):
        wine = "wine"
    cases = saved_fuzz_inputs() + file_system_cases()
    # One wine server for all the runs, kept for a while after the last
    # (each run would otherwise start its own), and wine's first start in
    # the prefix done before the cases. The services wine starts then
    # outlive the run: they must not hold on to this script's output.
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    subprocess.run(["wineserver", "-p30"], check=False, **quiet)
    subprocess.run([wine, windows_exe, "--version"], check=False, **quiet)
    failures = 0
    with tempfile.TemporaryDirectory(prefix="f05-same-bytes.") as top:
        for number, case in enumerate(cases):
            linux_dir = pathlib.Path(top) / f"{number}-linux"
            windows_dir = pathlib.Path(top) / f"{number}-windows"
            for directory in (linux_dir, windows_dir):
                directory.mkdir()
                set_up(directory, case)
            linux = run([linux_binary], linux_dir, case.environment, case.console)
            windows_environment = dict(case.environment)
            if case.windows_environment is not None:
                windows_environment.update(case.windows_environment)
            windows = run([wine, windows_exe], windows_dir, windows_environment, case.console)
            if linux[0] != windows[0] and WINE_FAILED.search(windows[2]):
                # wine itself failed to start the program (seen once under
                # load): the case is run again, from where it was.
                shutil.rmtree(windows_dir)
                windows_dir.mkdir()
                set_up(windows_dir, case)
                windows = run([wine, windows_exe], windows_dir, windows_environment, case.console)
            problems = []
            if linux[0] != windows[0]:
                problems.append(f"exit status {linux[0]} on Linux, {windows[0]} on Windows")
            if not same_lines(linux[1], windows[1]):
                problems.append(f"console {linux[1]!r} on Linux, {windows[1]!r} on Windows")
            if contents(linux_dir) != contents(windows_dir):
                problems.append("the files differ")
            if problems:
                failures += 1
                print(f"DIFFERENT  {case.name}: " + "; ".join(problems))
                if windows[2]:
                    print(f"           standard error on Windows: {windows[2][:2000]!r}")
            else:
                print(f"same       {case.name} (exit {linux[0]})")
    print(f"{len(cases) - failures} of {len(cases)} cases the same on Linux and on Windows")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
