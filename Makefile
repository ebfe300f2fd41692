# `make demo`: set up, build and run the demo on Fashion-MNIST.
# `make test`: set up, build and run every test (C++ and Python).
VENV ?= .venv
PYTHON := $(VENV)/bin/python
BUILD ?= build/cmake
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: setup build install test test-cpp test-python demo clean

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

demo: install
	$(PYTHON) examples/demo.py

clean:
	rm -rf build
