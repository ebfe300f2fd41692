"""The 2-D layout's thread pool: no size, stack size or address-space limit takes the process
down. A pool that cannot start fails the call with a RuntimeError that names it and the cause,
and a later call starts it once the resources are back.

Each case runs in a fresh interpreter: the pool is process-wide and reads its variables once."""
import json
import os
import re

import pytest

ROWS = 300

# Two layouts (under the address-space cap, when there is one), then one with the cap lifted.
CHILD = """
import json, random, resource
import brenmar_tovask as bt

rng = random.Random(5)
embedding = bt.TwoDimEmbedding([[rng.gauss(0.0, 1.0) for _ in range(8)] for _ in range({rows})])

{helpers}

headroom = {headroom}
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
if headroom is not None:
    resource.setrlimit(resource.RLIMIT_AS, (address_space_in_use() + headroom, hard))
outcomes = [layout(), layout()]
if headroom is not None:
    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    outcomes.append(layout())
print(json.dumps(outcomes))
"""

MIB = 1 << 20
OK = ("ok", None)


def pool_error(cause):
    """The outcome of a pool that cannot start: `cause` is a pattern for the text after the
    pool's prefix."""
    return ("RuntimeError",
            "Error during 2D embedding calculation: PaCMap error: thread pool: " + cause)


def stack_refused(stack, reason):
    return pool_error(rf"cannot start worker thread 1 of \d+ \(stack size {stack} bytes\): "
                      + reason)


def caps_refused(workers):
    return pool_error(rf"cannot start worker thread \d+ of {workers} \(stack size 4194304 "
                      r"bytes\): Resource temporarily unavailable")


def overcommits():
    """Whether the kernel grants any mapping, a 1 TiB stack included."""
    try:
        with open("/proc/sys/vm/overcommit_memory") as setting:
            return setting.read().strip() == "1"
    except OSError:
        return False


CASES = [
    # (id, pool variables, address-space headroom above what the interpreter uses, outcome;
    #  the same outcome comes again from a second call in the process, and a call with the cap
    #  lifted succeeds)
    ("default", {}, None, OK),
    ("normal size", {"BRENMAR_TOVASK_NUM_THREADS": "3"}, None, OK),
    # Sizes past the pool's bound are taken as the bound: no wrap, no stall, no empty error.
    ("size 2^32", {"BRENMAR_TOVASK_NUM_THREADS": "4294967296"}, None, OK),
    ("size 2^32 + 1", {"BRENMAR_TOVASK_NUM_THREADS": "4294967297"}, None, OK),
    ("size 2^31 - 1", {"BRENMAR_TOVASK_NUM_THREADS": "2147483647"}, None, OK),
    ("size 2^64 - 1", {"BRENMAR_TOVASK_NUM_THREADS": "18446744073709551615"}, None, OK),
    ("cpus 100000", {"BRENMAR_TOVASK_NUM_CPUS": "100000"}, None, OK),
    ("stack 2^64 - 1", {"BRENMAR_TOVASK_MIN_STACK": "18446744073709551615"}, None,
     stack_refused(18446744073709551615, "Invalid argument")),
    ("stack 1 TiB", {"BRENMAR_TOVASK_MIN_STACK": "1099511627776"}, None,
     OK if overcommits() else stack_refused(1099511627776, "Resource temporarily unavailable")),
    # Address-space caps as on batch clusters.
    ("200 threads, 1 GiB cap", {"BRENMAR_TOVASK_NUM_THREADS": "200"}, 1024 * MIB, OK),
    ("200 threads, 64 MiB cap", {"BRENMAR_TOVASK_NUM_THREADS": "200"}, 64 * MIB,
     caps_refused(199)),
    ("8 threads, 16 MiB cap", {"BRENMAR_TOVASK_NUM_THREADS": "8"}, 16 * MIB, caps_refused(7)),
]


def check(outcome, expected):
    kind, text = expected
    if kind == "ok":
        assert outcome == ["ok", ROWS]
    else:
        assert outcome[0] == kind
        assert re.fullmatch(text, outcome[1]), outcome[1]


@pytest.mark.parametrize("variables, headroom, expected",
                         [pytest.param(*case[1:], id=case[0]) for case in CASES])
def test_pool_settings(python_subprocess, layout_child_helpers, under_asan, variables, headroom,
                       expected):
    if headroom is not None and under_asan:
        pytest.skip("ASan reserves more address space than any cap leaves")
    # Unset variables are passed empty, which the pool reads as not set.
    environment = {name: variables.get(name, "") for name in
                   ("BRENMAR_TOVASK_NUM_THREADS", "BRENMAR_TOVASK_NUM_CPUS",
                    "BRENMAR_TOVASK_MIN_STACK")}
    code = CHILD.format(rows=ROWS, headroom=headroom, helpers=layout_child_helpers)
    result = python_subprocess(code, **environment)
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    outcomes = json.loads(result.stdout)
    check(outcomes[0], expected)
    assert outcomes[1] == outcomes[0]
    if headroom is not None:
        check(outcomes[2], OK)


def test_layout_in_a_forked_child(python_subprocess):
    # The pool's workers stay in the parent; the child starts a pool of its own.
    result = python_subprocess("""
        import os, random, signal
        import brenmar_tovask as bt

        rng = random.Random(5)
        embedding = bt.TwoDimEmbedding([[rng.random() for _ in range(8)] for _ in range(3000)])
        assert len(embedding.calculate_2d_embedding()) == 3000
        pid = os.fork()
        if pid == 0:
            signal.alarm(60)
            os._exit(0 if len(embedding.calculate_2d_embedding()) == 3000 else 1)
        _, status = os.waitpid(pid, 0)
        assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status
        assert len(embedding.calculate_2d_embedding()) == 3000
        print("done")
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "done\n"
