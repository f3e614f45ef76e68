// Unicode simple upper case from the C library's UTF-8 locale.
#include "graph/graph_internal.h"

#include <locale.h>
#include <wctype.h>

namespace graph {

char32_t simple_upper_case(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!utf8) return c;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), utf8));
}

}  // namespace graph
