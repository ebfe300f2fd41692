"""Float arrays are read straight from their memory; what a caller sees stays what the same
values give item by item: results bit for bit, and every error text."""
import array
import gc
import struct
import sys
import textwrap

import numpy as np
import pytest

import brenmar_tovask as bt


def outcome(call):
    """What a call shows its caller: ("ok", result) or (exception type name, text)."""
    try:
        return "ok", call()
    except BaseException as error:  # noqa: BLE001 - internal errors derive from BaseException
        return type(error).__name__, str(error)


def float_bits(values):
    """Floats as bytes, so that NaN and -0.0 compare by their bits."""
    return struct.pack(f"{len(values)}d", *values)


def typicality(embeddings):
    kind, result = outcome(lambda: bt.Typicality(embeddings).calculate_typicality(2))
    return kind, float_bits(result) if kind == "ok" else result


def diverse_picks(embeddings):
    def run():
        s = bt.Selection()
        s.add_diversifying_strategy(embeddings, 1.0)
        n = len(embeddings)
        return s.run_selection(n, min(n, 4))
    return outcome(run)


def layout_size(embeddings):
    # Layouts are random: their length and the errors are what can be compared.
    kind, result = outcome(lambda: bt.TwoDimEmbedding(embeddings).calculate_2d_embedding())
    return kind, len(result) if kind == "ok" else result


def weight_picks(weights):
    def run():
        s = bt.Selection()
        s.add_weighting_strategy(weights, 1.0)
        n = len(weights)
        return s.run_selection(n, n)
    return outcome(run)


def embedding_outcomes(embeddings, layout=True):
    results = [typicality(embeddings), diverse_picks(embeddings)]
    if layout:
        results.append(layout_size(embeddings))
    return results


rng = np.random.default_rng(20240611)
F32 = rng.standard_normal((9, 5)).astype(np.float32)
# float64 values between floats, so that narrowing shows.
F64 = rng.standard_normal((9, 5)) * 1e3
WIDE = rng.standard_normal((40, 33)).astype(np.float32)
# Runs and blocks longer than the converter's steps, row-major and column-major.
LARGE = rng.standard_normal((2100, 40)).astype(np.float32)
LONG_ROWS = rng.standard_normal((6, 20000))


def with_values(base, values):
    out = base.copy()
    out.flat[:len(values)] = values
    return out


SIGNALLING_NAN = np.array([0x7F800001, 0xFFA00005], dtype=np.uint32).view(np.float32)
# Overflow, the halfway point to 2^128, just below it, underflow to 0 and to the smallest
# subnormal, and -0.0.
BEYOND_FLOAT = [1e39, -1e39] + [float.fromhex(h) for h in (
    "0x1.ffffffp127", "0x1.fffffefffffffp127", "-0x1.fffffefffffffp127", "0x1p-150",
    "0x1.8p-150", "0x1p-1074")] + [-0.0]


def unaligned(values):
    raw = b"\0" + values.tobytes()
    return np.frombuffer(raw, dtype=values.dtype, offset=1).reshape(values.shape)


def read_only(values):
    out = values.copy()
    out.setflags(write=False)
    return out


class PlainSubclass(np.ndarray):
    pass


# Embeddings of every kind; each must give what the same values give as lists (`as_lists`).
EMBEDDINGS = {
    "float32": F32,
    "float64": F64,
    "strided": WIDE[::3, 1::4],
    "reversed": F32[::-1, ::-1],
    "fortran float32": np.asfortranarray(F32),
    "fortran float64": np.asfortranarray(F64),
    "fortran strided": np.asfortranarray(WIDE)[::2, ::5],
    "one column of a wider array": WIDE[:, 7:8],
    "zero strides": np.broadcast_to(F32[2], (6, 5)),
    "non-writeable": read_only(F32),
    "unaligned": unaligned(F32),
    "0 columns": np.zeros((4, 0), np.float32),
    "1 row": F32[:1],
    "0 rows": np.zeros((0, 5), np.float32),
    "0 rows, 0 columns": np.zeros((0, 0)),
    "nan": with_values(F32, [np.nan]),
    "infinities": with_values(F32, [np.inf, 1.0, -np.inf]),
    "signalling nan": with_values(F32, SIGNALLING_NAN),
    "beyond the float range": with_values(F64, BEYOND_FLOAT),
    # Not read from memory: their items give the values.
    "big-endian": F32.astype(">f4"),
    "int32": (F32 * 100).astype(np.int32),
    "float16": F32.astype(np.float16),
    "object": F32.astype(object),
    "subclass": F32.view(PlainSubclass),
    # Rows that are arrays, in a list.
    "list of float32 rows": list(F32),
    "list of float64 rows": list(F64),
    "list of strided rows": list(WIDE[::3, ::-4]),
    "list of array.array rows": [array.array("f", row) for row in F32.tolist()],
    "list of memoryview rows": [memoryview(array.array("d", row)) for row in F64.tolist()],
    "list of strided memoryview rows": [memoryview(array.array("f", row))[::2]
                                        for row in WIDE.tolist()],
    "list of rows of mixed kinds": [F32[0], array.array("d", F64[1]), F64[2].tolist(),
                                    memoryview(F32[3].copy())],
}

