/*
 * Factors a matrix in place, then solves right-hand sides from the result. QRDecompose leaves the
 * Householder vectors on and below the diagonal, the rest of R above it and R's diagonal in work.
 * QRSolve reads all of these through the stored pointer, so the matrix must stay put and
 * unchanged. Each solve also uses work as scratch space, so solves on one decomposition must not
 * overlap.
 */
#include "MxEngine/modules/QRDecomposition.h"

#include <cmath>
#include <utility>

Matrix Matrix::Make(unsigned rows, unsigned columns) {
    Matrix out;
    if (rows == 0 || columns == 0)
        return out;
    out.block_.assign(static_cast<std::size_t>(rows) * columns, 0.0);
    out.rowPointers_.resize(rows);
    for (unsigned i = 0; i < rows; ++i)
        out.rowPointers_[i] = out.block_.data() + static_cast<std::size_t>(i) * columns;
    out.rows = out.rowPointers_.data();
    out.m = rows;
    out.n = columns;
    return out;
}

Matrix::Matrix(Matrix&& other) noexcept {
    *this = std::move(other);
}

Matrix& Matrix::operator=(Matrix&& other) noexcept {
    // Moving a vector hands over its buffer, so the moved row pointers still point into the moved
    // block.
    block_ = std::move(other.block_);
    rowPointers_ = std::move(other.rowPointers_);
    rows = rowPointers_.empty() ? nullptr : rowPointers_.data();
    m = std::exchange(other.m, 0u);
    n = std::exchange(other.n, 0u);
    other.rows = nullptr;
    return *this;
}

QRDecomposition QRDecompose(Matrix& a) {
    QRDecomposition qr;
    qr.a = &a;
    const unsigned m = a.m;
    const unsigned n = a.n;
    if (n == 0 || m < n)
        return qr;
    qr.perm.resize(n);
    for (unsigned i = 0; i < n; ++i)
        qr.perm[i] = i;
    std::vector<double> work(static_cast<std::size_t>(m) + 2 * n, 0.0);
    double** r = a.rows;
    for (unsigned i = 0; i < n; ++i) {
        // The pivot: the remaining column with the largest norm below row i, the first of equals.
        unsigned pivot = i;
        double f = -1.0;
        for (unsigned j = i; j < n; ++j) {
            double s = 0.0;
            for (unsigned k = i; k < m; ++k)
                s += r[k][j] * r[k][j];
            if (s > f) {
                f = s;
                pivot = j;
            }
        }
        // f is the largest remaining norm, so all remaining columns are zero; qr.work is still
        // empty, which makes Valid() false.
        if (f == 0.0) {
            qr.perm.clear();
            return qr;
        }
        if (pivot != i) {
            std::swap(qr.perm[i], qr.perm[pivot]);
            for (unsigned k = 0; k < m; ++k)
                std::swap(r[k][i], r[k][pivot]);
        }
        const double h = r[i][i];
        // g takes the sign opposite to h, so h - g cannot cancel. Column (3, 4) gives f = 25, g =
        // -5 and the vector (8, 4).
        const double g = h >= 0.0 ? -std::sqrt(f) : std::sqrt(f);
        work[i] = g;
        // Column i from row i on becomes the Householder vector.
        r[i][i] = h - g;
        // Half the vector's squared length, here 25 + 15 = 40 against 80, so the reflection below
        // needs no factor 2.
        const double scale = f - g * h;
        for (unsigned k = i + 1; k < n; ++k) {
            double s = 0.0;
            for (unsigned row = i; row < m; ++row)
                s += r[row][k] * r[row][i];
            const double factor = s / scale;
            for (unsigned row = i; row < m; ++row)
                r[row][k] -= factor * r[row][i];
        }
    }
    qr.work = std::move(work);
    return qr;
}

bool QRSolve(QRDecomposition& qr, const double* b, double* x) {
    if (!qr.Valid() || qr.a == nullptr || b == nullptr || x == nullptr)
        return false;
    const unsigned m = qr.a->m;
    const unsigned n = qr.a->n;
    double** r = qr.a->rows;
    const double* diag = qr.work.data();
    double* z = qr.work.data() + n;
    double* y = z + m;
    for (unsigned k = 0; k < m; ++k)
        z[k] = b[k];
    // z = Q^T b, one reflection at a time.
    for (unsigned j = 0; j < n; ++j) {
        double s = 0.0;
        for (unsigned k = j; k < m; ++k)
            s += r[k][j] * z[k];
        // The divisor is (h - g) * g = -scale, in the example 8 * -5 = -40, which is why the step
        // below adds.
        const double factor = s / (r[j][j] * diag[j]);
        for (unsigned k = j; k < m; ++k)
            z[k] += factor * r[k][j];
    }
    for (unsigned i = n; i-- > 0;) {
        double s = z[i];
        for (unsigned j = i + 1; j < n; ++j)
            s -= r[i][j] * y[j];
        y[i] = s / diag[i];
    }
    // perm[j] is the original column now at position j, so this restores the caller's order.
    for (unsigned j = 0; j < n; ++j)
        x[qr.perm[j]] = y[j];
    return true;
}
