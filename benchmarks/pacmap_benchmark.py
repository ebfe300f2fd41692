#!/usr/bin/env python3
"""Our 2-D layout against the reference `pacmap` package on Fashion-MNIST.

Runs in a separate virtual environment that has `pacmap`, `scikit-learn` and `numpy`
(benchmark tools only, never a dependency of the module), with the C++ executable
`pacmap_layout` built from benchmarks/pacmap_layout.cpp:

    python3 -m venv build/bench-venv
    build/bench-venv/bin/pip install pacmap scikit-learn numpy
    build/bench-venv/bin/python benchmarks/pacmap_benchmark.py \
        --exe build/cmake/benchmarks/pacmap_layout

For each size (all 70,000 images and the first 7,000) it prints the wall time of each side
(ours: the routine's second call in its process; reference: its second fit in this
process, after numba has compiled), the ratio ours / reference, and the leave-one-out
10-NN label accuracy of both layouts.
"""
import argparse
import gzip
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

DATA = "/usr/share/datasets/fashion-mnist"


def load_idx(path):
    with gzip.open(path, "rb") as f:
        raw = f.read()
    dims = [int.from_bytes(raw[4 + 4 * i: 8 + 4 * i], "big") for i in range(raw[3])]
    return np.frombuffer(raw, dtype=np.uint8, offset=4 + 4 * len(dims)).reshape(dims)


def load_fashion_mnist(data_dir):
    images = np.concatenate([load_idx(os.path.join(data_dir, f"{part}-images-idx3-ubyte.gz"))
                             for part in ("train", "t10k")])
    labels = np.concatenate([load_idx(os.path.join(data_dir, f"{part}-labels-idx1-ubyte.gz"))
                             for part in ("train", "t10k")])
    return images.reshape(len(images), -1).astype(np.float32), labels.astype(np.int64)


def knn_accuracy(layout, labels, k=10):
    """Leave-one-out k-NN label accuracy of a layout (majority vote, ties to the lowest label)."""
    from sklearn.neighbors import NearestNeighbors

    nn = NearestNeighbors(n_neighbors=k + 1).fit(layout)
    _, idx = nn.kneighbors(layout)
    rows = np.arange(len(layout))
    # Drop the sample itself wherever it appears (a duplicate point may come first).
    keep = np.ones_like(idx, dtype=bool)
    self_at = idx == rows[:, None]
    has_self = self_at.any(axis=1)
    keep[has_self] = ~self_at[has_self]
    keep[~has_self, -1] = False
    neighbours = idx[keep].reshape(len(layout), k)
    votes = np.zeros((len(layout), labels.max() + 1), dtype=np.int64)
    np.add.at(votes, (rows[:, None].repeat(k, 1), labels[neighbours]), 1)
    return float((votes.argmax(axis=1) == labels).mean())


def run_ours(exe, rows, repeat):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "layout.f32")
        proc = subprocess.run([exe, "--out", out, "--rows", str(rows), "--repeat", str(repeat)],
                              check=True, capture_output=True, text=True)
        runs = [line.split() for line in proc.stdout.splitlines() if line.startswith("run ")]
        layout = np.fromfile(out, dtype=np.float32).reshape(rows, 2)
    stages = dict(zip(runs[-1][4::2], map(float, runs[-1][5::2])))
    return float(runs[-1][3]), layout, stages


def run_reference(x):
    import pacmap

    def fit():
        reducer = pacmap.PaCMAP(n_components=2, n_neighbors=None, MN_ratio=0.5, FP_ratio=2.0,
                                lr=1.0, num_iters=(100, 100, 250), apply_pca=False)
        start = time.perf_counter()
        layout = reducer.fit_transform(x, init="random")
        return time.perf_counter() - start, layout

    fit()  # the first fit compiles numba's kernels
    return fit()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True, help="path of the pacmap_layout executable")
    parser.add_argument("--data", default=DATA)
    parser.add_argument("--sizes", default="70000,7000")
    args = parser.parse_args()

    x_all, y_all = load_fashion_mnist(args.data)
    print(f"threads: BRENMAR_TOVASK_NUM_THREADS={os.environ.get('BRENMAR_TOVASK_NUM_THREADS', '')} "
          f"NUMBA_NUM_THREADS={os.environ.get('NUMBA_NUM_THREADS', '')} cpus={os.cpu_count()}")
    for rows in (int(s) for s in args.sizes.split(",")):
        x, y = np.ascontiguousarray(x_all[:rows]), y_all[:rows]
        ours_s, ours_layout, stages = run_ours(args.exe, rows, repeat=2)
        ref_s, ref_layout = run_reference(x)
        ours_acc = knn_accuracy(ours_layout, y)
        ref_acc = knn_accuracy(np.asarray(ref_layout, dtype=np.float32), y)
        print(f"rows {rows}: ours {ours_s:.2f} s ({', '.join(f'{k} {v:.2f}' for k, v in stages.items())}), "
              f"reference {ref_s:.2f} s, time ratio ours/reference {ours_s / ref_s:.3f}; "
              f"10-NN accuracy ours {ours_acc:.4f}, reference {ref_acc:.4f}, "
              f"difference {ours_acc - ref_acc:+.4f}")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
