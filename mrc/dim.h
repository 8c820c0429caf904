#pragma once

// A two-dimensional size: x columns (width) by y rows (height). Arithmetic wraps like int32.
class DIM {
public:
    int x = 0;
    int y = 0;

    DIM() = default;
    DIM(int x, int y) : x(x), y(y) {}

    int width() const { return x; }
    int height() const { return y; }
    bool IsSquare() const { return x == y; }
    DIM MinSquare() const;
    DIM MinSquareOffset() const;

    DIM operator+(const DIM& o) const;
    DIM operator+(int v) const { return *this + DIM(v, v); }
    DIM operator*(const DIM& o) const;
    DIM operator*(int v) const { return *this * DIM(v, v); }
    // A zero divisor component gives 0 in that component.
    DIM operator/(const DIM& o) const;
    DIM operator/(int v) const { return *this / DIM(v, v); }
    DIM& operator=(int v);
    bool operator==(const DIM& o) const { return x == o.x && y == o.y; }
    bool operator==(int v) const { return x == v && y == v; }
    bool operator!=(const DIM& o) const { return !(*this == o); }
    bool operator!=(int v) const { return !(*this == v); }
    // Either component larger: not an ordering.
    bool operator>(const DIM& o) const { return x > o.x || y > o.y; }

    void print(const char* name) const;
    void print() const;
};
