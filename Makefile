# `make demo`: set up, build and run the demo on Fashion-MNIST.
# `make test`: set up, build and run every test (C++ and Python).
# `make test-sanitize`: the Python tests against an ASan + UBSan build of the module, in its own venv.
VENV ?= .venv
PYTHON := $(VENV)/bin/python
BUILD ?= build/cmake
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: setup build install test test-cpp test-python test-sanitize demo clean

setup:
	VENV=$(VENV) ./scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -G Ninja -DPython3_EXECUTABLE=$(abspath $(PYTHON)) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

install: setup
	$(PYTHON) -m pip install -q --no-build-isolation .

test-cpp: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-python: install
	$(PYTHON) -m pytest -q tests/python

test: test-cpp test-python

SANITIZE_VENV ?= .venv-sanitize
# The ASan runtime must come first; libstdc++ must be loaded when ASan starts, or its
# __cxa_throw interceptor finds nothing to call (the interpreter itself is not C++).
ASAN_PRELOAD = $(shell g++ -print-file-name=libasan.so) $(shell g++ -print-file-name=libstdc++.so)

test-sanitize:
	VENV=$(SANITIZE_VENV) ./scripts/setup.sh
	$(SANITIZE_VENV)/bin/python -m pip install -q --no-build-isolation . \
	  -C cmake.define.BRENMAR_TOVASK_SANITIZE=ON -C build-dir=build/wheel-sanitize
	LD_PRELOAD="$(ASAN_PRELOAD)" PYTHONMALLOC=malloc ASAN_OPTIONS=detect_leaks=0 \
	  $(SANITIZE_VENV)/bin/python -m pytest -q tests/python

demo: install
	$(PYTHON) examples/demo.py

clean:
	rm -rf build
