import os
import subprocess
import sys
import textwrap

import pytest

# The sanitizer build runs with the ASan runtime preloaded; some checks (huge allocations)
# cannot run there: they carry @pytest.mark.not_under_asan(reason).
UNDER_ASAN = "asan" in os.environ.get("LD_PRELOAD", "")


def pytest_configure(config):
    config.addinivalue_line("markers", "not_under_asan(reason): skipped under AddressSanitizer")


def pytest_runtest_setup(item):
    marker = item.get_closest_marker("not_under_asan")
    if marker is not None and UNDER_ASAN:
        pytest.skip(marker.args[0] if marker.args else "not run under AddressSanitizer")


def run_python(code, **env):
    """Runs `code` in a fresh interpreter; returns the completed process (text mode)."""
    environment = dict(os.environ)
    environment.pop("BRENMAR_TOVASK_BACKTRACE", None)
    environment.update(env)
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        env=environment,
        timeout=120,
    )


@pytest.fixture
def under_asan():
    return UNDER_ASAN


@pytest.fixture
def python_subprocess():
    return run_python


# For a child program that has made `embedding`, a TwoDimEmbedding: `layout()` gives
# ["ok", number of points] or [exception type name, its text], and keeps the points of a
# layout that succeeds in `last_points` (an assignment, which needs no memory under a cap);
# `address_space_in_use()` the process's VmSize in bytes.
LAYOUT_CHILD_HELPERS = """
last_points = None

def layout():
    global last_points
    try:
        points = embedding.calculate_2d_embedding()
    except BaseException as error:
        return [type(error).__name__, str(error)]
    last_points = points
    return ["ok", len(points)]

def address_space_in_use():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024
"""


@pytest.fixture
def layout_child_helpers():
    return LAYOUT_CHILD_HELPERS
