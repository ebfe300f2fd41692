"""Module start-up, class registration and the shape of the Selection type."""
import inspect
import sys
import weakref

import pytest

import brenmar_tovask as bt

METHOD_DOCS = {
    # name: (text signature, first line of the doc, byte length of name + signature + doc)
    "add_weighting_strategy": (
        "($self, weights, strength)",
        "Add a weighting strategy to the selection.",
        212,
    ),
    "add_diversifying_strategy": (
        "($self, embeddings, strength)",
        "Add a diversifying strategy to the selection.",
        224,
    ),
    "run_selection": (
        "($self, n_total_samples, n_samples_to_select)",
        "Run the selection algorithm.",
        331,
    ),
}

HEAPTYPE, BASETYPE, HAVE_GC = 1 << 9, 1 << 10, 1 << 14


def test_module_attributes():
    assert bt.__doc__ == ""
    assert bt.__all__[0] == "Selection"
    public = {name for name in vars(bt) if not name.startswith("__")}
    assert public == set(bt.__all__)
    assert all(isinstance(getattr(bt, name), type) for name in bt.__all__)


def test_selection_type_names_and_doc():
    cls = bt.Selection
    assert (cls.__name__, cls.__qualname__) == ("Selection", "Selection")
    assert cls.__module__ == "builtins"
    assert cls.__doc__.startswith("Python wrapper for the Selection class.\n\n")
    assert "native implementation" in cls.__doc__
    assert "--" not in cls.__doc__
    if sys.version_info >= (3, 10):
        assert cls.__text_signature__ == "()"
    assert cls.__init__ is object.__init__


@pytest.mark.parametrize("name", METHOD_DOCS)
def test_method_docs(name):
    signature, first_line, length = METHOD_DOCS[name]
    method = getattr(bt.Selection, name)
    assert method.__text_signature__ == signature
    assert method.__doc__.startswith(first_line + "\n\n# Arguments\n")
    assert len((name + signature + "\n--\n\n" + method.__doc__).encode()) == length
    names = [p.strip("$ ") for p in signature.strip("()").split(",")]
    assert list(inspect.signature(method).parameters) == names


def test_run_selection_doc_names_selected_samples():
    doc = bt.Selection.run_selection.__doc__
    assert "`selected_samples`" in doc
    assert doc.endswith("# Returns\nA list of selected sample indices")


def test_type_flags():
    flags = bt.Selection.__flags__
    assert flags & HEAPTYPE
    assert not flags & BASETYPE
    assert not flags & HAVE_GC


def test_no_subclass_no_attributes_no_weakrefs():
    with pytest.raises(TypeError):
        type("Derived", (bt.Selection,), {})
    s = bt.Selection()
    with pytest.raises(AttributeError):
        s.extra = 1
    assert not hasattr(s, "__dict__")
    with pytest.raises(TypeError):
        weakref.ref(s)
    assert s.run_selection(2, 1) == [0]


def test_method_descriptor_refuses_other_self():
    with pytest.raises(TypeError):
        bt.Selection.run_selection(object(), 1, 1)


def test_second_initialisation_fails(python_subprocess):
    result = python_subprocess(
        """
        import sys
        import brenmar_tovask as first
        s = first.Selection()
        del sys.modules["brenmar_tovask"]
        try:
            import brenmar_tovask
        except ImportError as error:
            print("import:", error)
        print(s.run_selection(3, 2), first.Selection().run_selection(2, 1))
        """
    )
    assert result.returncode == 0, result.stderr
    text = ("brenmar_tovask is built for CPython 3.8 or older and may only be initialized once "
            "per interpreter process")
    assert result.stdout.splitlines() == [f"import: {text}", "[0, 1] [0]"]
