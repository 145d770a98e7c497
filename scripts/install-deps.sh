#!/usr/bin/env bash
# Installs the Debian packages the build and tests need, only when one is missing.
# chromium (headless) renders the layout tree page in the browser test and
# runs the WebAssembly page's tests (web/tests), whose driver npm installs
# from web/package-lock.json (npm comes with nodejs); emscripten builds
# that page (`make web`).
set -euo pipefail

# clang for `make test-clang`, and with libclang-rt-dev (its sanitizer and
# libFuzzer runtimes) for `make fuzz`; pkg-config for `make check-install`;
# python3-jsonschema checks the documents' JSON Schemas against the examples.
packages=(g++ cmake ninja-build make libgtest-dev googletest libbenchmark-dev nlohmann-json3-dev libcli11-dev
          clang libclang-rt-dev pkg-config chromium python3-jsonschema
          pybind11-dev python3-dev python3-pytest python3-hypothesis python3-setuptools python3-venv
          emscripten nodejs)

# The browser tests' driver, exactly as web/package-lock.json pins it: npm
# ci when node_modules is missing or older than the lock file.
web_modules() {
  local web
  web="$(cd "$(dirname "$0")/.." && pwd)/web"
  [ -f "$web/package-lock.json" ] || return 0
  command -v npm >/dev/null 2>&1 || return 0
  if [ ! -f "$web/node_modules/.package-lock.json" ] ||
     [ "$web/package-lock.json" -nt "$web/node_modules/.package-lock.json" ]; then
    (cd "$web" && npm ci --no-audit --no-fund --loglevel=error)
  fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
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
fi
web_modules
