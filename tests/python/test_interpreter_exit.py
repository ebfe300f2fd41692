"""A daemon thread still inside a call of the module when the interpreter exits: the interpreter
ends such a thread when it next reaches for the interpreter lock, from inside whatever the call
was doing. The process must exit as it would without the module: status 0, nothing on stderr."""
import pytest

CHILD = """
import gc, random, threading, time
import brenmar_tovask as bt

class SlowRows:  # rows read lazily, as from disk
    def __len__(self):
        return 100000
    def __getitem__(self, i):
        if i >= 100000:
            raise IndexError(i)
        time.sleep(0.001)
        return [1.0, 2.0, 3.0]

class SlowToDrop(list):
    def __del__(self):
        time.sleep(0.001)

class RowsSlowToDrop:  # each row is dropped by the module once read
    def __len__(self):
        return 100000
    def __getitem__(self, i):
        if i >= 100000:
            raise IndexError(i)
        return SlowToDrop([1.0, 2.0, 3.0])

class SlowNumber:
    def __float__(self):
        time.sleep(0.001)
        return 1.0

def internal_errors_raised_slowly():
    # The internal-error exception, made to run Python code while the module raises it.
    typicality = bt.Typicality([[1.0], [2.0]])
    try:
        typicality.calculate_typicality(0)
    except BaseException as error:
        internal_error = type(error)
    def slow_init(self, *args):
        time.sleep(0.001)
        BaseException.__init__(self, *args)
    internal_error.__init__ = slow_init
    while True:
        try:
            typicality.calculate_typicality(0)
        except internal_error:
            pass

def memory_errors_raised_slowly():
    # The module's MemoryError, made to run Python code while the module raises it: raised while
    # another exception is handled, it is made at once; with no spare MemoryError left, it is
    # allocated, and before 3.12 that allocation may collect garbage, whose callback sleeps.
    calling = [False]
    caller = threading.current_thread()
    def slow_collection(phase, info):
        if calling[0] and threading.current_thread() is caller:
            calling[0] = False
            time.sleep(0.0002)
    kept = [MemoryError() for _ in range(20)]  # empties the free list of MemoryErrors
    gc.callbacks.append(slow_collection)
    gc.set_threshold(1)
    selection = bt.Selection()
    while True:
        try:
            raise KeyError
        except KeyError:
            gc.collect()
            kept.append([])  # after the reset, the next tracked allocation collects
            calling[0] = True
            try:
                selection.run_selection(2**60, 1)
            except MemoryError as error:
                kept.append(error)  # never back on the free list

rng = random.Random(3)
layout = bt.TwoDimEmbedding([[rng.random() for _ in range(10)] for _ in range(3000)])
threading.Thread(target=lambda: {call}, daemon=True).start()
time.sleep(0.1)
print("exiting")
"""

CASES = {
    "typicality reading rows": "bt.Typicality(SlowRows())",
    "layout reading rows": "bt.TwoDimEmbedding(SlowRows())",
    "typicality dropping rows": "bt.Typicality(RowsSlowToDrop())",
    "selection reading rows": "bt.Selection().add_diversifying_strategy(SlowRows(), 1.0)",
    "weights reading numbers":
        "bt.Selection().add_weighting_strategy([SlowNumber()] * 100000, 1.0)",
    # Holds the interpreter lock while the pool works; the exit waits for it between layouts.
    "layouts one after another": "[layout.calculate_2d_embedding() for _ in range(1000)]",
    "internal errors raised": "internal_errors_raised_slowly()",
    "memory errors raised": "memory_errors_raised_slowly()",
}
# Each internal error writes its report to stderr.
REPORTING = {"internal errors raised"}


@pytest.mark.not_under_asan("the sanitizers report the forced unwind that ends the thread")
@pytest.mark.parametrize("case", CASES)
def test_daemon_thread_inside_a_call_at_exit(python_subprocess, case):
    result = python_subprocess(CHILD.format(call=CASES[case]))
    assert (result.returncode, result.stdout) == (0, "exiting\n"), result.stderr
    if case not in REPORTING:
        assert result.stderr == ""


# A call made by a finalizer on the thread that finalizes the interpreter, which holds the lock.
FINALIZER_CHILD = """
import array
import brenmar_tovask as bt

class Rows(list):
    def __del__(self):
        print("rows dropped", flush=True)

def use():
    weights = array.array("d", [1.0, 2.0, 3.0])
    bt.Selection().add_weighting_strategy(weights, 1.0)
    weights.append(4.0)  # BufferError while the array is still exported to the module
    bt.Selection().add_diversifying_strategy(Rows([[1.0], [2.0]]), 1.0)
    print("released", flush=True)

class Cycle:  # collected by the garbage collection at exit
    def __init__(self):
        self.me = self
    def __del__(self, use=use):
        use()

Cycle()
print("exiting", flush=True)
"""


def test_call_from_a_finalizer_at_exit_releases_its_arguments(python_subprocess):
    result = python_subprocess(FINALIZER_CHILD)
    assert (result.returncode, result.stdout, result.stderr) == (
        0, "exiting\nrows dropped\nreleased\n", "")
