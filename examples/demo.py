"""Curates a subset of Fashion-MNIST: typicality-weighted, diverse picks, and a 2-D layout
of the images with the picks marked, saved as a PNG."""

import argparse
import os
import sys
import time
from collections import Counter

import numpy as np

import brenmar_tovask as bt

sys.path.insert(0, os.path.dirname(__file__))
import fashion_mnist  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--samples", type=int, default=10000, help="images to use")
    parser.add_argument("--picks", type=int, default=30, help="images to select")
    parser.add_argument("--neighbors", type=int, default=10, help="neighbours for typicality")
    parser.add_argument("--out", default="out/fashion_mnist_layout.png")
    args = parser.parse_args()

    images, labels = fashion_mnist.load(args.samples)  # n × 784 float32, n labels
    print(f"Fashion-MNIST: {images.shape[0]} images of {images.shape[1]} pixels")

    start = time.perf_counter()
    typicality = bt.Typicality(images).calculate_typicality(args.neighbors)
    print(f"typicality ({args.neighbors} neighbours): {time.perf_counter() - start:.2f} s")

    start = time.perf_counter()
    selection = bt.Selection()
    selection.add_weighting_strategy(typicality, 1.0)
    selection.add_diversifying_strategy(images, 1.0)
    picks = selection.run_selection(len(images), args.picks)
    print(f"selection of {args.picks}: {time.perf_counter() - start:.2f} s")
    for rank, index in enumerate(picks):
        print(f"  {rank:3d}. image {index:6d}  {fashion_mnist.LABEL_NAMES[labels[index]]:<12}"
              f" typicality {typicality[index]:.3f}")
    counts = Counter(fashion_mnist.LABEL_NAMES[labels[i]] for i in picks)
    print("labels of the picks:", ", ".join(f"{k} {v}" for k, v in counts.most_common()))

    start = time.perf_counter()
    points = np.array(bt.TwoDimEmbedding(images).calculate_2d_embedding())
    print(f"2-D layout: {time.perf_counter() - start:.2f} s")
    plot(points, labels, picks, args.out)
    print(f"wrote {args.out}")


def plot(points, labels, picks, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    fig, ax = plt.subplots(figsize=(9, 8), dpi=110)
    scatter = ax.scatter(points[:, 0], points[:, 1], c=labels, cmap="tab10", s=1.5, alpha=0.6,
                         linewidths=0)
    ax.scatter(points[picks, 0], points[picks, 1], facecolors="none",
               edgecolors="black", s=60, linewidths=1.2, label="picked")
    handles = [plt.Line2D([], [], marker="o", linestyle="", color=scatter.cmap(scatter.norm(k)),
                          label=name) for k, name in enumerate(fashion_mnist.LABEL_NAMES)]
    handles.append(plt.Line2D([], [], marker="o", linestyle="", markerfacecolor="none",
                              markeredgecolor="black", label="picked"))
    ax.legend(handles=handles, loc="upper right", fontsize=7, markerscale=1.0)
    ax.set_title("Fashion-MNIST in 2-D (PaCMAP), typical and diverse picks circled")
    ax.set_xticks([])
    ax.set_yticks([])
    fig.tight_layout()
    fig.savefig(path)


if __name__ == "__main__":
    main()
