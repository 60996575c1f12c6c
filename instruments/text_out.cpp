#include "text_out.h"

namespace bench {

TextOut& TextOut::decimal(uint64_t value)
{
    commit(put_decimal(claim(20), value));
    return *this;
}

TextOut& TextOut::fixed(double value, int decimals)
{
    constexpr std::size_t ROOM = 48;  // any coordinate or voltage, and more
    char* p = claim(ROOM);
    auto [end, error] = std::to_chars(p, p + ROOM, value, std::chars_format::fixed, decimals);
    if (error == std::errc{}) {
        commit(end);
        return *this;
    }
    flush();  // wider than any trace has: printf makes it
    fprintf(out_, "%.*f", decimals, value);
    return *this;
}

}  // namespace bench