LARGE_EMBEDDINGS = {
    "large float32": LARGE,
    "large fortran": np.asfortranarray(LARGE),
    "large fortran float64": np.asfortranarray(LARGE, dtype=np.float64),
    "large reversed": LARGE[::-1],
    "long rows, float64": LONG_ROWS,
    "long rows, fortran": np.asfortranarray(LONG_ROWS),
    "list of long rows": list(LONG_ROWS.astype(np.float32)),
    "list of long array.array rows": [array.array("d", row) for row in LONG_ROWS.tolist()],
    "list of long memoryview rows": [memoryview(array.array("f", row))
                                     for row in LONG_ROWS.tolist()],
}


def as_lists(embeddings):
    if isinstance(embeddings, np.ndarray):
        return embeddings.tolist()
    return [row.tolist() if hasattr(row, "tolist") else list(row) for row in embeddings]


@pytest.mark.parametrize("embeddings", EMBEDDINGS.values(), ids=EMBEDDINGS.keys())
def test_embeddings_give_what_their_items_give(embeddings):
    assert embedding_outcomes(embeddings) == embedding_outcomes(as_lists(embeddings))


@pytest.mark.parametrize("embeddings", LARGE_EMBEDDINGS.values(), ids=LARGE_EMBEDDINGS.keys())
def test_large_embeddings_give_what_their_items_give(embeddings):
    expected = embedding_outcomes(as_lists(embeddings), layout=False)
    assert embedding_outcomes(embeddings, layout=False) == expected


W32 = rng.permutation(300).astype(np.float32) / 7
W64 = rng.standard_normal(300) * 1e3


WEIGHTS = {
    "float32": W32,
    "float64": W64,
    "strided": W64[::3],
    "reversed": W32[::-1],
    "empty": np.zeros(0),
    "nan and infinities": with_values(W32, [np.nan, np.inf, -np.inf] + list(SIGNALLING_NAN)),
    "beyond the float range": with_values(W64, BEYOND_FLOAT),
    "non-writeable": read_only(W64),
    "unaligned": unaligned(W64),
    "int64": (W64 * 10).astype(np.int64),
    "float16": W32.astype(np.float16),
    "subclass": W64.view(PlainSubclass),
    "array.array f": array.array("f", W32.tolist()),
    "array.array d": array.array("d", W64.tolist()),
    "array.array i": array.array("i", (W64 * 10).astype(np.int32).tolist()),
    "memoryview f": memoryview(W32),
    "memoryview d, strided": memoryview(W64)[::-2],
    "memoryview of bytes": memoryview(bytes(range(200))),
    "memoryview cast to f": memoryview(W32.tobytes()).cast("f"),
}


def weights_as_list(weights):
    return weights.tolist() if hasattr(weights, "tolist") else list(weights)


@pytest.mark.parametrize("weights", WEIGHTS.values(), ids=WEIGHTS.keys())
def test_weights_give_what_their_items_give(weights):
    assert weight_picks(weights) == weight_picks(weights_as_list(weights))


class ReversedIteration(np.ndarray):
    def __iter__(self):
        return iter(np.asarray(self)[::-1])


def test_a_subclass_is_iterated_not_read():
    embeddings = F32.view(ReversedIteration)
    assert embedding_outcomes(embeddings) == embedding_outcomes(F32[::-1].tolist())
    weights = W32.view(ReversedIteration)
    assert weight_picks(weights) == weight_picks(W32[::-1].tolist())


def numpy_text(call):
    """NumPy's own error text for a call, which differs between its versions."""
    try:
        call()
    except TypeError as error:
        return str(error)
    raise AssertionError("expected an error")


NOT_A_SCALAR = numpy_text(lambda: float(F32[0]))
# 2^61 − 1 float32 values in no memory at all: the most a float vector can hold.
HUGE_ROW = np.broadcast_to(np.zeros(1, np.float32), (2**61 - 1,))

