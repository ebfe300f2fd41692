"""Module start-up, class registration and the shape of the class types."""
import inspect
import sys
import weakref

import pytest

import brenmar_tovask as bt

METHOD_DOCS = {
    # (class, method): (text signature, first line of the doc, byte length of
    # name + signature + doc)
    ("Selection", "add_weighting_strategy"): (
        "($self, weights, strength)",
        "Add a weighting strategy to the selection.",
        212,
    ),
    ("Selection", "add_diversifying_strategy"): (
        "($self, embeddings, strength)",
        "Add a diversifying strategy to the selection.",
        224,
    ),
    ("Selection", "run_selection"): (
        "($self, n_total_samples, n_samples_to_select)",
        "Run the selection algorithm.",
        331,
    ),
    ("Typicality", "calculate_typicality"): (
        "($self, num_nearest_neighbors)",
        "Calculate typicality for each embedding.",
        278,
    ),
    ("TwoDimEmbedding", "calculate_2d_embedding"): (
        "($self)",
        "Calculate the 2D embedding for the embeddings.",
        196,
    ),
}

# class: (text signature, calculation named in the doc's second sentence)
CLASSES = {
    "Selection": ("()", "sample selection algorithms"),
    "Typicality": ("(embeddings)", "typicality calculation"),
    "TwoDimEmbedding": ("(embeddings)", "2D embedding calculation"),
}

# class: () -> (a new instance, a check that it still works)
MAKE_AND_USE = {
    "Selection": lambda: (bt.Selection(), lambda s: s.run_selection(2, 1) == [0]),
    "Typicality": lambda: (bt.Typicality([[0.0], [1.0]]),
                           lambda t: len(t.calculate_typicality(1)) == 2),
    "TwoDimEmbedding": lambda: (bt.TwoDimEmbedding([[0.0], [1.0]]),
                                lambda e: len(e.calculate_2d_embedding()) == 2),
}

HEAPTYPE, BASETYPE, HAVE_GC = 1 << 9, 1 << 10, 1 << 14


def test_module_attributes():
    assert bt.__doc__ == ""
    assert bt.__all__ == list(CLASSES)
    public = {name for name in vars(bt) if not name.startswith("__")}
    assert public == set(bt.__all__)
    assert all(isinstance(getattr(bt, name), type) for name in bt.__all__)


@pytest.mark.parametrize("name", CLASSES)
def test_type_names_and_doc(name):
    cls = getattr(bt, name)
    signature, calculation = CLASSES[name]
    assert (cls.__name__, cls.__qualname__) == (name, name)
    assert cls.__module__ == "builtins"
    assert cls.__doc__.startswith(f"Python wrapper for the {name} class.\n\n")
    assert f"native implementation of the {calculation}" in cls.__doc__
    assert "--" not in cls.__doc__
    if sys.version_info >= (3, 10):
        assert cls.__text_signature__ == signature
    assert cls.__init__ is object.__init__


@pytest.mark.parametrize("class_name, name", METHOD_DOCS)
def test_method_docs(class_name, name):
    signature, first_line, length = METHOD_DOCS[class_name, name]
    method = getattr(getattr(bt, class_name), name)
    assert method.__text_signature__ == signature
    assert method.__doc__.startswith(first_line + "\n\n# ")
    assert len((name + signature + "\n--\n\n" + method.__doc__).encode()) == length
    names = [p.strip("$ ") for p in signature.strip("()").split(",") if p.strip("$ ")]
    assert list(inspect.signature(method).parameters) == names


def test_run_selection_doc_names_selected_samples():
    doc = bt.Selection.run_selection.__doc__
    assert "`selected_samples`" in doc
    assert doc.endswith("# Returns\nA list of selected sample indices")


@pytest.mark.parametrize("name", CLASSES)
def test_type_flags(name):
    flags = getattr(bt, name).__flags__
    assert flags & HEAPTYPE
    assert not flags & BASETYPE
    assert not flags & HAVE_GC


@pytest.mark.parametrize("name", CLASSES)
def test_no_subclass_no_attributes_no_weakrefs(name):
    cls = getattr(bt, name)
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})
    s, still_usable = MAKE_AND_USE[name]()
    with pytest.raises(AttributeError):
        s.extra = 1
    assert not hasattr(s, "__dict__")
    with pytest.raises(TypeError):
        weakref.ref(s)
    assert still_usable(s)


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


def test_instances_made_without_the_constructor_are_refused(python_subprocess):
    # A replaced __new__ gets instances whose native state was never built: every method
    # refuses them, deleting them is safe, and instances made by the class still work.
    result = python_subprocess(
        """
        import brenmar_tovask as bt

        calls = {
            "Selection": [
                lambda o: o.add_weighting_strategy([1.0], 1.0),
                lambda o: o.add_diversifying_strategy([[0.0]], 1.0),
                lambda o: o.run_selection(1, 1),
            ],
            "Typicality": [lambda o: o.calculate_typicality(1)],
            "TwoDimEmbedding": [lambda o: o.calculate_2d_embedding()],
        }
        # Made by the classes before their __new__ is replaced.
        good = {
            "Selection": (bt.Selection(), lambda o: o.run_selection(2, 1)),
            "Typicality": (bt.Typicality([[0.0], [1.0]]), lambda o: len(o.calculate_typicality(1))),
            "TwoDimEmbedding": (bt.TwoDimEmbedding([[0.0], [1.0]]),
                                lambda o: len(o.calculate_2d_embedding())),
        }
        for name, methods in calls.items():
            cls = getattr(bt, name)
            cls.__new__ = staticmethod(lambda c, *a, **k: object.__new__(c))
            bare = cls([[0.0], [1.0]]) if name != "Selection" else cls()
            for call in methods:
                try:
                    call(bare)
                    print(name, "no error")
                except RuntimeError as error:
                    print(name, error)
            del bare
            instance, use = good[name]
            print(name, use(instance))
        """
    )
    assert result.returncode == 0, result.stderr
    refused = {name: f"{name} {name} object was not initialized by {name}()"
               for name in CLASSES}
    assert result.stdout.splitlines() == [
        refused["Selection"], refused["Selection"], refused["Selection"], "Selection [0]",
        refused["Typicality"], "Typicality 2",
        refused["TwoDimEmbedding"], "TwoDimEmbedding 2",
    ]
