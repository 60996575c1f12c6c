// Text for a file, made in a buffer and written in large blocks: the
// recorders' lines cost a few instructions a field, not a printf a line.
// The numbers come out exactly as printf's %02X, %u and %.Nf make them.
// std::to_chars makes the fixed-point numbers and the long decimals; the
// bytes and the times of a run, a few hundred a run, go two digits at a
// time from the tables below, at a third of to_chars' instructions.
#ifndef INSTRUMENTS_TEXT_OUT_H
#define INSTRUMENTS_TEXT_OUT_H

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace bench {

// Every two-digit number in a base, in order: "000102...".
template <int BASE>
struct DigitPairs {
    char text[2 * BASE * BASE + 1] = {};
    constexpr DigitPairs()
    {
        const char digits[] = "0123456789ABCDEF";
        for (int i = 0; i < BASE * BASE; i++) {
            text[2 * i] = digits[i / BASE];
            text[2 * i + 1] = digits[i % BASE];
        }
    }
};

inline constexpr DigitPairs<16> HEX_PAIRS;
inline constexpr DigitPairs<10> DECIMAL_PAIRS;

class TextOut {
public:
    // The buffer is written before it is read: not cleared first.
    // cppcheck-suppress uninitMemberVar
    explicit TextOut(FILE* out) : out_(out) {}
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;
    ~TextOut() { flush(); }

    TextOut& text(const char* s, std::size_t n)
    {
        if (n > sizeof buffer_ - used_) {
            flush();
            if (n > sizeof buffer_) {
                fwrite(s, 1, n, out_);
                return *this;
            }
        }
        memcpy(buffer_ + used_, s, n);
        used_ += n;
        return *this;
    }
    TextOut& text(const char* s) { return text(s, strlen(s)); }

    TextOut& ch(char c)
    {
        room(1);
        buffer_[used_++] = c;
        return *this;
    }

    // A byte as two upper-case hex digits: printf's %02X.
    TextOut& hex2(uint8_t value)
    {
        commit(put_hex2(claim(2), value));
        return *this;
    }
    // printf's %u for any 64-bit value.
    TextOut& decimal(uint64_t value);
    // printf's %.Nf: the nearest decimal, a tie to even; a negative N is
    // none given, six places.
    TextOut& fixed(double value, int decimals);

    // For a line made in place: room for up to n bytes at the returned
    // pointer, then commit() with the end of what was written.
    char* claim(std::size_t n)
    {
        room(n);
        return buffer_ + used_;
    }
    void commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_); }

    // Writers for claimed room; each returns the end of what it wrote.
    static char* put_hex2(char* p, uint8_t value)
    {
        memcpy(p, HEX_PAIRS.text + 2 * std::size_t{value}, 2);
        return p + 2;
    }
    // Up to 20 digits at p. Below 10^8 (every time in a run up to 100 ms)
    // in groups of four digits, two at a time.
    static char* put_decimal(char* p, uint64_t value)
    {
        if (value >= 100000000)
            return std::to_chars(p, p + 20, value).ptr;
        auto v = static_cast<uint32_t>(value);
        if (v < 10000)
            return put_up_to_4_digits(p, v);
        p = put_up_to_4_digits(p, v / 10000);
        return put_4_digits(p, v % 10000);
    }

    void flush()
    {
        if (used_ > 0)
            fwrite(buffer_, 1, used_, out_);
        used_ = 0;
    }

private:
    static char* put_pair(char* p, uint32_t two_digits)
    {
        memcpy(p, DECIMAL_PAIRS.text + 2 * std::size_t{two_digits}, 2);
        return p + 2;
    }

    static char* put_4_digits(char* p, uint32_t v) { return put_pair(put_pair(p, v / 100), v % 100); }

    static char* put_up_to_4_digits(char* p, uint32_t v)
    {
        if (v < 10) {
            *p = static_cast<char>('0' + v);
            return p + 1;
        }
        if (v < 100)
            return put_pair(p, v);
        if (v < 1000) {
            *p = static_cast<char>('0' + v / 100);
            return put_pair(p + 1, v % 100);
        }
        return put_4_digits(p, v);
    }

    void room(std::size_t n)
    {
        if (n > sizeof buffer_ - used_)
            flush();
    }

    FILE* out_;
    std::size_t used_ = 0;
    char buffer_[8192];
};

}  // namespace bench

#endif
