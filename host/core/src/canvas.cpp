/*
 * Records drawing instead of painting: the drawing methods of Canvas each append one CanvasCall to
 * the frame's list, so the list keeps the order in which they were called. A call holds pixel
 * coordinates in px and its other numbers in f, at the position the number has among the
 * operation's arguments. IsPixel states that split, MakeCall follows it for plain doubles, and the
 * Canvas methods must fill the same slots. BeginFrame empties the list and has to run before a new
 * frame's calls are recorded.
 */
#include "trendora/host/canvas.h"

#include "sdk_handles.h"
#include "trendora/host/cvars.h"
#include "trendora/host/numbers.h"

namespace trendora::host {

// Counts bytes, not characters: "abc" measures 24 by 16, and a character that takes two bytes in
// the string counts as 16 wide.
Vector2F MonospaceMetrics(const std::string& text) { return {8.0f * static_cast<float>(text.size()), 16.0f}; }

// Two operations can share one name, so the name alone does not tell the plain form from the
// styled or the wide one.
const char* OpName(CanvasCall::Op op) {
    switch (op) {
        case CanvasCall::Op::SetColor:
            return "SetColor";
        case CanvasCall::Op::SetPosition:
            return "SetPosition";
        case CanvasCall::Op::DrawString:
        case CanvasCall::Op::DrawStringStyled:
            return "DrawString";
        case CanvasCall::Op::FillBox:
            return "FillBox";
        case CanvasCall::Op::DrawBox:
            return "DrawBox";
        case CanvasCall::Op::DrawLine:
        case CanvasCall::Op::DrawLineWidth:
            return "DrawLine";
    }
    return "?";
}

// Counts numbers only: text, shadow and wrap are left out, which is why a plain DrawString has 0.
// DrawLineWidth has 5, four coordinates and the width.
int NumberCount(CanvasCall::Op op) {
    switch (op) {
        case CanvasCall::Op::SetColor:
        case CanvasCall::Op::DrawLine:
            return 4;
        case CanvasCall::Op::SetPosition:
        case CanvasCall::Op::DrawStringStyled:
        case CanvasCall::Op::FillBox:
        case CanvasCall::Op::DrawBox:
            return 2;
        case CanvasCall::Op::DrawString:
            return 0;
        case CanvasCall::Op::DrawLineWidth:
            return 5;
    }
    return 0;
}

// Index 4 of DrawLineWidth is the width, so it is not a pixel. Indices beyond an operation's
// numbers give false too.
bool IsPixel(CanvasCall::Op op, int index) {
    switch (op) {
        case CanvasCall::Op::SetPosition:
        case CanvasCall::Op::FillBox:
        case CanvasCall::Op::DrawBox:
            return index >= 0 && index < 2;
        case CanvasCall::Op::DrawLine:
        case CanvasCall::Op::DrawLineWidth:
            return index >= 0 && index < 4;
        case CanvasCall::Op::SetColor:
        case CanvasCall::Op::DrawString:
        case CanvasCall::Op::DrawStringStyled:
            return false;
    }
    return false;
}

// For DrawLineWidth, a to d land in px[0] to px[3] and e in f[4]. Text, shadow and wrap keep their
// defaults, so the caller has to set them.
CanvasCall MakeCall(CanvasCall::Op op, double a, double b, double c, double d, double e) {
    CanvasCall call;
    call.op = op;
    const double numbers[5] = {a, b, c, d, e};
    for (int i = 0; i < 5; ++i) {
        if (IsPixel(op, i)) {
            call.px[i] = SaturatingInt(numbers[i]);
        } else {
            // Numbers the operation does not use end up here as well: for SetPosition, c, d and e
            // go to f[2] to f[4].
            call.f[i] = static_cast<float>(numbers[i]);
        }
    }
    return call;
}

namespace {

CanvasCall PixelCall(CanvasCall::Op op, std::int32_t a, std::int32_t b, std::int32_t c = 0, std::int32_t d = 0) {
    CanvasCall call;
    call.op = op;
    call.px[0] = a;
    call.px[1] = b;
    call.px[2] = c;
    call.px[3] = d;
    return call;
}

}  // namespace

CanvasWrapper Canvas::Wrapper() { return CanvasWrapper(CanvasHandle(this)); }

Canvas::Canvas(TextMetrics metrics, int width, int height) : metrics_(std::move(metrics)) {
    // GetStringSize calls metrics_ without checking it, so it must hold something callable from
    // here on.
    if (!metrics_) metrics_ = MonospaceMetrics;
    frame_.width = width;
    frame_.height = height;
}

// The width and height set by the constructor carry over from frame to frame.
void Canvas::BeginFrame(std::uint64_t number) {
    frame_.number = number;
    frame_.calls.clear();  // keeps its capacity: a frame like the last allocates nothing
}

void Canvas::SetColor(LinearColor color) {
    CanvasCall call;
    call.op = CanvasCall::Op::SetColor;
    call.f[0] = color.R;
    call.f[1] = color.G;
    call.f[2] = color.B;
    call.f[3] = color.A;
    frame_.calls.push_back(std::move(call));
}

void Canvas::SetPosition(Vector2 position) {
    frame_.calls.push_back(PixelCall(CanvasCall::Op::SetPosition, position.X, position.Y));
}

void Canvas::DrawString(const std::string& text) {
    CanvasCall call;
    call.op = CanvasCall::Op::DrawString;
    call.text = text;
    frame_.calls.push_back(std::move(call));
}

void Canvas::DrawString(const std::string& text, float xScale, float yScale, bool dropShadow, bool wrap) {
    CanvasCall call;
    call.op = CanvasCall::Op::DrawStringStyled;
    call.f[0] = xScale;
    call.f[1] = yScale;
    call.shadow = dropShadow;
    call.wrap = wrap;
    call.text = text;
    frame_.calls.push_back(std::move(call));
}

// Measures at scale 1 and multiplies afterwards; with MonospaceMetrics, "abc" at scales 2 and 2
// gives 48 by 32. Nothing is recorded.
Vector2F Canvas::GetStringSize(const std::string& text, float xScale, float yScale) const {
    const Vector2F size = metrics_(text);
    return {size.X * xScale, size.Y * yScale};
}

// The call carries a size but no position, so its order relative to SetPosition matters.
void Canvas::FillBox(Vector2 size) { frame_.calls.push_back(PixelCall(CanvasCall::Op::FillBox, size.X, size.Y)); }

void Canvas::DrawBox(Vector2 size) { frame_.calls.push_back(PixelCall(CanvasCall::Op::DrawBox, size.X, size.Y)); }

void Canvas::DrawLine(Vector2 from, Vector2 to) {
    frame_.calls.push_back(PixelCall(CanvasCall::Op::DrawLine, from.X, from.Y, to.X, to.Y));
}

void Canvas::DrawLine(Vector2 from, Vector2 to, float width) {
    CanvasCall call = PixelCall(CanvasCall::Op::DrawLineWidth, from.X, from.Y, to.X, to.Y);
    // Slot 4 matches the fifth number in MakeCall; f[0] to f[3] stay unset because the coordinates
    // are in px.
    call.f[4] = width;
    frame_.calls.push_back(std::move(call));
}

}  // namespace trendora::host
