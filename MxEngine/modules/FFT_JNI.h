// Radix-2 FFT of one real signal in double precision, returning the magnitudes of the lower half of the
// spectrum. Owners hold it by std::shared_ptr (std::make_shared).
//
//   Init(n)                  sets the size; the same size again keeps everything, including the last output.
//                            A size that is not a power of two (at least 2) leaves the instance unsized.
//   Magnitudes(in, len)      with len > 0 first sets the size to len; transforms n values of in (null: the
//                            work arrays as they stand) and returns the n/2 magnitudes |X[i]|, unscaled, or
//                            null while unsized. The array belongs to the instance; the next call overwrites
//                            it.
//   Clear()                  frees every array; the instance is unsized again.
//
// Tables and work arrays are built once per size; a transform allocates nothing. Not locked: one owner.
#pragma once

#include <vector>

class FFT_JNI {
public:
    void Init(int n);
    const double* Magnitudes(const float* in, int len);
    void Clear();

private:
    int n_ = 0;
    int log2n_ = 0;
    std::vector<double> cosTable_;
    std::vector<double> sinTable_;
    std::vector<double> re_;
    std::vector<double> im_;
    std::vector<double> magnitude_;
};
