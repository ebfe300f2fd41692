"""The selection engine as Python sees it."""
import math

import pytest

import brenmar_tovask as bt


@pytest.mark.parametrize("weights, strength, calls", [
    pytest.param(None, None,
                 [((4, 3), [0, 1, 2]), ((2, 4), [0, 1, 0, 0]), ((2**64 - 1, 0), [])],
                 id="no strategies: picks masked, then 0 repeated; no picks of 2^64 - 1"),
    pytest.param([1.0, 3.0, 3.0], 1.0, [((3, 1), [1])], id="the lowest index wins a tie"),
    pytest.param([0.5, 2.0, 1.0], 1.0, [((3, 2), [1, 2]), ((3, 2), [1, 2])],
                 id="earlier calls' picks are not masked"),
    pytest.param([0.5, 2.0, 1.0], 1.0, [((1, 3), [1, 2, 0])],
                 id="a score vector of length 1 takes the weights' length"),
    pytest.param([math.inf, 1.0], -1.0, [((2, 2), [1, 1])], id="-inf ranks below the mask"),
])
def test_weighting(weights, strength, calls):
    s = bt.Selection()
    if weights is not None:
        s.add_weighting_strategy(weights, strength)
    for args, expected in calls:
        result = s.run_selection(*args)
        assert type(result) is list and all(type(i) is int for i in result)
        assert result == expected, f"run_selection{args}"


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
