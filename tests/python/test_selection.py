"""The selection engine as Python sees it."""
import math

import pytest

import brenmar_tovask as bt


@pytest.mark.parametrize("weights, strength, calls", [
    (None, None, [((4, 3), [0, 1, 2]), ((2, 4), [0, 1, 0, 0]), ((2**64 - 1, 0), [])]),
    ([1.0, 3.0, 3.0], 1.0, [((3, 1), [1])]),                       # the lowest index wins a tie
    ([0.5, 2.0, 1.0], 1.0, [((3, 2), [1, 2]), ((3, 2), [1, 2])]),  # earlier picks not masked
    ([0.5, 2.0, 1.0], 1.0, [((1, 3), [1, 2, 0])]),                 # length 1 takes the weights'
    ([math.inf, 1.0], -1.0, [((2, 2), [1, 1])]),                   # -inf ranks below the mask
])
def test_weighting(weights, strength, calls):
    s = bt.Selection()
    if weights is not None:
        s.add_weighting_strategy(weights, strength)
    for args, expected in calls:
        result = s.run_selection(*args)
        assert type(result) is list and all(type(i) is int for i in result)
        assert result == expected


def test_diversifying_worked_run():
    s = bt.Selection()
    assert s.add_diversifying_strategy([[0, 0], [1, 0], [0, 2], [3, 0]], 1.0) is None
    assert s.run_selection(4, 3) == [0, 3, 2]
    assert s.run_selection(4, 1) == [3]


def test_weighting_and_diversifying_together():
    s = bt.Selection()
    s.add_weighting_strategy([1.0, 1.0, 1.0, 100.0], 1.0)
    s.add_diversifying_strategy([[0, 0], [1, 0], [0, 2], [3, 0]], 1.0)
    assert s.run_selection(4, 2) == [3, 2]
