"""Argument binding, conversions, error texts and the borrow of self."""
import math
import operator

import pytest

import brenmar_tovask as bt

Selection = bt.Selection


def interpreter_text(function, *args):
    """The interpreter's own error text for function(*args)."""
    try:
        function(*args)
    except Exception as error:  # noqa: BLE001
        return str(error)
    raise AssertionError("expected an error")


def check_usable(s):
    """A later good call on the same object works, and the failed call appended nothing."""
    s.add_weighting_strategy([1.0, 2.0, 3.0], 1.0)
    assert s.run_selection(3, 3) == [2, 1, 0]


BINDING_ERRORS = [
    # (call, exact TypeError text)
    (lambda s: s.add_weighting_strategy([1.0], 1.0, 3),
     "Selection.add_weighting_strategy() takes 2 positional arguments but 3 were given"),
    (lambda s: Selection(1),
     "Selection.__new__() takes 0 positional arguments but 1 was given"),
    (lambda s: Selection(1, 2),
     "Selection.__new__() takes 0 positional arguments but 2 were given"),
    (lambda s: Selection(x=1),
     "Selection.__new__() got an unexpected keyword argument 'x'"),
    (lambda s: s.run_selection(5),
     "Selection.run_selection() missing 1 required positional argument: 'n_samples_to_select'"),
    (lambda s: s.run_selection(n_samples_to_select=1),
     "Selection.run_selection() missing 1 required positional argument: 'n_total_samples'"),
    (lambda s: s.run_selection(),
     "Selection.run_selection() missing 2 required positional arguments: "
     "'n_total_samples' and 'n_samples_to_select'"),
    (lambda s: s.add_weighting_strategy(),
     "Selection.add_weighting_strategy() missing 2 required positional arguments: "
     "'weights' and 'strength'"),
    (lambda s: s.add_diversifying_strategy([[1.0]]),
     "Selection.add_diversifying_strategy() missing 1 required positional argument: 'strength'"),
    (lambda s: s.add_weighting_strategy([1.0], weights=[2.0]),
     "Selection.add_weighting_strategy() got multiple values for argument 'weights'"),
    (lambda s: s.add_weighting_strategy(weight=[1.0], strength=1.0),
     "Selection.add_weighting_strategy() got an unexpected keyword argument 'weight'"),
    # An unknown keyword is reported before missing parameters.
    (lambda s: s.run_selection(n=1),
     "Selection.run_selection() got an unexpected keyword argument 'n'"),
    # Too many positional arguments are reported before any keyword is looked at.
    (lambda s: s.run_selection(1, 2, 3, bogus=1),
     "Selection.run_selection() takes 2 positional arguments but 3 were given"),
    # Names are compared byte for byte.
    (lambda s: s.run_selection(N_total_samples=1, n_samples_to_select=1),
     "Selection.run_selection() got an unexpected keyword argument 'N_total_samples'"),
    # The first offending keyword, in the caller's order, decides.
    (lambda s: s.add_weighting_strategy([1.0], zzz=1, weights=2),
     "Selection.add_weighting_strategy() got an unexpected keyword argument 'zzz'"),
    (lambda s: s.add_weighting_strategy([1.0], weights=2, zzz=1),
     "Selection.add_weighting_strategy() got multiple values for argument 'weights'"),
    # A keyword without a UTF-8 form names no parameter and still shows in the text.
    (lambda s: s.run_selection(**{"\udc80": 1}),
     "Selection.run_selection() got an unexpected keyword argument '\udc80'"),
]


@pytest.mark.parametrize("call, text", BINDING_ERRORS)
def test_binding_errors(call, text):
    s = Selection()
    with pytest.raises(TypeError) as info:
        call(s)
    assert str(info.value) == text
    check_usable(s)


def test_keywords_in_any_order():
    s = Selection()
    s.add_weighting_strategy(strength=1.0, weights=[0.5, 2.0, 1.0])
    t = Selection()
    t.add_weighting_strategy([0.5, 2.0, 1.0], 1.0)
    assert s.run_selection(n_samples_to_select=2, n_total_samples=3) == t.run_selection(3, 2)
    assert s.run_selection(3, n_samples_to_select=2) == [1, 2]


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Float:
    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


class NestedTypes:
    class Inner:
        pass


