#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks: system packages (as root, through apt-get) and a
# virtual environment with the Python tools of the tests. `setup.sh demo` adds what only the
# demo needs. Once everything is there it changes nothing and goes to no network.
#   VENV: the virtual environment (default .venv)
#   BASE_PYTHON: the interpreter it is made with, when it does not exist yet (default python3)
set -euo pipefail
cd "$(dirname "$0")/.."

# Fashion-MNIST serves the demo and a test of the layout on real data.
packages=(g++ cmake ninja-build python3-venv python3-dev libeigen3-dev
          libgtest-dev zlib1g-dev dataset-fashion-mnist)
requirements=(requirements-dev.txt)
if [ "${1:-}" = demo ]; then
  requirements+=(requirements-demo.txt)
fi

missing=()
# npm may come with a nodejs package that conflicts with Debian's own npm package.
command -v npm >/dev/null 2>&1 || missing+=(npm)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "missing system packages (install them as root): ${missing[*]}" >&2
    exit 1
  fi
fi

venv=${VENV:-.venv}
if [ ! -x "$venv/bin/python" ]; then
  "${BASE_PYTHON:-python3}" -m venv "$venv"
  "$venv/bin/python" -m pip install -q --upgrade pip
fi
# A copy of each requirements file, kept in the environment once installed, tells whether it
# changed since.
for file in "${requirements[@]}"; do
  installed="$venv/installed-$file"
  if ! cmp -s "$file" "$installed"; then
    "$venv/bin/python" -m pip install -q -r "$file"
    cp "$file" "$installed"
  fi
done
