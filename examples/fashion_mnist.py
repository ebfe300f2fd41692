"""Fashion-MNIST from the Debian package dataset-fashion-mnist, as NumPy arrays."""

import gzip
import os

import numpy as np

DATA_DIR = os.environ.get("FASHION_MNIST_DIR", "/usr/share/datasets/fashion-mnist")

LABEL_NAMES = [
    "T-shirt/top", "Trouser", "Pullover", "Dress", "Coat",
    "Sandal", "Shirt", "Sneaker", "Bag", "Ankle boot",
]


def _read_idx(name, magic):
    """The IDX file's data as an array of bytes shaped by its header."""
    with gzip.open(os.path.join(DATA_DIR, name), "rb") as f:
        data = f.read()
    found = int.from_bytes(data[:4], "big")
    if found != magic:
        raise ValueError(f"{name}: not an IDX file of the expected kind")
    dims = [int.from_bytes(data[4 + 4 * i:8 + 4 * i], "big") for i in range(data[3])]
    return np.frombuffer(data, dtype=np.uint8, offset=4 + 4 * len(dims)).reshape(dims)


def load(limit=None):
    """Returns (images, labels): images as an n × 784 float32 array of pixels in [0, 1]
    (train set first, then test set), labels as an array of n class numbers."""
    images = np.concatenate([_read_idx(f"{part}-images-idx3-ubyte.gz", 2051)
                             for part in ("train", "t10k")])
    labels = np.concatenate([_read_idx(f"{part}-labels-idx1-ubyte.gz", 2049)
                             for part in ("train", "t10k")])
    if limit is not None:
        images, labels = images[:limit], labels[:limit]
    return images.reshape(len(images), -1).astype(np.float32) / np.float32(255), labels
