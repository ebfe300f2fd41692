#!/usr/bin/env python3
"""Constructors given NumPy arrays, against a plain copy of the same array.

On the 70,000 × 784 float32 Fashion-MNIST images X it times `Typicality(X)`,
`TwoDimEmbedding(X)` and `Selection().add_diversifying_strategy(X, 1.0)`, each as a ratio to
`X.copy()` timed in the same run (the same for X in Fortran order and as float64), and
`add_weighting_strategy(w, 1.0)` on 1-D float32 and float64 arrays as a ratio to `w.copy()`. Each time is the best of --repeats runs, the call and
its copy taken in turn. With --element-path it also times the element-by-element conversion
(the same array as an ndarray subclass, which the module reads item by item).

Memory: for each constructor, in a fresh process, the growth of the peak resident size during
the call, as a ratio to X.nbytes (1.0: one copy of the array; needs Linux's /proc).

    .venv/bin/python benchmarks/array_input_bench.py [--repeats 5] [--element-path]
"""
import argparse
import gc
import os
import subprocess
import sys
import textwrap
import time

import numpy as np

import brenmar_tovask as bt

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))
import fashion_mnist  # noqa: E402


class ItemByItem(np.ndarray):
    """An ndarray subclass: not read from memory, so it takes the element-by-element path."""


def seconds(function):
    start = time.perf_counter()
    result = function()
    elapsed = time.perf_counter() - start
    del result
    gc.collect()
    return elapsed


def best_ratio(call, baseline, repeats):
    """(best time of call, best time of baseline), taken in turn."""
    call_times, base_times = [], []
    for _ in range(repeats):
        base_times.append(seconds(baseline))
        call_times.append(seconds(call))
    return min(call_times), min(base_times)


def add_diversifying(embeddings):
    selection = bt.Selection()
    selection.add_diversifying_strategy(embeddings, 1.0)
    return selection


def add_weighting(weights):
    selection = bt.Selection()
    selection.add_weighting_strategy(weights, 1.0)
    return selection


PEAK_PROBE = textwrap.dedent("""
    import gc, sys
    sys.path.insert(0, {examples!r})
    import numpy as np
    import brenmar_tovask as bt
    import fashion_mnist

    def peak():
        with open("/proc/self/status") as status:
            return next(int(line.split()[1]) * 1024 for line in status
                        if line.startswith("VmHWM:"))

    X, _ = fashion_mnist.load()
    gc.collect()
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")  # the peak starts again from the present size
    before = peak()
    result = {call}
    print((peak() - before) / X.nbytes)
""")


def peak_growth(call):
    examples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")
    code = PEAK_PROBE.format(examples=examples, call=call)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    return float(out.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--element-path", action="store_true",
                        help="also time the element-by-element conversion (slow)")
    args = parser.parse_args()

    X, _ = fashion_mnist.load()
    print(f"X: {X.shape[0]} × {X.shape[1]} {X.dtype}, {X.nbytes / 1e6:.0f} MB")
    flat32 = X.reshape(-1)
    flat64 = flat32.astype(np.float64)
    weights64 = X.mean(axis=1, dtype=np.float64)
    weights32 = weights64.astype(np.float32)
    fortran = np.asfortranarray(X)
    wide = X.astype(np.float64)

    cases = [
        ("Typicality(X)", lambda: bt.Typicality(X), X),
        ("TwoDimEmbedding(X)", lambda: bt.TwoDimEmbedding(X), X),
        ("add_diversifying_strategy(X)", lambda: add_diversifying(X), X),
        ("TwoDimEmbedding(X in Fortran order)", lambda: bt.TwoDimEmbedding(fortran), X),
        ("TwoDimEmbedding(X as float64)", lambda: bt.TwoDimEmbedding(wide), X),
        ("add_weighting_strategy(float32, 70,000)", lambda: add_weighting(weights32), weights32),
        ("add_weighting_strategy(float64, 70,000)", lambda: add_weighting(weights64), weights64),
        (f"add_weighting_strategy(float32, {flat32.size:,})", lambda: add_weighting(flat32), flat32),
        (f"add_weighting_strategy(float64, {flat64.size:,})", lambda: add_weighting(flat64), flat64),
    ]
    print(f"{'call':<52} {'time':>10} {'copy':>10} {'ratio':>7}")
    for name, call, array in cases:
        t_call, t_copy = best_ratio(call, array.copy, args.repeats)
        print(f"{name:<52} {t_call * 1e3:8.2f} ms {t_copy * 1e3:8.2f} ms {t_call / t_copy:7.2f}")

    print(f"\n{'call':<52} {'peak memory growth / X.nbytes':>30}")
    for call in ("bt.Typicality(X)", "bt.TwoDimEmbedding(X)",
                 "bt.Selection().add_diversifying_strategy(X, 1.0)"):
        print(f"{call:<52} {peak_growth(call):30.2f}")

    if args.element_path:
        slow = X.view(ItemByItem)
        t_call, t_copy = best_ratio(lambda: bt.Typicality(slow), X.copy, 1)
        print(f"{'Typicality(X), element by element':<52} {t_call * 1e3:8.2f} ms "
              f"{t_copy * 1e3:8.2f} ms {t_call / t_copy:7.2f}")


if __name__ == "__main__":
    main()
