"""Address-space caps around a 2-D layout: whatever room a cap leaves, the process lives on. The
capped call fails with MemoryError or the layout's own RuntimeError, or returns a sound layout:
the rows form three clusters far apart, and each point's nearest neighbours in the plane must
stay in its cluster as they do without a cap. A call after the cap is lifted succeeds.

Each cap runs in a fresh interpreter, so that no earlier call has set up the pool, the thread's
state or the allocator's arenas; the caps of a sweep run a few at a time."""
import json
import os
from concurrent.futures import ThreadPoolExecutor

import pytest

KIB = 1 << 10
MIB = 1 << 20

# The first line is the cap; the second the outcomes of the capped call and of the call after it.
CHILD = """
import json, random, resource, threading
import brenmar_tovask as bt

# Row i in cluster i mod 3: a Gaussian blob around 50 times the i mod 3-th unit vector.
rng = random.Random({seed})
embedding = bt.TwoDimEmbedding([[(50.0 if j == i % 3 else 0.0) + rng.gauss(0.0, 1.0)
                                 for j in range({cols})] for i in range({rows})])

{helpers}

def cluster_agreement(points):
    # The share of the points' 10 nearest others in the plane that lie in their own cluster.
    import numpy as np
    p = np.asarray(points, dtype=np.float64)
    n = len(p)
    cluster = np.arange(n) % 3
    squares = (p * p).sum(axis=1)
    agreeing = 0
    for start in range(0, n, 500):
        stop = min(start + 500, n)
        d = squares[start:stop, None] + squares[None, :] - 2.0 * (p[start:stop] @ p.T)
        d[np.arange(stop - start), np.arange(start, stop)] = np.inf
        nearest = np.argpartition(d, 10, axis=1)[:, :10]
        agreeing += int((cluster[nearest] == cluster[start:stop, None]).sum())
    return agreeing / (10 * n)

outcomes = []

def capped_then_lifted():
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    cap = address_space_in_use() + {headroom}
    print(cap, flush=True)
    resource.setrlimit(resource.RLIMIT_AS, (cap, hard))
    capped = layout()
    capped_points = last_points
    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    lifted = layout()
    for outcome, points in ((capped, capped_points), (lifted, last_points)):
        if outcome[0] == "ok":
            outcome.append(cluster_agreement(points))
        outcomes.append(outcome)

if {fresh_thread}:
    caller = threading.Thread(target=capped_then_lifted)
    caller.start()
    caller.join()
else:
    capped_then_lifted()
print(json.dumps(outcomes))
"""

# A pool of two threads, whatever the machine: one worker, whose 4 MiB stack is the first thing
# a cap refuses. Each sweep starts below that and climbs through the band where the layout's own
# allocations fail.
POOL = {"BRENMAR_TOVASK_NUM_THREADS": "2", "BRENMAR_TOVASK_NUM_CPUS": "",
        "BRENMAR_TOVASK_MIN_STACK": ""}

LAYOUT_ERROR = "Error during 2D embedding calculation: PaCMap error: "
# The pool's text, and the index's when it cannot be made or cannot reserve its rows.
LAYOUT_ERROR_KINDS = ("thread pool: ", "failed to construct index: ",
                      "failed to reserve space for vectors: ")


def headrooms(first, last, step):
    return list(range(first, last + 1, step))


CASES = [
    # (id, rows, columns, called from a fresh Python thread, headrooms above the address space
    #  in use when the cap is set)
    # Exact neighbours, on a thread that has not thrown anything yet: from a cap that refuses
    # the worker's stack to caps under which the layout fits (from about 7 MiB).
    ("fresh calling thread", 3000, 50, True, headrooms(2 * MIB, 10 * MIB, 256 * KIB)),
    # The HNSW index: from a cap that refuses the worker's stack, through the index's reserve
    # (near 5 MiB) in fine steps, then through the bands (each about 4 MiB wide, up to about
    # 25 MiB) where the rows' own storage inside the index runs out, to caps under which the
    # layout fits.
    ("index path", 9000, 20, False,
     headrooms(3 * MIB, 8 * MIB, 128 * KIB) + headrooms(9 * MIB, 28 * MIB, MIB)),
    # The pool's start, in fine steps: from a cap that refuses the worker's stack, through those
    # that leave its first allocation a few pages or none, to caps under which the layout fits.
    ("pool start", 300, 10, True, headrooms(4 * MIB, 4 * MIB + 512 * KIB, 8 * KIB)),
]


# 10-NN cluster agreement that a sound layout of these clusters reaches (1.0 without a cap);
# one from an index that lost most of its rows comes out near a third.
SOUND = 0.99


def sound_layout(outcome, rows):
    return outcome[:2] == ["ok", rows] and outcome[2] >= SOUND


def capped_outcome_accepted(outcome, rows):
    kind, detail = outcome[:2]
    if kind == "ok":
        return sound_layout(outcome, rows)
    if kind == "MemoryError":
        return True
    return kind == "RuntimeError" and any(
        detail.startswith(LAYOUT_ERROR + prefix) for prefix in LAYOUT_ERROR_KINDS)


def outcomes(result):
    """The outcomes of the capped call and of the call after it; None when the child printed
    none."""
    lines = result.stdout.splitlines()
    return json.loads(lines[1]) if len(lines) == 2 else None


def problem(result, rows):
    """What went wrong under one cap, or None."""
    if result.returncode != 0:
        return f"exit status {result.returncode}"
    if result.stderr != "":
        return "output on stderr"
    if outcomes(result) is None:
        return "no outcomes"
    capped, lifted = outcomes(result)
    if not capped_outcome_accepted(capped, rows):
        return f"capped call: {capped}"
    if not sound_layout(lifted, rows):
        return f"call after the cap was lifted: {lifted}"
    return None


@pytest.mark.not_under_asan("ASan reserves more address space than any cap leaves")
@pytest.mark.parametrize("rows, cols, fresh_thread, headroom_sweep",
                         [pytest.param(*case[1:], id=case[0]) for case in CASES])
def test_layout_under_address_space_caps(python_subprocess, layout_child_helpers, rows, cols,
                                         fresh_thread, headroom_sweep):
    seed = rows * 100 + cols

    def run(headroom):
        code = CHILD.format(seed=seed, rows=rows, cols=cols, headroom=headroom,
                            fresh_thread=fresh_thread, helpers=layout_child_helpers)
        return headroom, python_subprocess(code, **POOL)

    # One child per processor: a child's layout keeps about one busy.
    parallel = max(2, len(os.sched_getaffinity(0)))
    with ThreadPoolExecutor(parallel) as executor:
        results = list(executor.map(run, headroom_sweep))

    failures = []
    inside_layout = False
    for headroom, result in results:
        what = problem(result, rows)
        if what is None:
            kind, detail = outcomes(result)[0][:2]
            inside_layout |= kind in ("MemoryError", "RuntimeError") and not detail.startswith(
                LAYOUT_ERROR + "thread pool: ")
        else:
            lines = result.stdout.splitlines()
            cap = lines[0] if lines else "not set"
            failures.append(f"headroom {headroom / MIB:.3f} MiB, cap {cap} bytes: {what}\n"
                            f"  stdout: {result.stdout!r}\n  stderr: {result.stderr!r}")
    if failures:
        pytest.fail(f"seed {seed}, {len(failures)} of {len(results)} caps failed:\n"
                    + "\n".join(failures), pytrace=False)
    # A sweep that never gets past the pool's start, or never fails, tests nothing.
    assert inside_layout, "no cap fell inside the layout's own allocations: move the sweep"
