// Eigen's dense core, included through here so that one known false warning stays quiet.
#pragma once

// g++ 12 reports `-Wmaybe-uninitialized` inside Eigen's AVX-512 packing and product kernels,
// whose intrinsics start from a deliberately undefined register. g++ checks the pragma at every
// step of the warning's inlining chain, so covering Eigen's own lines is enough.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <Eigen/Core>
#pragma GCC diagnostic pop
