/*
 * Both macros evaluate their expression once and leave the enclosing function on an error, so that
 * function must return a std::expected whose error type can be built from the moved one.
 */
#pragma once
// Unwraps a std::expected or returns its error from the enclosing function.

#include <expected>
#include <utility>

// A GNU statement expression: the return inside it leaves the enclosing function, and its last
// expression is the value of the whole. That value is built by moving before the local result is
// destroyed, so it can initialise a variable.
#define TRY(expr)                                                                                                      \
    ({                                                                                                                 \
        auto _try_result = (expr);                                                                                     \
        if (!_try_result) return std::unexpected(std::move(_try_result.error()));                                      \
        std::move(*_try_result);                                                                                       \
    })

// For std::expected<void, E>: returns the error, if any, from the enclosing function.
#define TRY_VOID(expr)                                                                                                 \
    do {                                                                                                               \
        auto _try_result = (expr);                                                                                     \
        if (!_try_result) return std::unexpected(std::move(_try_result.error()));                                      \
    } while (0)
