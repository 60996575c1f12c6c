#include "text_out.h"

#include <cmath>

namespace bench {

// From the right, two digits at a time, then moved into place.
char* TextOut::put_long_decimal(char* p, uint64_t value)
{
    char scratch[20];
    char* const end = scratch + sizeof scratch;
    char* q = end;
    while (value >= 10) {
        q -= 2;
        memcpy(q, DECIMAL_PAIRS.text + 2 * (value % 100), 2);
        value /= 100;
    }
    if (value > 0 || q == end)
        *--q = static_cast<char>('0' + value);
    memcpy(p, q, static_cast<std::size_t>(end - q));
    return p + (end - q);
}

TextOut& TextOut::decimal(uint64_t value)
{
    commit(put_decimal(claim(20), value));
    return *this;
}

// Below 2^52 a double is m / 2^s with a 53-bit integer m and s >= 1; times
// 10^N that still fits in 64 bits, so the rounding is decided exactly, in
// integers, as printf does.
TextOut& TextOut::fixed(double value, int decimals)
{
    static const uint64_t SCALE[] = {1, 10, 100, 1000};
    if (decimals < 0 || decimals > 3 || !(std::fabs(value) < 4503599627370496.0)) {
        flush();  // beyond 2^52: never in a trace, but right all the same
        fprintf(out_, "%.*f", decimals, value);
        return *this;
    }
    if (std::signbit(value)) {
        ch('-');
        value = -value;
    }
    int exponent = 0;
    double fraction = std::frexp(value, &exponent);  // value = fraction * 2^exponent
    uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
    int shift = 53 - exponent;  // value = mantissa / 2^shift, shift >= 1
    uint64_t scaled = mantissa * SCALE[decimals];
    uint64_t whole = 0;
    if (shift < 64) {
        whole = scaled >> shift;
        uint64_t rest = scaled & ((uint64_t{1} << shift) - 1);
        uint64_t half = uint64_t{1} << (shift - 1);
        if (rest > half || (rest == half && (whole & 1) != 0))
            whole++;
    }  // else below 2^-11: even times 1000 it rounds to zero
    decimal(whole / SCALE[decimals]);
    if (decimals > 0) {
        ch('.');
        uint64_t part = whole % SCALE[decimals];
        for (int i = decimals - 1; i >= 0; i--)
            ch(static_cast<char>('0' + (part / SCALE[i]) % 10));
    }
    return *this;
}

}  // namespace bench
