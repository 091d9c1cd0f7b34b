#!/usr/bin/env bash
# The Python module as a user installs it: `pip install --no-build-isolation .`
# into a fresh virtual environment made from Debian's Python with its
# system packages (setuptools, wheel, numpy, ASE, pytest), without a
# package index; then its tests, held against the converter of the gcc
# build (F05TOXYZ names another).
set -euo pipefail
cd "$(dirname "$0")/.."
# Debian's interpreter, not one a pyenv or conda shim puts first on PATH.
python=/usr/bin/python3
converter=${F05TOXYZ:-$PWD/build/gcc/app/f05toxyz}
if [[ ! -x $converter ]]; then
  echo "python-test.sh: no converter at $converter (build the gcc preset first)" >&2
  exit 2
fi
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install --no-build-isolation --no-index --root-user-action=ignore --quiet .
status=0
F05TOXYZ=$converter "$work/venv/bin/python" -m pytest -p no:cacheprovider -q python/tests || status=$?
# pytest's 5 is "no tests collected": here a failure like any other.
if ((status == 5)); then
  echo "python-test.sh: pytest collected no tests" >&2
  exit 1
fi
exit "$status"
