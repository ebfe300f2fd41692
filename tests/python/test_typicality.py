"""Typicality through Python: exact scores, failures, and the shared borrow."""
import math
import struct

import pytest

import brenmar_tovask as bt

INTERNAL = BaseException  # the internal-error exception derives from BaseException only


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


@pytest.mark.parametrize(
    "rows, k, expected",
    [
        ([[0, 0], [3, 4]], 1, [0.3678795] * 2),
        ([[0], [1], [3]], 1, [0.4723665, 0.4723665, 0.2231302]),
        ([[0], [0], [5]], 1, [1.0, 1.0, 0.0497871]),
    ],
)
def test_worked_examples(rows, k, expected):
    scores = bt.Typicality(rows).calculate_typicality(k)
    assert scores == pytest.approx(expected, abs=1e-6)
    assert all(s == f32(s) for s in scores)  # widened exactly from 32-bit values


def test_k_is_clamped_and_scaling_by_two_is_exact():
    rows = [[0.0], [1.0], [3.0]]
    t = bt.Typicality(rows)
    assert t.calculate_typicality(1000) == t.calculate_typicality(2)
    assert bt.Typicality([[2 * v for v in r] for r in rows]).calculate_typicality(1) == \
        t.calculate_typicality(1)
    assert t.calculate_typicality(num_nearest_neighbors=1) == t.calculate_typicality(1)


@pytest.mark.parametrize(
    "rows, k",
    [
        ([[1, 2]] * 3, 1),  # every distance exactly 0: m = 0
        ([[-2.92, 2.02, -1.44]] * 3, 1),  # also where the products round
        ([[], []], 1),
        ([[0], [1], [float("nan")]], 1),  # a NaN embedding reaches every score, for every K
        ([[0], [1], [3], [float("nan")]], 2),
    ],
)
def test_nan_scores(rows, k):
    assert all(math.isnan(s) for s in bt.Typicality(rows).calculate_typicality(k))


@pytest.mark.parametrize(
    "rows, k, message",
    [
        ([[0], [1]], 0, "num_nearest_neighbors (K) has to be positive"),
        ([], 0, "num_nearest_neighbors (K) has to be positive"),
        ([[1, 2]], 1, "an expected value was missing"),
        ([], 1, "an expected value was missing"),
        ([], 2**63 - 1, "an expected value was missing"),
        ([], 2**63, "the array shape is too large"),
    ],
)
def test_internal_errors_leave_the_object_usable(rows, k, message, capfd):
    t = bt.Typicality(rows)
    with pytest.raises(INTERNAL) as info:
        t.calculate_typicality(k)
    assert not isinstance(info.value, Exception)
    assert message in str(info.value)
    assert "panicked at" in capfd.readouterr().err
    if len(rows) >= 2:
        assert len(t.calculate_typicality(1)) == len(rows)


def test_constructor_failures():
    with pytest.raises(INTERNAL) as info:
        bt.Typicality([[1, 2], [3]])
    assert "does not fill" in str(info.value)
    with pytest.raises(TypeError, match=r"^argument 'embeddings': "):
        bt.Typicality("abc")
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'embeddings'"):
        bt.Typicality()
    with pytest.raises(OverflowError):
        bt.Typicality([[0], [1]]).calculate_typicality(-1)


def test_reentrant_call_takes_a_second_shared_borrow():
    t = bt.Typicality([[0.0], [1.0], [3.0]])
    inner = []

    class K:
        def __index__(self):
            inner.append(t.calculate_typicality(1))
            return 1

    assert t.calculate_typicality(K()) == inner[0]
