"""TwoDimEmbedding on real images: same-label Fashion-MNIST images stay together in the plane."""
import gzip
import os

import numpy as np
import pytest

import brenmar_tovask as bt

DATA = "/usr/share/datasets/fashion-mnist"
ROWS = 2000


def load_idx(path, count):
    with gzip.open(path, "rb") as f:
        raw = f.read()
    ndim = raw[3]
    dims = [int.from_bytes(raw[4 + 4 * i: 8 + 4 * i], "big") for i in range(ndim)]
    return np.frombuffer(raw, dtype=np.uint8, offset=4 + 4 * ndim).reshape(dims)[:count]


def neighbour_label_agreement(points, labels, k=10):
    """Mean share of each point's k nearest other points in the plane that carry its label."""
    p = np.asarray(points, dtype=np.float64)
    squared = ((p[:, None, :] - p[None, :, :]) ** 2).sum(axis=-1)
    np.fill_diagonal(squared, np.inf)
    nearest = np.argpartition(squared, k, axis=1)[:, :k]
    return float((labels[nearest] == labels[:, None]).mean())


def test_same_label_images_stay_together():
    images_path = os.path.join(DATA, "train-images-idx3-ubyte.gz")
    labels_path = os.path.join(DATA, "train-labels-idx1-ubyte.gz")
    if not (os.path.exists(images_path) and os.path.exists(labels_path)):
        pytest.skip(f"Fashion-MNIST not found in {DATA}")
    images = load_idx(images_path, ROWS).reshape(ROWS, -1).astype(np.float32)
    labels = load_idx(labels_path, ROWS).astype(np.int64)

    points = bt.TwoDimEmbedding(images.tolist()).calculate_2d_embedding()
    assert len(points) == ROWS
    # Ten balanced classes: chance is about 0.1. 42 measured runs gave 0.676 to 0.697.
    assert neighbour_label_agreement(points, labels) >= 0.6
