#pragma once
// Covariance and pseudo-inverse helpers of the projection and RBF trainers. The covariance runs in bounded
// column chunks because the trainers see up to the whole training set.

#include "compute/VexaArray.h"

#include <cstdint>

// d x d covariance of the d x n columns of X (float32). n below chunk: one block; otherwise chunks of chunk
// columns, each centred by its own mean, merged as the sample-weighted average of the chunk covariances. A tail
// chunk of one sample joins the chunk before it. Fewer than two samples give zeros. May throw vx::Exception.
vx::Array scatterMatrix(const vx::Array &X, int64_t chunk);

// Pseudo-inverse of the square A restricted to its r largest singular values.
vx::Array solveLeastSquares(const vx::Array &A, int64_t r);
