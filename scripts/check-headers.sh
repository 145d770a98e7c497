#!/usr/bin/env bash
# Installs qx from a build folder into a fresh temporary prefix and checks the
# installed headers as an application meets them:
#  - no header that says it is internal to the library is installed;
#  - every header the installed ones include from qx/ is installed too;
#  - every installed header compiles on its own, as the only line of a
#    translation unit, with nothing but the installed tree on the include
#    path and every warning an error.
#
#   scripts/check-headers.sh [build folder]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cxx=${CXX:-c++}
flags=(-std=c++17 -Wall -Wextra -Wpedantic -Werror)

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix/usr" >/dev/null
include=$prefix/usr/include

mapfile -t headers < <(cd "$include" && find qx -name '*.h' | sort)
if [ "${#headers[@]}" -eq 0 ]; then
  echo "no headers were installed under $include/qx" >&2
  exit 1
fi

failed=0
internal=$(cd "$include" && grep -l 'Internal to the library' "${headers[@]}" || true)
if [ -n "$internal" ]; then
  echo "internal headers were installed:" $internal >&2
  failed=1
fi

for header in "${headers[@]}"; do
  # Both spellings, "qx/..." and <qx/...>; an include the install lacks would
  # otherwise be found, or not, by whatever else is on a user's include path.
  while IFS= read -r included; do
    if [ ! -f "$include/$included" ]; then
      echo "$header includes $included, which is not installed" >&2
      failed=1
    fi
  done < <(sed -n -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<](qx\/[^">]+)[">].*/\1/p' \
             "$include/$header")
done

for header in "${headers[@]}"; do
  if ! echo "#include <$header>" |
      "$cxx" "${flags[@]}" -fsyntax-only -I"$include" -x c++ - ; then
    echo "$header does not compile on its own" >&2
    failed=1
  fi
done

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "${#headers[@]} installed headers compile on their own and include only installed headers"
