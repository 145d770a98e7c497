"""Builds the Python module qx from the library's sources and its bindings.

The library's sources (qx/**/*.cpp) are compiled into the extension itself, so
nothing but a C++17 compiler and the header-only pybind11 and nlohmann-json
(Debian: pybind11-dev, nlohmann-json3-dev) is needed. CMake's build
(QX_BUILD_PYTHON) is the one the tests use; this is for pip.
"""

import pathlib
import re
import shutil
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
VERSION = re.search(r"project\(qx VERSION (\d+)\.(\d+)\.(\d+)", (ROOT / "CMakeLists.txt").read_text())


class BuildExt(build_ext):
    """Writes qx/version.h as CMake does, and compiles on two jobs."""

    def finalize_options(self):
        super().finalize_options()
        if not self.parallel:
            self.parallel = 2

    def build_extensions(self):
        include = pathlib.Path(self.build_temp).resolve() / "include"
        (include / "qx").mkdir(parents=True, exist_ok=True)
        text = (ROOT / "qx" / "version.h.in").read_text()
        major, minor, patch = VERSION.groups()
        for key, value in (
            ("PROJECT_VERSION_MAJOR", major),
            ("PROJECT_VERSION_MINOR", minor),
            ("PROJECT_VERSION_PATCH", patch),
            ("PROJECT_VERSION", f"{major}.{minor}.{patch}"),
        ):
            text = text.replace(f"@{key}@", value)
        (include / "qx" / "version.h").write_text(text)
        for ext in self.extensions:
            ext.include_dirs.append(str(include))
        super().build_extensions()
        # The type stub beside the module, so that the wheel carries it too.
        if not self.inplace:
            shutil.copyfile(HERE / "qx.pyi", pathlib.Path(self.build_lib) / "qx.pyi")


sources = [str(HERE / "qx_module.cpp")] + sorted(str(p) for p in (ROOT / "qx").rglob("*.cpp"))

setup(
    name="qx",
    version=".".join(VERSION.groups()),
    description="Codeplug conversion: radio configuration memory to and from its byte image",
    ext_modules=[
        Extension(
            "qx",
            sources=sources,
            include_dirs=[str(ROOT), sysconfig.get_paths()["include"]],
            language="c++",
            extra_compile_args=["-std=c++17", "-fvisibility=hidden"],
        )
    ],
    cmdclass={"build_ext": BuildExt},
    zip_safe=False,
)