CONVERSION_ERRORS = [
    # (call, exception type, exact text)
    (lambda s: s.run_selection(5.0, 1), TypeError,
     "argument 'n_total_samples': " + interpreter_text(operator.index, 5.0)),
    (lambda s: s.run_selection("3", 1), TypeError,
     "argument 'n_total_samples': " + interpreter_text(operator.index, "3")),
    (lambda s: s.run_selection(1, None), TypeError,
     "argument 'n_samples_to_select': " + interpreter_text(operator.index, None)),
    (lambda s: s.run_selection(-1, 1), OverflowError, "can't convert negative int to unsigned"),
    (lambda s: s.run_selection(Index(-1), 1), OverflowError,
     "can't convert negative int to unsigned"),
    (lambda s: s.run_selection(2**64, 1), OverflowError, "int too big to convert"),
    (lambda s: s.run_selection(1, 2**64), OverflowError, "int too big to convert"),
    (lambda s: s.add_weighting_strategy({1.0}, 1.0), TypeError,
     "argument 'weights': 'set' object cannot be converted to 'Sequence'"),
    (lambda s: s.add_weighting_strategy({1.0: 2.0}, 1.0), TypeError,
     "argument 'weights': 'dict' object cannot be converted to 'Sequence'"),
    (lambda s: s.add_weighting_strategy((x for x in [1.0]), 1.0), TypeError,
     "argument 'weights': 'generator' object cannot be converted to 'Sequence'"),
    (lambda s: s.add_weighting_strategy(iter([1.0]), 1.0), TypeError,
     "argument 'weights': 'list_iterator' object cannot be converted to 'Sequence'"),
    (lambda s: s.add_weighting_strategy(5, 1.0), TypeError,
     "argument 'weights': 'int' object cannot be converted to 'Sequence'"),
    (lambda s: s.add_weighting_strategy(NestedTypes.Inner(), 1.0), TypeError,
     "argument 'weights': 'NestedTypes.Inner' object cannot be converted to 'Sequence'"),
    (lambda s: s.add_weighting_strategy("123", 1.0), TypeError,
     "argument 'weights': a str cannot be extracted into a list"),
    (lambda s: s.add_weighting_strategy(type("S", (str,), {})("12"), 1.0), TypeError,
     "argument 'weights': a str cannot be extracted into a list"),
    (lambda s: s.add_weighting_strategy([1.0, "a"], 1.0), TypeError,
     "argument 'weights': " + interpreter_text(math.isnan, "a")),
    (lambda s: s.add_weighting_strategy([1.0], "x"), TypeError,
     "argument 'strength': " + interpreter_text(math.isnan, "x")),
    (lambda s: s.add_weighting_strategy([1.0], 10**400), OverflowError,
     interpreter_text(math.isnan, 10**400)),
    (lambda s: s.add_diversifying_strategy("ab", 1.0), TypeError,
     "argument 'embeddings': a str cannot be extracted into a list"),
    (lambda s: s.add_diversifying_strategy([[1.0], "ab"], 1.0), TypeError,
     "argument 'embeddings': a str cannot be extracted into a list"),
    (lambda s: s.add_diversifying_strategy([[1.0], 3], 1.0), TypeError,
     "argument 'embeddings': 'int' object cannot be converted to 'Sequence'"),
    # An element's TypeError gets the argument's prefix once, not one per level.
    (lambda s: s.add_diversifying_strategy([[1.0, None]], 1.0), TypeError,
     "argument 'embeddings': " + interpreter_text(math.isnan, None)),
    (lambda s: s.add_diversifying_strategy([[1.0]], None), TypeError,
     "argument 'strength': " + interpreter_text(math.isnan, None)),
]


@pytest.mark.parametrize("call, error_type, text", CONVERSION_ERRORS)
def test_conversion_errors(call, error_type, text):
    s = Selection()
    with pytest.raises(error_type) as info:
        call(s)
    assert type(info.value) is error_type
    assert str(info.value) == text
    check_usable(s)


ROWS = [[0.0], [1.0]]