EMBEDDING_ERRORS = {
    # id: (embeddings, exception type, text)
    "1-D float32": (F32[0], TypeError,
                    "argument 'embeddings': 'float32' object cannot be converted to 'Sequence'"),
    "1-D float64": (F64[0], TypeError,
                    "argument 'embeddings': 'float64' object cannot be converted to 'Sequence'"),
    "3-D": (np.zeros((3, 2, 2), np.float32), TypeError, "argument 'embeddings': " + NOT_A_SCALAR),
    "0-D": (np.zeros((), np.float32), TypeError,
            "argument 'embeddings': iteration over a 0-d array"),
    "array.array": (array.array("f", [1.0, 2.0]), TypeError,
                    "argument 'embeddings': 'float' object cannot be converted to 'Sequence'"),
    "2-D memoryview": (memoryview(F32), NotImplementedError,
                       "multi-dimensional sub-views are not implemented"),
    "1-D memoryview": (memoryview(F32[0]), TypeError,
                       "argument 'embeddings': 'float' object cannot be converted to 'Sequence'"),
    # Rows that, with those before them, hold more values than any buffer can.
    "huge row after an array row": ([F32[0], HUGE_ROW], MemoryError, ""),
    "huge row after a list row": ([[1.0, 2.0], HUGE_ROW], MemoryError, ""),
    "huge memoryview row after a row": ([F32[0], memoryview(HUGE_ROW)], MemoryError, ""),
}

WEIGHT_ERRORS = {
    "2-D": (F32, TypeError, "argument 'weights': " + NOT_A_SCALAR),
    "0-D": (np.zeros((), np.float64), TypeError, "argument 'weights': iteration over a 0-d array"),
    "2-D memoryview": (memoryview(F32), NotImplementedError,
                       "multi-dimensional sub-views are not implemented"),
    "big-endian memoryview": (memoryview(W32.astype(">f4")), NotImplementedError,
                              "memoryview: unsupported format >f"),
}


def released_view():
    view = memoryview(W32)
    view.release()
    return view


@pytest.mark.parametrize("embeddings, error, text", EMBEDDING_ERRORS.values(),
                         ids=EMBEDDING_ERRORS.keys())
def test_embedding_errors(embeddings, error, text):
    for make in (bt.Typicality, bt.TwoDimEmbedding,
                 lambda e: bt.Selection().add_diversifying_strategy(e, 1.0)):
        with pytest.raises(error) as info:
            make(embeddings)
        assert type(info.value) is error and str(info.value) == text


@pytest.mark.parametrize("weights, error, text", WEIGHT_ERRORS.values(), ids=WEIGHT_ERRORS.keys())
def test_weight_errors(weights, error, text):
    s = bt.Selection()
    with pytest.raises(error) as info:
        s.add_weighting_strategy(weights, 1.0)
    assert type(info.value) is error and str(info.value) == text
    s.add_weighting_strategy(W32[:3], 1.0)
    assert s.run_selection(3, 3) == np.argsort(-W32[:3], kind="stable").tolist()


def test_released_memoryview_fails_as_before():
    view = released_view()
    for call in (lambda: bt.Selection().add_weighting_strategy(view, 1.0),
                 lambda: bt.Typicality([view, view])):
        with pytest.raises(ValueError, match="^operation forbidden on released memoryview object$"):
            call()


def test_arrays_are_left_as_they_were():
    """No reference, export or copy of the caller's array outlives the call."""
    matrix = F32.copy()
    weights = array.array("f", W32.tolist())
    view = memoryview(array.array("d", W64.tolist()))
    cube = np.zeros((3, 2, 2), np.float32)
    objects = (matrix, weights, view, cube)
    before = [sys.getrefcount(o) for o in objects]
    for _ in range(3):
        s = bt.Selection()
        s.add_diversifying_strategy(matrix, 1.0)
        s.add_weighting_strategy(weights, 1.0)
        s.add_weighting_strategy(view, 1.0)
        bt.Typicality([weights, weights])
        bt.TwoDimEmbedding(matrix)
        for failing in (lambda: s.add_weighting_strategy(matrix, 1.0),
                        lambda: s.add_diversifying_strategy(cube, 1.0),
                        lambda: bt.Typicality(weights)):
            with pytest.raises(TypeError):
                failing()
        del s
    gc.collect()
    assert [sys.getrefcount(o) for o in objects] == before
    weights.append(1.0)  # BufferError while an export is held
    view.release()
    np.testing.assert_array_equal(matrix, F32)


def test_the_object_keeps_its_own_copy():
    embeddings = F32.copy()
    t = bt.Typicality(embeddings)
    expected = t.calculate_typicality(3)
    embeddings[:] = 0
    assert t.calculate_typicality(3) == expected


