"""Fashion-MNIST from the Debian package dataset-fashion-mnist, read with the standard library."""

import gzip
import os
import struct

DATA_DIR = os.environ.get("FASHION_MNIST_DIR", "/usr/share/datasets/fashion-mnist")

LABEL_NAMES = [
    "T-shirt/top", "Trouser", "Pullover", "Dress", "Coat",
    "Sandal", "Shirt", "Sneaker", "Bag", "Ankle boot",
]


def _read_idx(name, magic):
    with gzip.open(os.path.join(DATA_DIR, name), "rb") as f:
        data = f.read()
    found, count = struct.unpack(">II", data[:8])
    if found != magic:
        raise ValueError(f"{name}: not an IDX file of the expected kind")
    return count, data


def load(limit=None):
    """Returns (images, labels): images as one bytes object of 784 pixels per image
    (train set first, then test set), labels as a list of ints."""
    images, labels = [], []
    for prefix in ("train", "t10k"):
        count, raw = _read_idx(f"{prefix}-images-idx3-ubyte.gz", 2051)
        rows, cols = struct.unpack(">II", raw[8:16])
        size = rows * cols
        images.extend(raw[16 + i * size:16 + (i + 1) * size] for i in range(count))
        _, raw_labels = _read_idx(f"{prefix}-labels-idx1-ubyte.gz", 2049)
        labels.extend(raw_labels[8:8 + count])
    if limit is not None:
        images, labels = images[:limit], labels[:limit]
    return images, labels