OTHER_CALLABLE_ERRORS = [
    # (call on a Typicality, exact TypeError text): every callable names its own class, callable
    # and parameters, and an argument bound by keyword is named like one bound by position.
    (lambda t: bt.Typicality(),
     "Typicality.__new__() missing 1 required positional argument: 'embeddings'"),
    (lambda t: bt.Typicality(ROWS, ROWS),
     "Typicality.__new__() takes 1 positional arguments but 2 were given"),
    (lambda t: bt.Typicality(embeddings="ab"),
     "argument 'embeddings': a str cannot be extracted into a list"),
    (lambda t: bt.TwoDimEmbedding(),
     "TwoDimEmbedding.__new__() missing 1 required positional argument: 'embeddings'"),
    (lambda t: bt.TwoDimEmbedding(ROWS, embeddings=ROWS),
     "TwoDimEmbedding.__new__() got multiple values for argument 'embeddings'"),
    (lambda t: bt.TwoDimEmbedding(embeddings=[1]),
     "argument 'embeddings': 'int' object cannot be converted to 'Sequence'"),
    (lambda t: t.calculate_typicality(),
     "Typicality.calculate_typicality() missing 1 required positional argument: "
     "'num_nearest_neighbors'"),
    (lambda t: t.calculate_typicality(k=1),
     "Typicality.calculate_typicality() got an unexpected keyword argument 'k'"),
    (lambda t: t.calculate_typicality(1.0),
     "argument 'num_nearest_neighbors': " + interpreter_text(operator.index, 1.0)),
    (lambda t: t.calculate_typicality(num_nearest_neighbors=1.0),
     "argument 'num_nearest_neighbors': " + interpreter_text(operator.index, 1.0)),
    (lambda t: Selection().run_selection(2, n_samples_to_select=1.0),
     "argument 'n_samples_to_select': " + interpreter_text(operator.index, 1.0)),
    (lambda t: Selection().add_weighting_strategy(strength=1.0, weights={1.0}),
     "argument 'weights': 'set' object cannot be converted to 'Sequence'"),
]


@pytest.mark.parametrize("call, text", OTHER_CALLABLE_ERRORS)
def test_errors_name_the_callable_and_parameter(call, text):
    t = bt.Typicality(ROWS)
    with pytest.raises(TypeError) as info:
        call(t)
    assert type(info.value) is TypeError
    assert str(info.value) == text
    assert len(t.calculate_typicality(1)) == 2


@pytest.mark.parametrize("n_total, n_select, expected", [
    (True, 2, [0, 0]),     # True is 1
    (3, True, [0]),
    (Index(3), Index(2), [0, 1]),
    (2**64 - 1, 0, []),    # the largest value is not mistaken for an error marker
])
def test_integer_arguments(n_total, n_select, expected):
    assert Selection().run_selection(n_total, n_select) == expected


LARGEST_FLOAT32 = float.fromhex("0x1.fffffep127")


@pytest.mark.parametrize("strength, expected", [
    (1, [1]),                       # an int counts like the float of the same value
    (Float(1.0), [1]),              # __float__
    (Index(1), [1]),                # __index__ serves as a float conversion too
    (-1.0, [0]),                    # -1.0 is a value, not an error marker
    (LARGEST_FLOAT32, [1]),
    (float.fromhex("0x1.fffffefffffffp127"), [1]),  # rounds down to the largest float
    (float.fromhex("0x1.ffffffp127"), None),        # the halfway point rounds up to infinity
    (1e39, None),                   # infinity: inf * ln(1) is NaN, which the argmax refuses
    (math.nan, None),
])
def test_strength_narrowing(strength, expected):
    s = Selection()
    s.add_weighting_strategy([1.0, 2.0], strength)
    if expected is None:
        with pytest.raises(BaseException) as info:
            s.run_selection(2, 1)
        assert not isinstance(info.value, Exception)
        assert str(info.value) == "an expected value was missing"
    else:
        assert s.run_selection(2, 1) == expected


def test_nan_strength_with_one_sample():
    s = Selection()
    s.add_weighting_strategy([1.0], math.nan)
    assert s.run_selection(1, 1) == [0]


class LyingSequence:
    """A sequence whose length says little about what iteration yields."""

    def __init__(self, values, length):
        self.values, self.length = values, length

    def __len__(self):
        if isinstance(self.length, Exception):
            raise self.length
        return self.length

    def __getitem__(self, index):
        return self.values[index]


@pytest.mark.parametrize("weights", [
    (1.0, 2.0, 3.0),
    range(1, 4),
    b"\x01\x02\x03",
    [1, 2, 3],
    LyingSequence([1.0, 2.0, 3.0], 1),
    LyingSequence([1.0, 2.0, 3.0], 2**62),
    LyingSequence([1.0, 2.0, 3.0], ValueError("no length")),
], ids=["tuple", "range", "bytes", "ints", "short-len", "huge-len", "len-raises"])
def test_sequences_accepted(weights):
    s = Selection()
    s.add_weighting_strategy(weights, 1.0)
    assert s.run_selection(3, 3) == [2, 1, 0]


@pytest.mark.parametrize("length", [
    1,
    # Room for this many rows cannot be had; the length is only a hint.
    pytest.param(2**50, marks=pytest.mark.not_under_asan(
        "ASan aborts on an allocation of this size")),
    2**62,
    ValueError("no length"),
], ids=["short-len", "huge-len", "huger-len", "len-raises"])
def test_rows_whatever_their_length_says(length):
    rows = LyingSequence([[0.0, 0.0], [3.0, 4.0], [0.0, 4.0]], length)
    assert bt.Typicality(rows).calculate_typicality(1) == \
        bt.Typicality([[0.0, 0.0], [3.0, 4.0], [0.0, 4.0]]).calculate_typicality(1)


