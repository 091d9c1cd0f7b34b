"""Reading many runs into ASE, three ways: the converter then ase.io.read of
its XYZ output, a plain Python reader of the F05 text, and the module
f05toxyz.to_ase. Each round times every route once on the same runs, the
routes in turn; the medians of the rounds and the ratios are printed.

    python3 bench/python_read_runs.py [--runs 200] [--atoms 24] [--blocks 12]
        [--rounds 5] [--index -1] [--converter build/gcc/app/f05toxyz]

Needs the module installed (scripts/python-test.sh's way, or PYTHONPATH
at a build's python/ directory) and ASE.
"""

import argparse
import os
import pathlib
import random
import statistics
import subprocess
import sys
import tempfile
import time

import ase
import ase.io

import f05toxyz

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[1]


def run_text(rng, atoms, blocks):
    """An optimisation's F05: the header, the atomic numbers, then one
    coordinate block per step, each a little nearer the end."""
    numbers = [rng.choice([1, 6, 7, 8, 16]) for _ in range(atoms)]
    records = [" OPTIMISATION", " RHF/6-31G*", " NATOMS = {}".format(atoms), " " + "-" * 40]
    for first in range(0, atoms, 8):
        records.append("".join("{:>8d}  ".format(n) for n in numbers[first:first + 8]).rstrip())
    start = [[rng.uniform(-8, 8) for _ in range(3)] for _ in range(atoms)]
    for step in range(blocks):
        records.append(" CARTESIAN COORDINATES (BOHR), STEP {}".format(step + 1))
        for tag, xyz in enumerate(start, start=1):
            fields = []
            for value in xyz:
                value *= 1 - 0.01 / (step + 1)
                mantissa, exponent = "{:.9e}".format(abs(value)).split("e")
                digits = mantissa.replace(".", "")
                fields.append("{}0.{}D{:+03d}".format("-" if value < 0 else "", digits,
                                                       int(exponent) + 1).rjust(20))
            records.append("".join(fields) + "{:5d}".format(tag))
        records.append("    0.0000000000D+00" * 3 + "    0")
    return "".join(r + "\r\n" for r in records)


BOHR = 0.529177188873291015625  # 0.5291772 in single precision


def plain_reader(path, index=-1):
    """The direct reader a user writes: the blocks after the records whose
    columns 17, 37, 57 hold D and 65 holds 1, the atomic numbers from
    record 5 on."""
    with open(path) as f:
        lines = f.read().splitlines()
    blocks, at = [], 0
    while at < len(lines):
        line = lines[at].ljust(65)
        if line[16] == line[36] == line[56] == "D" and line[64] == "1":
            block = []
            while at < len(lines) and int(lines[at][60:65] or 0) != 0:
                row = lines[at]
                block.append([float(row[k:k + 20].replace("D", "E")) * BOHR for k in (0, 20, 40)])
                at += 1
            blocks.append(block)
        at += 1
    block = blocks[index]
    numbers = []
    for line in lines[4:]:
        numbers += [int(line[k:k + 8]) for k in range(0, len(line), 10)]
        if len(numbers) >= len(block):
            break
    return ase.Atoms(numbers=numbers[:len(block)], positions=block)


def program_then_ase(converter, path, index):
    option = {0: [], -1: ["--last"]}.get(index, ["--all"])
    out = path + ".xyz"
    subprocess.run([converter, "--xyz", *option, path, out], check=True)
    return ase.io.read(out, index=index if option == ["--all"] else 0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--atoms", type=int, default=24)
    parser.add_argument("--blocks", type=int, default=12)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--index", type=int, default=-1)
    parser.add_argument("--converter", default=str(SOURCE_DIR / "build" / "gcc" / "app" / "f05toxyz"))
    args = parser.parse_args()

    rng = random.Random(28)
    with tempfile.TemporaryDirectory() as work:
        paths = []
        for run in range(args.runs):
            directory = os.path.join(work, "run{:03d}".format(run))
            os.mkdir(directory)
            path = os.path.join(directory, "F05")
            with open(path, "w", newline="") as f:
                f.write(run_text(rng, args.atoms, args.blocks))
            paths.append(path)

        routes = {
            "program then ase.io.read": lambda p: program_then_ase(args.converter, p, args.index),
            "plain Python reader": lambda p: plain_reader(p, args.index),
            "f05toxyz.to_ase": lambda p: f05toxyz.to_ase(p, args.index),
        }
        # The same atoms each way (the plain reader's positions are not
        # rounded to the written digits, so only to within 5e-7).
        for p in paths[:3]:
            a, b, c = (route(p) for route in routes.values())
            assert (a.numbers == c.numbers).all() and (a.positions == c.positions).all()
            assert (b.numbers == c.numbers).all() and abs(b.positions - c.positions).max() <= 5e-7
        times = {name: [] for name in routes}
        for _ in range(args.rounds):
            for name, route in routes.items():
                start = time.perf_counter()
                for p in paths:
                    route(p)
                times[name].append(time.perf_counter() - start)

    print("{} runs of {} atoms and {} blocks, index {}, {} rounds (median, min-max), Python {}".format(
        args.runs, args.atoms, args.blocks, args.index, args.rounds, sys.version.split()[0]))
    module = statistics.median(times["f05toxyz.to_ase"])
    for name, values in times.items():
        median = statistics.median(values)
        print("  {:26s} {:8.0f} ms  ({:.0f}-{:.0f})  {:6.1f}x the module".format(
            name, median * 1e3, min(values) * 1e3, max(values) * 1e3, median / module))


if __name__ == "__main__":
    main()
