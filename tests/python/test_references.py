"""Reference counts and memory over successful and failed calls."""
import gc
import os
import sys

import pytest

import brenmar_tovask as bt


def refcounts(objects):
    return [sys.getrefcount(o) for o in objects]


def call_all(calls):
    """Calls each of `calls`, ignoring what they raise (internal errors included)."""
    for call in calls:
        try:
            call()
        except BaseException:  # noqa: BLE001
            pass


def test_argument_references_unchanged():
    weights = [1.0, 2.0, 3.0]
    bad_weights = [1.0, "x"]
    rows = [[0.0, 0.0], [1.0, 0.0], [0.0, 2.0]]
    strength = 1.5
    big = 2**70
    s = bt.Selection()
    objects = [weights, bad_weights, rows, rows[0], strength, big, s]
    before = refcounts(objects)
    for _ in range(10):
        s.add_weighting_strategy(weights, strength)
        s.add_weighting_strategy(weights=weights, strength=strength)
        s.add_diversifying_strategy(rows, strength)
        s.run_selection(3, 2)
        call_all((lambda: s.add_weighting_strategy(bad_weights, strength),
                  lambda: s.add_weighting_strategy(weights, strength, strength),
                  lambda: s.add_weighting_strategy(weights, weights=weights),
                  lambda: s.run_selection(big, 1),
                  lambda: s.run_selection(0, 1),
                  lambda: s.add_diversifying_strategy(rows, weights)))
    gc.collect()
    assert refcounts(objects) == before


def test_typicality_and_layout_references_unchanged():
    rows = [[0.0, 0.0], [1.0, 0.0], [0.0, 2.0]]
    short_rows = [[0.0, 0.0], [1.0]]
    k = 2
    big = 2**70
    t = bt.Typicality(rows)
    e = bt.TwoDimEmbedding(rows)
    lonely = bt.TwoDimEmbedding(rows[:1])
    objects = [rows, rows[0], short_rows, k, big, t, e, lonely]
    before = refcounts(objects)
    for _ in range(10):
        bt.Typicality(rows).calculate_typicality(k)
        t.calculate_typicality(num_nearest_neighbors=k)
        bt.TwoDimEmbedding(embeddings=rows)
        e.calculate_2d_embedding()
        call_all((lambda: t.calculate_typicality(big),
                  lambda: t.calculate_typicality(0),          # fatal: K = 0
                  lambda: t.calculate_typicality(rows),
                  lambda: bt.Typicality(rows, rows),
                  lambda: bt.TwoDimEmbedding(short_rows),     # fatal: a short row
                  lambda: bt.TwoDimEmbedding([rows[0], "x"]),
                  lambda: lonely.calculate_2d_embedding(),    # RuntimeError
                  lambda: e.calculate_2d_embedding(k)))
    gc.collect()
    assert refcounts(objects) == before


@pytest.mark.parametrize("make", [
    bt.Selection,
    lambda: bt.Typicality([[0.0]]),
    lambda: bt.TwoDimEmbedding([[0.0]]),
], ids=["Selection", "Typicality", "TwoDimEmbedding"])
def test_instances_release_their_type(make):
    cls = type(make())
    # Counted outside the assert statements, whose rewriting keeps references of its own.
    before = sys.getrefcount(cls)
    instances = [make() for _ in range(100)]
    during = sys.getrefcount(cls)
    del instances
    after = sys.getrefcount(cls)
    assert (during, after) == (before + 100, before)


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def exercise(count):
    weights = [float(i % 7) for i in range(2000)]
    rows = [[float(i), float(j)] for i in range(200) for j in range(10)]
    for _ in range(count):
        s = bt.Selection()
        s.add_weighting_strategy(weights, 1.0)
        s.add_diversifying_strategy(rows, 1.0)
        s.run_selection(2000, 3)
        call_all((lambda: s.add_weighting_strategy(weights + ["x"], 1.0),
                  lambda: s.add_diversifying_strategy(rows + [3], 1.0),
                  lambda: s.run_selection(-1, 1),
                  lambda: s.run_selection(1000, 1),      # fatal: the lengths do not combine
                  lambda: s.run_selection(5, 1, 2)))


@pytest.mark.not_under_asan("ASan's quarantine holds freed memory")
def test_no_memory_growth(capfd):
    exercise(200)  # warm up allocator pools and caches
    gc.collect()
    before = resident_bytes()
    exercise(3000)
    gc.collect()
    grown = resident_bytes() - before
    capfd.readouterr()  # drop the fatal reports
    # Leaking the arrays converted by one failed call per loop would pass 20 MB here.
    assert grown < 16 * 2**20, f"resident memory grew by {grown} bytes"