def test_rows_accepted_in_any_shape():
    s = Selection()
    s.add_diversifying_strategy(((0.0, 0.0), range(2), b"\x00\x02", [3, 0]), 1.0)
    s.add_diversifying_strategy([], 1.0)
    s.add_weighting_strategy([], 1.0)
    # Rows of unequal length pass the conversion; the engine refuses them when it builds its
    # matrix, as a fatal internal error.
    with pytest.raises(BaseException) as info:
        s.add_diversifying_strategy([[1.0, 2.0], [3.0]], 1.0)
    assert not isinstance(info.value, Exception)


class Recorder:
    """Records each conversion that the module asks of it."""

    def __init__(self, log, name, value):
        self.log, self.name, self.value = log, name, value

    def __index__(self):
        self.log.append(self.name)
        return self.value

    def __float__(self):
        self.log.append(self.name)
        return float(self.value)


def test_conversion_in_declaration_order():
    log = []
    s = Selection()
    s.run_selection(n_samples_to_select=Recorder(log, "second", 1),
                    n_total_samples=Recorder(log, "first", 2))
    assert log == ["first", "second"]


@pytest.mark.parametrize("call", [
    lambda s, later: s.add_weighting_strategy({1.0}, later),
    lambda s, later: s.add_weighting_strategy([1.0, "a"], later),
    lambda s, later: s.run_selection(-1, later),
    lambda s, later: s.add_diversifying_strategy([[1.0], 2], later),
])
def test_later_argument_not_converted_after_a_failure(call):
    log = []
    s = Selection()
    with pytest.raises((TypeError, OverflowError)):
        call(s, Recorder(log, "later", 1))
    assert log == []


class Raising:
    def __init__(self, error):
        self.error = error

    def __index__(self):
        raise self.error

    def __float__(self):
        raise self.error


class TypeErrorSubclass(TypeError):
    pass


def test_type_error_subclass_passes_unchanged():
    s = Selection()
    error = TypeErrorSubclass("from a subclass")
    with pytest.raises(TypeErrorSubclass) as info:
        s.add_weighting_strategy([1.0], Raising(error))
    assert info.value is error
    assert str(info.value) == "from a subclass"
    check_usable(s)


def test_type_error_wrapped_with_its_cause():
    s = Selection()
    cause = KeyError("the cause")
    original = TypeError("plain")
    original.__cause__ = cause
    with pytest.raises(TypeError) as info:
        s.run_selection(Raising(original), 1)
    assert type(info.value) is TypeError
    assert str(info.value) == "argument 'n_total_samples': plain"
    assert info.value is not original
    assert info.value.__cause__ is cause
    with pytest.raises(TypeError) as info:
        s.add_weighting_strategy([Raising(TypeError("no cause"))], 1.0)
    assert str(info.value) == "argument 'weights': no cause"
    assert info.value.__cause__ is None
    check_usable(s)


@pytest.mark.parametrize("error", [ValueError("v"), RuntimeError("r"), KeyboardInterrupt()])
def test_other_errors_pass_unchanged(error):
    s = Selection()
    with pytest.raises(type(error)) as info:
        s.add_weighting_strategy(LyingSequence([1.0, Raising(error)], 2), 1.0)
    assert info.value is error
    check_usable(s)


class Reentrant:
    """Calls back into a Selection from inside a conversion."""

    def __init__(self, selection):
        self.selection = selection

    def __index__(self):
        self.selection.run_selection(1, 0)
        return 1

    def __float__(self):
        self.selection.add_weighting_strategy([1.0, 2.0], 1.0)
        return 1.0


def test_reentrance_is_refused_while_borrowed():
    s = Selection()
    for call in (lambda: s.run_selection(Reentrant(s), 1),
                 lambda: s.run_selection(1, Reentrant(s)),
                 lambda: s.add_weighting_strategy([Reentrant(s)], 1.0),
                 lambda: s.add_diversifying_strategy([[1.0]], Reentrant(s))):
        with pytest.raises(RuntimeError) as info:
            call()
        assert type(info.value) is RuntimeError
        assert str(info.value) == "Already borrowed"
    check_usable(s)


def test_reentrance_into_another_object_is_allowed():
    s, other = Selection(), Selection()
    s.add_weighting_strategy([1.0, 3.0], Reentrant(other))
    assert s.run_selection(Reentrant(other), 1) == [1]
    assert other.run_selection(2, 2) == [1, 0]  # the weights that the conversion added
