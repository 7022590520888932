/*
 * Looks through a list of canvas calls for numbers out of all reason and words the earliest one
 * found as text. FindAbsurdCall hands the calls in order to CheckCall, which picks the numbers and
 * limits to check by operation. The two range checkers answer a sane number with an empty text,
 * which is what their callers test before going on. Each call is judged alone: a position is not
 * weighed together with the box drawn there.
 */
#include "trendora/validate/frame_check.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace trendora::validate {
namespace {

using Op = host::CanvasCall::Op;

std::string Describe(std::size_t index, Op op, std::string_view what, double value, std::string_view rule) {
    char number[32];
    // Ten significant digits show a 32-bit integer in full, even -2147483648.
    std::snprintf(number, sizeof number, "%.10g", value);
    return "call " + std::to_string(index) + ", " + host::OpName(op) + ": " + std::string(what) + " " + number + " " +
           std::string(rule);
}

// Checks one number of a call; an empty text when it is sane.
std::string CheckPixels(std::size_t index, Op op, std::string_view what, std::int32_t value) {
    // Widened to double first, because the magnitude of the smallest 32-bit integer does not fit
    // in a signed 32-bit one.
    if (std::fabs(static_cast<double>(value)) > static_cast<double>(kFarPixels)) {
        char rule[48];
        std::snprintf(rule, sizeof rule, "beyond %.9g pixels", static_cast<double>(kFarPixels));
        return Describe(index, op, what, value, rule);
    }
    return {};
}

std::string CheckBetween(std::size_t index, Op op, std::string_view what, float value, float low, float high) {
    // Has to come before the range test: a NaN compares false both ways and would pass as sane.
    // The limits themselves are allowed, so a red of 255 passes and 255.5 is reported.
    if (!std::isfinite(value)) return Describe(index, op, what, value, "is not a finite number");
    if (value < low || value > high) {
        char range[64];
        std::snprintf(range, sizeof range, "outside %g to %g", static_cast<double>(low), static_cast<double>(high));
        return Describe(index, op, what, value, range);
    }
    return {};
}

std::string CheckCall(std::size_t index, const host::CanvasCall& call) {
    const float* f = call.f;
    const std::int32_t* px = call.px;
    std::string problem;
    // Keeps the earliest problem; later checks still run, but their text is dropped.
    auto first = [&problem](std::string found) {
        if (problem.empty()) problem = std::move(found);
    };
    switch (call.op) {
        case Op::SetColor:
            first(CheckBetween(index, call.op, "red", f[0], 0.0f, 255.0f));
            first(CheckBetween(index, call.op, "green", f[1], 0.0f, 255.0f));
            first(CheckBetween(index, call.op, "blue", f[2], 0.0f, 255.0f));
            first(CheckBetween(index, call.op, "alpha", f[3], 0.0f, 255.0f));
            break;
        case Op::SetPosition:
            first(CheckPixels(index, call.op, "x", px[0]));
            first(CheckPixels(index, call.op, "y", px[1]));
            break;
        case Op::DrawString:
            break;
        case Op::DrawStringStyled:
            first(CheckBetween(index, call.op, "x scale", f[0], 0.0f, kLargestTextScale));
            first(CheckBetween(index, call.op, "y scale", f[1], 0.0f, kLargestTextScale));
            break;
        case Op::FillBox:
        case Op::DrawBox:
            first(CheckPixels(index, call.op, "width", px[0]));
            first(CheckPixels(index, call.op, "height", px[1]));
            break;
        case Op::DrawLineWidth:
            // Falling through checks the end points as for DrawLine, so a bad width is reported
            // ahead of them.
            first(CheckBetween(index, call.op, "line width", f[4], 0.0f, kWidestLine));
            [[fallthrough]];
        case Op::DrawLine:
            first(CheckPixels(index, call.op, "x1", px[0]));
            first(CheckPixels(index, call.op, "y1", px[1]));
            first(CheckPixels(index, call.op, "x2", px[2]));
            first(CheckPixels(index, call.op, "y2", px[3]));
            break;
    }
    return problem;
}

}  // namespace

std::optional<std::string> FindAbsurdCall(const std::vector<host::CanvasCall>& calls) {
    for (std::size_t index = 0; index < calls.size(); ++index) {
        std::string problem = CheckCall(index, calls[index]);
        if (!problem.empty()) return problem;
    }
    return std::nullopt;
}

}  // namespace trendora::validate
