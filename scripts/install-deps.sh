#!/usr/bin/env bash
# Installs the Debian packages the build and tests need, only when one is missing.
# chromium (headless) renders the layout tree page in the browser test.
set -euo pipefail

# clang for `make test-clang`, and with libclang-rt-dev (its sanitizer and
# libFuzzer runtimes) for `make fuzz`; pkg-config for `make check-install`;
# python3-jsonschema checks the documents' JSON Schemas against the examples.
packages=(g++ cmake ninja-build make libgtest-dev googletest libbenchmark-dev nlohmann-json3-dev libcli11-dev
          clang libclang-rt-dev pkg-config chromium python3-jsonschema
          pybind11-dev python3-dev python3-pytest python3-hypothesis python3-setuptools python3-venv)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null 2>&1; then
  SUDO="sudo"
else
  echo "install-deps: need root or sudo to install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