def test_python_gets_no_view_of_the_module_memory():
    # A collection during the conversion lets Python code see every memoryview alive; none may
    # be a view over the module's own buffers, which are freed or moved afterwards.
    found = []

    def look(phase, info):
        if phase == "start":
            found.extend(o for o in gc.get_objects()
                         if type(o) is memoryview and o.obj is None and not o.readonly)

    rows = [array.array("f", [1.0, 2.0, 3.0]), array.array("d", [4.0, 5.0, 6.0])] * 3
    threshold = gc.get_threshold()
    gc.callbacks.append(look)
    gc.set_threshold(1)
    try:
        bt.Typicality(rows)
        bt.Selection().add_weighting_strategy(array.array("d", [1.0, 2.0]), 1.0)
    finally:
        gc.set_threshold(*threshold)
        gc.callbacks.remove(look)
    assert found == []


# Another type put where NumPy's array type is looked up, whose instances carry an
# `__array_interface__` of their own pointing at memory the process cannot read: the objects go
# through the element-by-element conversion, which refuses them.
FORGED_ARRAY_TYPES = {
    "SimpleNamespace in a stand-in numpy module": (
        """
        fake = types.ModuleType("numpy")
        fake.ndarray = types.SimpleNamespace
        sys.modules["numpy"] = fake
        forged = types.SimpleNamespace(__array_interface__=interface("<f4", (8, 4), 0))
        """,
        "bt.Typicality(forged)",
        "argument 'embeddings': 'SimpleNamespace' object cannot be converted to 'Sequence'",
    ),
    "Exception at numpy.ndarray": (
        """
        np.ndarray = Exception
        forged = Exception()
        forged.__array_interface__ = interface("<f8", (1 << 20,), 4096)
        """,
        "bt.Selection().add_weighting_strategy(forged, 1.0)",
        "argument 'weights': 'Exception' object cannot be converted to 'Sequence'",
    ),
    # No instance __dict__: a bound method forwards attribute look-ups to its function.
    "bound method at numpy.ndarray": (
        """
        def function():
            pass
        function.__array_interface__ = interface("<f4", (8, 4), 4096)
        np.ndarray = types.MethodType
        forged = types.MethodType(function, object())
        """,
        "bt.Selection().add_diversifying_strategy(forged, 1.0)",
        "argument 'embeddings': 'method' object cannot be converted to 'Sequence'",
    ),
    # Named numpy.ndarray and without an instance __dict__, but a class defined in Python.
    "class ndarray of a module named numpy": (
        """
        class ndarray:
            __module__ = "numpy"
            __slots__ = ("__array_interface__",)
        np.ndarray = ndarray
        forged = ndarray()
        forged.__array_interface__ = interface("<f4", (8, 4), 4096)
        """,
        "bt.TwoDimEmbedding(forged)",
        "argument 'embeddings': 'ndarray' object cannot be converted to 'Sequence'",
    ),
}

FORGED_CHILD = """
import struct
import sys
import types
import numpy as np
import brenmar_tovask as bt

def interface(typestr, shape, address):
    return {{"typestr": typestr, "shape": shape, "data": (address, False), "version": 3}}

def bits(values):
    return struct.pack(f"{{len(values)}}d", *values)

def real_arrays_give_what_their_items_give():
    rng = np.random.default_rng(5)
    embeddings, weights = rng.standard_normal((30, 4)), rng.standard_normal(30).astype(np.float32)
    typicality = [bits(bt.Typicality(e).calculate_typicality(3))
                  for e in (embeddings, embeddings.tolist())]
    picks = []
    for w in (weights, weights.tolist()):
        s = bt.Selection()
        s.add_weighting_strategy(w, 1.0)
        picks.append(s.run_selection(30, 30))
    return typicality[0] == typicality[1] and picks[0] == picks[1]

print(real_arrays_give_what_their_items_give())
real_numpy, real_ndarray = sys.modules["numpy"], np.ndarray
{forge}
try:
    {call}
    print("no error")
except BaseException as error:
    print(type(error).__name__, error, sep=": ")
sys.modules["numpy"], np.ndarray = real_numpy, real_ndarray
print(real_arrays_give_what_their_items_give())
"""


@pytest.mark.parametrize("forge, call, text", FORGED_ARRAY_TYPES.values(),
                         ids=FORGED_ARRAY_TYPES.keys())
def test_a_forged_array_type_is_not_read(python_subprocess, forge, call, text):
    result = python_subprocess(FORGED_CHILD.format(forge=textwrap.dedent(forge), call=call))
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["True", f"TypeError: {text}", "True"]
