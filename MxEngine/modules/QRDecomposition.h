// Least squares by Householder QR decomposition with column pivoting: the matrix is decomposed in place and
// each right-hand side is solved against the decomposition.
//
//   Matrix m = Matrix::Make(rows, columns)   row-pointer matrix over one block; rows 0 gives an empty one.
//   QRDecomposition qr = QRDecompose(m)      decomposes m in place (m must outlive qr). Fails unless
//                                            rows >= columns > 0, and when a remaining column has norm 0
//                                            (a rank-deficient matrix).
//   QRSolve(qr, b, x)                        x (columns values) minimises |m x - b| over b (rows values);
//                                            false for a failed decomposition or a null b or x.
//
// Nothing is shared: every matrix and decomposition belongs to its caller.
#pragma once

#include <vector>

struct Matrix {
    double** rows = nullptr;
    unsigned m = 0;
    unsigned n = 0;

    static Matrix Make(unsigned rows, unsigned columns);
    Matrix() = default;
    Matrix(Matrix&& other) noexcept;
    Matrix& operator=(Matrix&& other) noexcept;
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;

private:
    std::vector<double> block_;
    std::vector<double*> rowPointers_;
};

struct QRDecomposition {
    Matrix* a = nullptr;
    std::vector<unsigned> perm;
    // The n diagonal values of R, then room for the right-hand side (m values) and the solution (n values);
    // empty when the decomposition failed.
    std::vector<double> work;

    bool Valid() const { return !work.empty(); }
};

QRDecomposition QRDecompose(Matrix& a);
bool QRSolve(QRDecomposition& qr, const double* b, double* x);
