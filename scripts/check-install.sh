#!/usr/bin/env bash
# Installs qx from a build folder into a fresh temporary prefix and checks the
# install as a user of the library meets it: the installed headers pass
# scripts/check-headers.sh (no internal header, nothing missing, each compiles
# on its own), and examples/consumer and the application example examples/app
# build and run against it through find_package(qx CONFIG) and through
# pkg-config (the application on the bundled example, from the repository's
# root); and that the installed qx command runs, with its manual page and bash
# completion.
#
#   scripts/check-install.sh [build folder]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cxx=${CXX:-c++}
flags=(-std=c++17 -Wall -Wextra -Wpedantic -Werror)

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix/usr" >/dev/null
install=$prefix/usr

echo "== installed headers"
bash scripts/check-headers.sh "$build"

echo "== examples/consumer with find_package"
cmake -S examples/consumer -B "$prefix/consumer-cmake" -DCMAKE_PREFIX_PATH="$install" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="${flags[*]:1}" >/dev/null
cmake --build "$prefix/consumer-cmake" >/dev/null
"$prefix/consumer-cmake/qx_consumer"

echo "== examples/consumer with pkg-config"
pc=$(find "$install" -name qx.pc)
cflags_libs=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs qx)
# shellcheck disable=SC2086  # the flags are words
"$cxx" "${flags[@]}" examples/consumer/main.cpp $cflags_libs -o "$prefix/qx_consumer_pc"
"$prefix/qx_consumer_pc"

echo "== examples/app with find_package"
cmake -S examples/app -B "$prefix/app-cmake" -DCMAKE_PREFIX_PATH="$install" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="${flags[*]:1}" >/dev/null
cmake --build "$prefix/app-cmake" >/dev/null
"$prefix/app-cmake/qx_app" examples/handheld-layout.json examples/handheld.bin

echo "== examples/app with pkg-config"
# shellcheck disable=SC2086  # the flags are words
"$cxx" "${flags[@]}" examples/app/main.cpp $cflags_libs -o "$prefix/qx_app_pc"
"$prefix/qx_app_pc"

# The tool, when the build has it: the installed command runs, its manual
# page is there (and formats cleanly when groff is installed), and its bash
# completion completes a command.
if [ -x "$install/bin/qx" ]; then
  echo "== the qx command"
  "$install/bin/qx" --version
  page=$install/share/man/man1/qx.1
  test -s "$page"
  if command -v groff >/dev/null 2>&1; then
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    if [ -n "$warnings" ]; then
      echo "$page: groff warns:"
      echo "$warnings"
      exit 1
    fi
  fi
  completion=$install/share/bash-completion/completions/qx
  test -s "$completion"
  completed=$(bash -c 'source "$1"; COMP_WORDS=(qx pa); COMP_CWORD=1; _qx; echo "${COMPREPLY[*]}"' \
    _ "$completion")
  if [ "$completed" != pack ]; then
    echo "$completion: 'qx pa' completes to '$completed', not 'pack'"
    exit 1
  fi
  echo "qx $("$install/bin/qx" --version | cut -d' ' -f2) with its manual page and completion"
fi

# The Python module, when the build has it: the installed module and its type
# stub, imported from the install with Debian's interpreter.
module=$(find "$install" -name 'qx.cpython-*.so' -o -name 'qx.abi3.so' | head -n 1)
if [ -n "$module" ]; then
  echo "== the Python module"
  test -f "$(dirname "$module")/qx.pyi"
  PYTHONPATH=$(dirname "$module") /usr/bin/python3 -c '
import qx
layout = qx.Layout.load("examples/handheld-layout.json")
image = open("examples/handheld.bin", "rb").read()
assert qx.unpack(layout, image).pack() == image
print("qx from", qx.__file__, "packs the example back")'
fi

# pip's build of the module (python/setup.py), offline with Debian's
# setuptools, into a venv that sees the system's packages; from a copy of the
# sources, so that the build leaves nothing in the repository. QX_CHECK_PIP=0
# leaves it out (it compiles the library once more).
if [ "${QX_CHECK_PIP:-1}" != 0 ] && [ -n "$module" ]; then
  echo "== the Python module through pip"
  mkdir -p "$prefix/src"
  cp -r CMakeLists.txt qx python "$prefix/src/"
  rm -rf "$prefix/src/python/build" "$prefix/src/python"/*.egg-info
  /usr/bin/python3 -m venv --system-site-packages "$prefix/venv"
  "$prefix/venv/bin/python" -m pip install -q --no-build-isolation --no-index "$prefix/src/python"
  (cd "$prefix" && "$prefix/venv/bin/python" -c '
import os, qx
assert qx.__file__.startswith(os.getcwd()), qx.__file__
assert os.path.exists(os.path.join(os.path.dirname(qx.__file__), "qx.pyi"))
print("qx from", qx.__file__, "with its type stub")')
fi
