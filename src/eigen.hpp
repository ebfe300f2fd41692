// Eigen's dense core, included through here so that one known false warning stays quiet.
#pragma once

// g++ 12 reports `-Wmaybe-uninitialized` inside Eigen's AVX-512 packing and product kernels
// (a vector register that the intrinsic's undefined-value placeholder leaves "unset"); the
// warnings come from Eigen's templates when they are instantiated, so the pragma covers their
// definitions here rather than our call sites.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <Eigen/Core>
#pragma GCC diagnostic pop
