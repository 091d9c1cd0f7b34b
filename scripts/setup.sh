#!/usr/bin/env bash
# Installs from Debian's packages, when missing, what building and testing need.
#
#   setup.sh --build-only       what building and running the converter needs
#   setup.sh [PACKAGE...]       that, everything the tests need, and the named packages
set -euo pipefail

# The compiler, CMake and Ninja; gzip and dpkg, which the build and the
# package use, come with every Debian system.
build=(cmake ninja-build g++)
# The second compiler and its sanitizer runtimes, the test and benchmark
# libraries, the instruction counter, the manual page tools, lintian for
# the package, clang-format and clang-tidy for the source checks
# (scripts/lint.sh), and the engines the batch recipes run on: a Slurm
# controller and node with munge, an sshd and GNU parallel; Open Babel,
# ASE, RDKit, MDAnalysis and PyMOL, which read the XYZ output back in the
# tests; AFL++, the second fuzzing engine (scripts/afl.sh); pybind11 and
# Python's headers for the Python module, and what installing it with pip
# into a virtual environment and testing it take (scripts/python-test.sh).
test=(clang libclang-rt-14-dev clang-format clang-tidy libgtest-dev libgmock-dev libbenchmark-dev valgrind util-linux
      groff-base man-db lintian slurmctld slurmd slurm-client munge openssh-server openssh-client
      parallel openbabel python3-ase python3-rdkit python3-mdanalysis pymol afl++
      pybind11-dev python3-dev python3-numpy python3-setuptools python3-wheel python3-venv
      python3-pip python3-pytest)

if [[ ${1-} == --build-only ]]; then
  shift
  packages=("${build[@]}" "$@")
else
  packages=("${build[@]}" "${test[@]}" "$@")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  # Another install running (an unattended upgrade, a second setup) holds
  # the package manager's locks: wait for it, up to ten minutes, rather
  # than fail at once.
  wait_for_lock=(-o DPkg::Lock::Timeout=600)
  "${sudo[@]}" apt-get "${wait_for_lock[@]}" update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${wait_for_lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
fi
