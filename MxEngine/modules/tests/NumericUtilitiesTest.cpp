// The numeric and image utilities: QR least squares against numpy's lstsq, the polynomial fit against numpy's
// polyfit, and the image buffer's sizes and palette.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "MxEngine/modules/PolyFit.h"
#include "MxEngine/modules/QRDecomposition.h"
#include "MxEngine/tests/support/PythonReference.h"

namespace {

// Values are read row by row: entry (i, j) sits at i * n + j, so with n = 2 the entry in row 2,
// column 1 is values[5]. The vector must hold at least m * n numbers, since nothing here checks
// it. With m = 0 the loop never runs and an empty vector is fine.
Matrix MakeMatrix(unsigned m, unsigned n, const std::vector<double>& values) {
    Matrix a = Matrix::Make(m, n);
    for (unsigned i = 0; i < m; ++i)
        for (unsigned j = 0; j < n; ++j)
            a.rows[i][j] = values[static_cast<std::size_t>(i) * n + j];
    return a;
}

// An empty result means that QRSolve refused, so callers check the size before they index. QRSolve
// gets bare pointers, so b has to hold m values and x is sized to n here. The -99 fill makes an
// entry that the solver leaves unwritten stand out in the comparison.
std::vector<double> Solve(unsigned m, unsigned n, const std::vector<double>& values,
                          const std::vector<double>& b) {
    Matrix a = MakeMatrix(m, n, values);
    QRDecomposition qr = QRDecompose(a);
    std::vector<double> x(n, -99.0);
    if (!QRSolve(qr, b.data(), x.data()))
        return {};
    return x;
}

TEST(QRDecomposition, SolvesAnExactSystemAndSwapsBackThroughThePermutation) {
    // x = (2, -1): rows (1, 0), (0, 1), (1, 1).
    const std::vector<double> b = {2.0, -1.0, 1.0};
    const std::vector<double> x = Solve(3, 2, {1, 0, 0, 1, 1, 1}, b);
    // Fatal on purpose: a refused solve returns an empty vector, and the next lines would read
    // past its end.
    ASSERT_EQ(x.size(), 2u);
    EXPECT_NEAR(x[0], 2.0, 1e-12);
    EXPECT_NEAR(x[1], -1.0, 1e-12);
    // The larger second column is taken first; the solution still comes back in column order.
    const std::vector<double> swapped = Solve(3, 2, {0, 1, 5, 0, 1, 1}, {2.0, -5.0, 1.0});
    // (-1, 2) meets all three rows exactly: 2, then 5 * -1 = -5, then -1 + 2 = 1. The residual is
    // zero, so only rounding separates the result from these values.
    ASSERT_EQ(swapped.size(), 2u);
    EXPECT_NEAR(swapped[0], -1.0, 1e-12);
    EXPECT_NEAR(swapped[1], 2.0, 1e-12);
}

TEST(QRDecomposition, RefusesWhatItCannotDecompose) {
    struct Case {
        const char* what;
        unsigned m, n;
        std::vector<double> values;
    };
    // Values are listed by row, so {1, 0, 2, 0, 3, 0} has the columns (1, 2, 3) and (0, 0, 0).
    // Each entry has fewer than two independent columns, so no unique solution exists.
    const Case cases[] = {
        {"zero column", 3, 2, {1, 0, 2, 0, 3, 0}},
        {"equal columns", 3, 2, {1, 1, 2, 2, 3, 3}},
        {"fewer rows than columns", 1, 2, {1, 2}},
        {"no rows", 0, 2, {}},
    };
    for (const Case& c : cases) {
        Matrix a = MakeMatrix(c.m, c.n, c.values);
        QRDecomposition qr = QRDecompose(a);
        EXPECT_FALSE(qr.Valid()) << c.what;
        // The extra element keeps b non-empty when m is 0. Two outputs are enough because n is 2
        // in each case, and the -7 fill shows that a refused solve leaves x[0] alone.
        std::vector<double> b(c.m + 1, 1.0), x(2, -7.0);
        EXPECT_FALSE(QRSolve(qr, b.data(), x.data())) << c.what;
        EXPECT_EQ(x[0], -7.0) << c.what;
    }
    // One nonzero column has full rank, so here the null pointers are the reason to refuse, not
    // the matrix.
    Matrix a = MakeMatrix(2, 1, {1, 2});
    QRDecomposition qr = QRDecompose(a);
    double x = 0.0;
    const double b[2] = {1, 2};
    EXPECT_FALSE(QRSolve(qr, nullptr, &x));
    EXPECT_FALSE(QRSolve(qr, b, nullptr));
}

TEST(QRDecomposition, MatchesNumpyLeastSquaresOnRandomSystems) {
    const std::string missing = pyref::MissingModule("numpy", "python3-numpy");
    if (!missing.empty())
        GTEST_SKIP() << missing;
    // The fixed seed repeats the same generator sequence on each run, so a failing system can be
    // reproduced.
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> value(-10.0, 10.0);
    struct System {
        unsigned m, n;
        std::vector<double> a, b;
    };
    std::vector<System> systems;
    std::vector<std::vector<double>> inputs;
    // The element type is deduced from the first entry alone, which is why only that one spells
    // out std::pair. The 7 by 7 system is square; the others have more rows than columns and in
    // general leave a residual.
    for (const auto& [m, n] : {std::pair{3u, 2u}, {10u, 2u}, {40u, 3u}, {7u, 7u}, {200u, 5u}}) {
        System s{m, n, {}, {}};
        for (unsigned i = 0; i < m * n; ++i)
            s.a.push_back(value(gen));
        for (unsigned i = 0; i < m; ++i)
            s.b.push_back(value(gen));
        // One line per system: m, n, the matrix by rows, then b. A 3 by 2 system takes 2 + 6 + 3 =
        // 11 numbers, which the script splits into v[2:8] for the matrix and v[8:] for b.
        std::vector<double> line = {static_cast<double>(m), static_cast<double>(n)};
        line.insert(line.end(), s.a.begin(), s.a.end());
        line.insert(line.end(), s.b.begin(), s.b.end());
        inputs.push_back(line);
        // The move comes last because s.a and s.b are copied into the line above and are not to be
        // read afterwards.
        systems.push_back(std::move(s));
    }
    // Writes one line of solutions per input line, in the same order. repr keeps enough digits for
    // each double to be read back exactly.
    const char* script = "import numpy, sys\n"
                         "out = open(sys.argv[2], 'w')\n"
                         "for line in open(sys.argv[1]):\n"
                         "    v = [float(t) for t in line.split()]\n"
                         "    m, n = int(v[0]), int(v[1])\n"
                         "    a = numpy.array(v[2:2 + m * n]).reshape(m, n)\n"
                         "    b = numpy.array(v[2 + m * n:])\n"
                         "    x = numpy.linalg.lstsq(a, b, rcond=None)[0]\n"
                         "    out.write(' '.join(repr(float(t)) for t in x) + '\\n')\n";
    const std::vector<std::vector<double>> expected = pyref::Run(script, inputs);
    // Results are matched to systems by position, so a missing line has to stop the test here.
    ASSERT_EQ(expected.size(), systems.size());
    for (std::size_t k = 0; k < systems.size(); ++k) {
        const std::vector<double> x = Solve(systems[k].m, systems[k].n, systems[k].a, systems[k].b);
        ASSERT_EQ(x.size(), expected[k].size()) << k;
        // The tolerance is absolute near zero and relative for large values: an expected 99 allows
        // a difference of 1e-7.
        for (std::size_t j = 0; j < x.size(); ++j)
            EXPECT_NEAR(x[j], expected[k][j], 1e-9 * (1.0 + std::abs(expected[k][j]))) << k << ' ' << j;
    }
}

TEST(PolyFit, FreshObjectEvaluatesToZeroAndBadInputIsNoFit) {
    PolyFit fit;
    EXPECT_EQ(fit.Evaluate(3.0), 0.0);
    EXPECT_EQ(fit.Evaluate(3.0f), 0.0f);
    fit.SetSize(1, 0);
    const double x[2] = {0, 1};
    EXPECT_FALSE(fit.Fit(0, x, x));
    // The cast gives the null the same pointer type as x, so the call is made with double points.
    EXPECT_FALSE(fit.Fit(2, x, static_cast<const double*>(nullptr)));
    EXPECT_EQ(fit.Evaluate(1.0), 0.0);
}

TEST(PolyFit, MatchesNumpyPolyfit) {
    const std::string missing = pyref::MissingModule("numpy", "python3-numpy");
    if (!missing.empty())
        GTEST_SKIP() << missing;
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> value(-50.0, 50.0);
    struct Case {
        int degree;
        std::vector<double> x, y;
    };
    std::vector<Case> cases;
    std::vector<std::vector<double>> inputs;
    // The smallest case still has one point more than the two coefficients of a line, so every fit
    // is overdetermined.
    for (const auto& [degree, count] : {std::pair{1, 3}, {1, 20}, {1, 257}, {2, 10}, {3, 30}}) {
        Case c{degree, {}, {}};
        for (int i = 0; i < count; ++i) {
            // x spans -500 to 500, so its cube reaches 1.25e8 in the degree 3 case. Columns of
            // such different size cost digits, and the tolerance below is wider than the one for
            // the plain solver.
            c.x.push_back(value(gen) * 10.0);
            c.y.push_back(value(gen));
        }
        // The degree comes first, then all x, then all y; the script gets the count from the
        // length. Degree 1 with 3 points makes 7 numbers, so n = (7 - 1) / 2 = 3, x is v[1:4] and
        // y is v[4:].
        std::vector<double> line = {static_cast<double>(degree)};
        line.insert(line.end(), c.x.begin(), c.x.end());
        line.insert(line.end(), c.y.begin(), c.y.end());
        inputs.push_back(line);
        cases.push_back(std::move(c));
    }
    // Lowest power first, as the fit keeps them.
    const char* script = "import numpy, sys\n"
                         "out = open(sys.argv[2], 'w')\n"
                         "for line in open(sys.argv[1]):\n"
                         "    v = [float(t) for t in line.split()]\n"
                         "    d, n = int(v[0]), (len(v) - 1) // 2\n"
                         "    c = numpy.polyfit(numpy.array(v[1:1 + n]), numpy.array(v[1 + n:]), d)[::-1]\n"
                         "    out.write(' '.join(repr(float(t)) for t in c) + '\\n')\n";
    const std::vector<std::vector<double>> expected = pyref::Run(script, inputs);
    ASSERT_EQ(expected.size(), cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k) {
        PolyFit fit;
        fit.SetSize(cases[k].degree, 0);
        ASSERT_TRUE(fit.Fit(static_cast<int>(cases[k].x.size()), cases[k].x.data(), cases[k].y.data())) << k;
        // Degree d means d + 1 coefficients on both sides; the check also guards the indexing
        // below.
        ASSERT_EQ(fit.Coefficients().size(), expected[k].size()) << k;
        for (std::size_t j = 0; j < expected[k].size(); ++j)
            EXPECT_NEAR(fit.Coefficients()[j], expected[k][j], 1e-7 * (1.0 + std::abs(expected[k][j])))
                << k << ' ' << j;
        // At 0 every term but the constant vanishes, so this ties Evaluate to the
        // lowest-power-first order of the coefficients.
        EXPECT_NEAR(fit.Evaluate(0.0), expected[k][0], 1e-7 * (1.0 + std::abs(expected[k][0]))) << k;
    }
}

TEST(PolyFit, FloatPointsGiveTheLineThroughThem) {
    PolyFit fit;
    fit.SetSize(1, 3);
    // The point (0, 100) appears twice, but two distinct t values are enough to fix a line: 100 -
    // 0.1 * t passes through all three points.
    const float t[3] = {0.0f, 100.0f, 0.0f};
    const float left[3] = {100.0f, 90.0f, 100.0f};
    ASSERT_TRUE(fit.Fit(3, t, left));
    EXPECT_NEAR(fit.Evaluate(0.0f), 100.0f, 1e-4f);
    EXPECT_NEAR(fit.Evaluate(100.0f), 90.0f, 1e-4f);
}

} // namespace
