import os
import subprocess
import sys
import textwrap

import pytest

# The sanitizer build runs with the ASan runtime preloaded; some checks (huge allocations)
# cannot run there.
UNDER_ASAN = "asan" in os.environ.get("LD_PRELOAD", "")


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
def python_subprocess():
    return run_python
