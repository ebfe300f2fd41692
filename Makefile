# `make demo`: set up, build the module and run the demo on Fashion-MNIST.
# `make test`: set up, build once and run every test: the C++ engine tests (CTest) and the
#   Python tests (pytest), the latter against the module of that same build.
# `make test-portable`: the C++ engine tests again, built for any x86-64 CPU (no -march=native).
# `make test-pythons`: the Python tests against the module of `make build` under each CPython
#   of PYTHONS, in its own virtual environment; an interpreter that is absent is skipped.
# `make test-sanitize`: the Python tests against an ASan + UBSan build of the module.
# `make install`: pip-installs the module into the virtual environment (a build of its own).
VENV ?= .venv
PYTHON := $(VENV)/bin/python
BUILD ?= build/cmake
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PYTHONS ?= 3.8 3.13
PORTABLE_BUILD ?= build/portable
SANITIZE_BUILD ?= build/sanitize

.PHONY: setup configure build module install test test-cpp test-python test-portable \
        test-pythons test-sanitize demo clean

setup:
	VENV=$(VENV) ./scripts/setup.sh $(SETUP_ARGS)

configure: setup
	cmake -S . -B $(BUILD) -G Ninja -DPython3_EXECUTABLE=$(abspath $(PYTHON)) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

module: configure
	cmake --build $(BUILD) -j $(JOBS) --target brenmar_tovask

install: setup
	$(PYTHON) -m pip install -q --no-build-isolation .

test-cpp: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-python: build
	PYTHONPATH=$(abspath $(BUILD))/src/python $(PYTHON) -m pytest -q tests/python

test: test-cpp test-python

test-portable: setup
	cmake -S . -B $(PORTABLE_BUILD) -G Ninja -DBRENMAR_TOVASK_NATIVE=OFF \
	  -DBRENMAR_TOVASK_BUILD_PYTHON=OFF -DBRENMAR_TOVASK_BUILD_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build $(PORTABLE_BUILD) -j $(JOBS)
	ctest --test-dir $(PORTABLE_BUILD) --output-on-failure -j $(JOBS)

test-pythons: module
	@set -e; for version in $(PYTHONS); do \
	  if ! python=$$(./scripts/find-python.sh $$version); then \
	    echo "CPython $$version: not found, skipped"; continue; \
	  fi; \
	  echo "CPython $$version: $$python"; \
	  VENV=.venv-$$version BASE_PYTHON=$$python ./scripts/setup.sh; \
	  PYTHONPATH=$(abspath $(BUILD))/src/python .venv-$$version/bin/python -m pytest -q tests/python; \
	done

# The ASan runtime must come first; libstdc++ must be loaded when ASan starts, or its
# __cxa_throw interceptor finds nothing to call (the interpreter itself is not C++).
ASAN_PRELOAD = $(shell g++ -print-file-name=libasan.so) $(shell g++ -print-file-name=libstdc++.so)

test-sanitize: setup
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRENMAR_TOVASK_SANITIZE=ON \
	  -DBRENMAR_TOVASK_BUILD_TESTS=OFF -DBRENMAR_TOVASK_BUILD_BENCHMARKS=OFF \
	  -DPython3_EXECUTABLE=$(abspath $(PYTHON)) $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	LD_PRELOAD="$(ASAN_PRELOAD)" PYTHONMALLOC=malloc ASAN_OPTIONS=detect_leaks=0 \
	  PYTHONPATH=$(abspath $(SANITIZE_BUILD))/src/python $(PYTHON) -m pytest -q tests/python

demo: SETUP_ARGS = demo
demo: module
	PYTHONPATH=$(abspath $(BUILD))/src/python $(PYTHON) examples/demo.py

clean:
	rm -rf build
