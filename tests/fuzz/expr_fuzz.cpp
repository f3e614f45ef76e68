// fuzz-deps: expr_lang
// Feeds arbitrary bytes to the expression evaluator, with a resolver that knows a few
// variables (one of them a function), and checks the outcome's shape: a value exactly on
// success, always finite, with no error text; an error text on every failure; and the same
// outcome again from the same generator seed.
#include "expr_lang/expr_lang.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

expr_lang::Value resolve(std::string_view name, void *user_data) {
    check(user_data != nullptr);
    check(!name.empty());
    if (name == "a" || name == "a.x" || name == "a[0]") return expr_lang::number_value(0.25);
    if (name == "t") return expr_lang::number_value(-3);
    if (name == "f") return expr_lang::function_value(expr_lang::Function::sqrt);
    if (name == "n") return expr_lang::number_value(NAN);
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    int user_data = 0;
    expr_lang::Random_Generator first(size), second(size);
    const expr_lang::Result r = expr_lang::evaluate(text, resolve, &user_data, &first);
    if (r.value) {
        check(r.finite);
        check(std::isfinite(*r.value));
        check(r.error.empty());
    } else {
        check(!r.error.empty());
    }
    const expr_lang::Result again = expr_lang::evaluate(text, resolve, &user_data, &second);
    check(again.value.has_value() == r.value.has_value());
    if (r.value) check(*again.value == *r.value);
    check(again.finite == r.finite);
    check(again.error == r.error);
    return 0;
}
