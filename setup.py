"""The extension f05toxyz._f05toxyz, built by the project's own CMake (the
target f05toxyz_python, F05_BUILD_PYTHON on, no tests or benchmarks) for
the interpreter that runs the build; the rest is in pyproject.toml."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE_DIR = pathlib.Path(__file__).resolve().parent


def project_version():
    text = (SOURCE_DIR / "CMakeLists.txt").read_text()
    return re.search(r"project\(f05toxyz VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = pathlib.Path(self.build_temp).resolve() / "cmake"
        build_dir.mkdir(parents=True, exist_ok=True)
        configure = [
            "cmake", "-S", str(SOURCE_DIR), "-B", str(build_dir), "-G", "Ninja",
            "-DCMAKE_BUILD_TYPE=Release", "-DF05_BUILD_PYTHON=ON",
            "-DF05_BUILD_TESTS=OFF", "-DF05_BUILD_BENCHMARKS=OFF",
            "-DPython_EXECUTABLE=" + sys.executable,
        ]
        subprocess.run(configure, check=True)
        build = ["cmake", "--build", str(build_dir), "--target", "f05toxyz_python"]
        if self.parallel:
            build += ["--parallel", str(self.parallel)]
        subprocess.run(build, check=True)
        built = next((build_dir / "python" / "f05toxyz").glob("_f05toxyz*"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=project_version(),
    ext_modules=[Extension("f05toxyz._f05toxyz", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
