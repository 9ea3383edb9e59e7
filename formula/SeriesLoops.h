#pragma once
// Element-wise loops over operands that are either a series or one number for every bar.
// Each combination gets a loop of its own with plain pointers, so that the compiler can
// vectorise it instead of testing at every bar which kind an operand is. The result may be
// one of the operands (each bar is read before it is written).

namespace corvane::formula {

template <class F>
void ForEachBar(const double* x, double xNumber, int n, double* r, F f) {
    if (x)
        for (int i = 0; i < n; ++i) r[i] = f(x[i]);
    else
        for (int i = 0; i < n; ++i) r[i] = f(xNumber);
}

template <class F>
void ForEachBar(const double* x, double xNumber, const double* y, double yNumber, int n, double* r,
                F f) {
    if (x && y)
        for (int i = 0; i < n; ++i) r[i] = f(x[i], y[i]);
    else if (x)
        for (int i = 0; i < n; ++i) r[i] = f(x[i], yNumber);
    else if (y)
        for (int i = 0; i < n; ++i) r[i] = f(xNumber, y[i]);
    else
        for (int i = 0; i < n; ++i) r[i] = f(xNumber, yNumber);
}

}  // namespace corvane::formula
