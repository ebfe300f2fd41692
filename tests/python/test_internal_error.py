"""Fatal internal errors at the Python boundary."""
import re

import pytest

import brenmar_tovask as bt

REPORT = re.compile(r"thread 'main' panicked at src/[a-z_]+\.cpp:\d+:\d+:\n")


def internal_error(call):
    """Runs `call`, which must end in the internal-error exception; returns that exception."""
    try:
        call()
    except Exception as error:  # noqa: BLE001
        pytest.fail(f"an ordinary exception escaped: {error!r}")
    except BaseException as error:  # noqa: BLE001
        return error
    pytest.fail("no exception")


FATAL_CALLS = [
    # (set-up of a new Selection, call, message, a later good call and its result)
    (lambda s: None, lambda s: s.run_selection(0, 1), "an expected value was missing",
     lambda s: s.run_selection(3, 2), [0, 1]),
    (lambda s: s.add_weighting_strategy([0.5, 2.0, 1.0], 1.0), lambda s: s.run_selection(4, 1),
     "an array operation failed because the shapes are incompatible",
     lambda s: s.run_selection(3, 2), [1, 2]),
    (lambda s: s.add_weighting_strategy([2.0], 1.0), lambda s: s.run_selection(3, 2),
     "The index of the selected_sample (1) is bigger than the number of samples (1)",
     lambda s: s.run_selection(1, 1), [0]),
    (lambda s: None, lambda s: s.run_selection(2**63, 1), "the array shape is too large",
     lambda s: s.run_selection(2, 2), [0, 1]),
    (lambda s: None, lambda s: s.run_selection(2**61, 1), "the capacity overflowed",
     lambda s: s.run_selection(2, 2), [0, 1]),
]


@pytest.mark.parametrize("setup, call, message, later, result", FATAL_CALLS)
def test_internal_error_exception(setup, call, message, later, result, capfd):
    s = bt.Selection()
    setup(s)
    error = internal_error(lambda: call(s))
    assert type(error).__name__ == "PanicException"
    assert type(error).__bases__ == (BaseException,)
    assert error.args == (message,)
    assert str(error) == message
    assert not hasattr(bt, "PanicException")
    # The report went to stderr before the exception was raised.
    stderr = capfd.readouterr().err
    assert REPORT.search(stderr)
    assert f":\n{message}\n" in stderr
    # The borrow was released: the object stays usable.
    assert later(s) == result


def test_internal_error_type_is_created_once():
    first = internal_error(lambda: bt.Selection().run_selection(0, 1))
    second = internal_error(lambda: bt.Selection().run_selection(0, 1))
    assert type(first) is type(second)


def test_failed_diversifying_strategy_appends_nothing():
    s = bt.Selection()
    error = internal_error(lambda: s.add_diversifying_strategy([[1.0, 2.0], [3.0]], 1.0))
    assert "the number of values does not fill the requested array shape" in str(error)
    assert s.run_selection(3, 3) == [0, 1, 2]


@pytest.mark.not_under_asan("ASan aborts on an allocation of this size")
def test_allocation_failure_is_memory_error():
    s = bt.Selection()
    with pytest.raises(MemoryError):
        s.run_selection(2**60, 1)
    assert s.run_selection(2, 2) == [0, 1]


def test_report_on_stderr(python_subprocess):
    result = python_subprocess(
        """
        import brenmar_tovask as bt
        for _ in range(2):
            try:
                bt.Selection().run_selection(0, 1)
            except BaseException as error:
                print(type(error).__module__, type(error).__qualname__, str(error))
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "brenmar_tovask PanicException an expected value was missing"] * 2
    report = REPORT.pattern + r"an expected value was missing\n"
    note = (r"note: run with `BRENMAR_TOVASK_BACKTRACE=1` environment variable to display a "
            r"backtrace\n")
    # Only the first report of the process carries the note.
    assert re.fullmatch(report + note + report, result.stderr), result.stderr


def test_resumed_when_python_code_raises_it_again(python_subprocess):
    result = python_subprocess(
        """
        import brenmar_tovask as bt
        try:
            bt.Selection().run_selection(0, 1)
        except BaseException as error:
            saved = error

        class Raiser:
            def __index__(self):
                raise saved

        s = bt.Selection()
        try:
            s.run_selection(Raiser(), 1)
        except BaseException as error:
            print(type(error) is type(saved), repr(str(error)))
        print(s.run_selection(2, 1))
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["True 'an expected value was missing'", "[0]"]
    stderr = result.stderr
    # One report only: the resumed error is not reported a second time.
    assert stderr.count("panicked at") == 1
    resumed = stderr[stderr.index("---"):]
    lines = resumed.splitlines()
    assert lines[0] == ("--- brenmar_tovask is resuming a fatal internal error raised again by "
                        "Python code ---")
    assert lines[1] == "Python stack trace below:"
    assert lines[2] == "Traceback (most recent call last):"
    assert "in __index__" in resumed
    assert lines[-1] == "brenmar_tovask.PanicException: an expected value was missing"
