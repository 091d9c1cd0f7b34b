"""What the module's tests share: the converter program they hold the module
against, structure files made to order, and the program's own run."""

import os
import pathlib
import random
import subprocess

import pytest

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]


def converter_path():
    """The converter the module is checked against: F05TOXYZ, else the
    gcc build of this source tree."""
    named = os.environ.get("F05TOXYZ")
    path = pathlib.Path(named) if named else SOURCE_DIR / "build" / "gcc" / "app" / "f05toxyz"
    if not path.is_file():
        pytest.fail("no converter at {} (set F05TOXYZ)".format(path))
    return str(path)


@pytest.fixture(scope="session")
def converter():
    return converter_path()


class Program:
    """The program's run on a file, as a shell would start it."""

    def __init__(self, status, output, errors):
        self.status = status
        self.output = output
        self.errors = errors

    def lines(self):
        """Standard output's lines without their CR LF."""
        return [line.rstrip("\r") for line in self.output.decode().split("\n")[:-1]]


def run_program(converter, *arguments, cwd=None):
    done = subprocess.run([converter, *arguments], cwd=cwd, capture_output=True, timeout=60)
    return Program(done.returncode, done.stdout, done.stderr)


def xyz_frames(text):
    """The frames of the program's XYZ output: (comment, [(symbol, x, y, z
    as text)]) each."""
    lines = text.decode().split("\n")
    frames = []
    at = 0
    while at < len(lines) and lines[at]:
        count = int(lines[at])
        comment = lines[at + 1]
        atoms = [tuple(line.split()) for line in lines[at + 2:at + 2 + count]]
        frames.append((comment, atoms))
        at += 2 + count
    return frames


def real_field(mantissa_digits, exponent, negative):
    """A D20.10 field: 0.dddddddddd D+ee, right-aligned in 20 columns."""
    text = "{}0.{}D{:+03d}".format("-" if negative else "", mantissa_digits, exponent)
    return text.rjust(20)


def random_field(rng, exponents):
    if rng.random() < 0.05:
        return real_field("0000000000", 0, rng.random() < 0.5)  # zero, either sign
    digits = str(rng.randint(1, 9)) + "".join(str(rng.randint(0, 9)) for _ in range(9))
    return real_field(digits, rng.choice(exponents), rng.random() < 0.5)


def structure(numbers, blocks, title="GENERATED STRUCTURE", tags=None):
    """An F05: the title and three more header records, the atomic numbers
    eight to a record, a line of text, then each block of coordinate
    records (fields as given) and its terminator; CR LF line ends."""
    records = [title, " RHF", " NATOMS = {:4d}".format(len(numbers)), " " + "-" * 40]
    for first in range(0, max(len(numbers), 1), 8):
        records.append("".join("{:>8d}  ".format(n) for n in numbers[first:first + 8]).rstrip())
    records.append(" TOTAL ENERGY = -1.0")
    for block in blocks:
        records.append(" CARTESIAN COORDINATES (BOHR)")
        for atom, (x, y, z) in enumerate(block, start=1):
            tag = atom if tags is None else tags[atom - 1]
            records.append(x + y + z + "{:5d}".format(tag))
        records.append(real_field("0000000000", 0, False) * 3 + "{:5d}".format(0))
    records.append(" END OF GEOMETRY")
    return "".join(record + "\r\n" for record in records)


def random_structure(seed, atoms, frames, exponents=(-3, -2, -1, 0, 1, 2, 3)):
    rng = random.Random(seed)
    numbers = [rng.choice([1, 6, 7, 8, 9, 15, 16, 17, 26, 35, 53, 79, 110, 0, 111]) for _ in range(atoms)]
    blocks = [[tuple(random_field(rng, exponents) for _ in range(3)) for _ in range(atoms)]
              for _ in range(frames)]
    return structure(numbers, blocks, title="RUN {} OF {} ATOMS".format(seed, atoms))


@pytest.fixture
def write(tmp_path):
    """Writes text (or bytes) into a file of the test's directory; its path."""
    def write_file(name, content):
        path = tmp_path / name
        path.write_bytes(content if isinstance(content, bytes) else content.encode())
        return str(path)
    return write_file
