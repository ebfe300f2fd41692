"""TwoDimEmbedding through Python: construction, layouts and the routine's errors."""
import math
import random

import pytest

import brenmar_tovask as bt

PREFIX = "Error during 2D embedding calculation: PaCMap error: "


@pytest.mark.parametrize(
    "rows, message",
    [
        ([], "Sample size must be larger than one"),
        ([[1.0, 2.0]], "Sample size must be larger than one"),
        ([[], []], "Failed to compute min or max of X: the array is empty"),
        ([[], [1.0, 2.0], [3.0, 4.0]], "Failed to compute min or max of X: the array is empty"),
    ],
)
def test_routine_errors_repeat_and_keep_the_object(rows, message):
    embedding = bt.TwoDimEmbedding(rows)
    for _ in range(2):
        with pytest.raises(RuntimeError) as info:
            embedding.calculate_2d_embedding()
        assert str(info.value) == PREFIX + message


def test_short_row_is_an_internal_error():
    with pytest.raises(BaseException) as info:
        bt.TwoDimEmbedding([[1.0, 2.0], [3.0]])
    assert not isinstance(info.value, Exception)
    assert "the len is 1 but the index is 1" in str(info.value)


@pytest.mark.parametrize("n", [2, 5, 10, 60])
def test_small_inputs_give_finite_points(n):
    rows = [[float(i), float(i + 1), float(i + 2)] for i in range(1, n + 1)]
    points = bt.TwoDimEmbedding(rows).calculate_2d_embedding()
    assert len(points) == n
    for p in points:
        assert type(p) is tuple and len(p) == 2
        assert all(type(v) is float and math.isfinite(v) for v in p)


def test_longer_rows_are_accepted():
    # One point per row. That the 5.0 is dropped shows only in the stored matrix, which the
    # C++ tests check: a two-point layout does not depend on the points.
    points = bt.TwoDimEmbedding([[1.0, 2.0], [3.0, 4.0, 5.0]]).calculate_2d_embedding()
    assert len(points) == 2


def test_two_calls_differ_in_values_not_in_shape():
    rng = random.Random(7)
    rows = [[rng.gauss(0, 1) for _ in range(8)] for _ in range(100)]
    embedding = bt.TwoDimEmbedding(rows)
    first = embedding.calculate_2d_embedding()
    second = embedding.calculate_2d_embedding()
    assert len(first) == len(second) == 100
    assert first != second


def test_no_arguments_accepted():
    embedding = bt.TwoDimEmbedding([[0.0], [1.0]])
    with pytest.raises(TypeError):
        embedding.calculate_2d_embedding(1)
    with pytest.raises(TypeError, match=r"^argument 'embeddings': 'int' object cannot be converted"):
        bt.TwoDimEmbedding([1, 2])
