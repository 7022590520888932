/*
 * Turns one frame's canvas calls into a single line of JSON: FrameRecordLine keeps the calls in
 * the order given, and CallJson makes each one an array of a name and its arguments.
 */
#include "trendora/support/frame_record.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace trendora::support {

using host::CanvasCall;

namespace {

using json = nlohmann::ordered_json;

// Pixels are the ints the plug-in drew with, written as they are.
json Pixel(std::int32_t value) { return value; }

// Widened to double: the text reads back as the very same float.
json Number(float value) { return static_cast<double>(value); }

// Which slots of `f` and `px` hold arguments depends on `op`. A styled string is also written as
// DrawString, with six elements instead of two, and a line with a width as DrawLine, with six
// instead of five.
json CallJson(const CanvasCall& call) {
    const float* f = call.f;
    const std::int32_t* px = call.px;
    switch (call.op) {
        case CanvasCall::Op::SetColor:
            return json::array({"SetColor", Number(f[0]), Number(f[1]), Number(f[2]), Number(f[3])});
        case CanvasCall::Op::SetPosition:
            return json::array({"SetPosition", Pixel(px[0]), Pixel(px[1])});
        case CanvasCall::Op::DrawString:
            return json::array({"DrawString", call.text});
        case CanvasCall::Op::DrawStringStyled:
            return json::array({"DrawString", call.text, Number(f[0]), Number(f[1]), call.shadow, call.wrap});
        case CanvasCall::Op::FillBox:
            return json::array({"FillBox", Pixel(px[0]), Pixel(px[1])});
        case CanvasCall::Op::DrawBox:
            return json::array({"DrawBox", Pixel(px[0]), Pixel(px[1])});
        case CanvasCall::Op::DrawLine:
            return json::array({"DrawLine", Pixel(px[0]), Pixel(px[1]), Pixel(px[2]), Pixel(px[3])});
        case CanvasCall::Op::DrawLineWidth:
            return json::array({"DrawLine", Pixel(px[0]), Pixel(px[1]), Pixel(px[2]), Pixel(px[3]), Number(f[4])});
    }
    // Reached only by an op outside the cases above: its name goes out without arguments.
    return json::array({OpName(call.op)});
}

}  // namespace

std::string FrameRecordLine(std::uint64_t frame, const std::vector<host::CanvasCall>& calls) {
    json record = json::object();
    record["frame"] = frame;
    json list = json::array();
    for (const CanvasCall& call : calls) list.push_back(CallJson(call));
    record["calls"] = std::move(list);
    // Indent -1 keeps the record on one line; without `replace`, dump throws on text that is not
    // UTF-8.
    return record.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace trendora::support
