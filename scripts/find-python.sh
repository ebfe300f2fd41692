#!/usr/bin/env bash
# Prints the path of a working CPython X.Y interpreter (X.Y is the argument): the one on PATH,
# else the newest patch release under pyenv. Fails, printing nothing, when there is none.
set -uo pipefail
version=$1
candidates=()
if command -v "python$version" >/dev/null 2>&1; then
  candidates+=("$(command -v "python$version")")
fi
for path in $(ls -d "${PYENV_ROOT:-$HOME/.pyenv}/versions/$version".*/bin/"python$version" \
                2>/dev/null | sort -rV); do
  candidates+=("$path")
done
for python in "${candidates[@]}"; do
  # A pyenv shim of a version that is not selected exits with an error here.
  found=$("$python" -c 'import sys, venv; print("%d.%d" % sys.version_info[:2])' 2>/dev/null)
  if [ "$found" = "$version" ]; then
    echo "$python"
    exit 0
  fi
done
exit 1
