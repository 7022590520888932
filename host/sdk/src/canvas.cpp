/*
 * Records canvas calls as CanvasCall values instead of drawing them. Each drawing or state method
 * appends one entry to calls_, in the order received, and BeginFrame starts the list afresh.
 * Colour and position are entries of their own, so a reader has to follow the list from its start
 * to know where and in which colour something is drawn.
 */
#include "trendora/host/canvas.h"

namespace trendora::host {

// Bytes count, not characters: "abc" is 24 wide, and one letter of two UTF-8 bytes is 16 wide.
Vector2F MonospaceMetrics(const std::string& text) { return {8.0f * static_cast<float>(text.size()), 16.0f}; }

const char* OpName(CanvasCall::Op op) {
    switch (op) {
        case CanvasCall::Op::SetColor:
            return "SetColor";
        case CanvasCall::Op::SetPosition:
            return "SetPosition";
        // Both overloads share the name the plug-in called; code that must tell them apart
        // compares the op.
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
    // Reached only by a value outside the enum, as the switch covers each Op.
    return "?";
}

CanvasCall MakeCall(CanvasCall::Op op, float a, float b, float c, float d, float e) {
    CanvasCall call;
    call.op = op;
    call.f[0] = a;
    call.f[1] = b;
    call.f[2] = c;
    call.f[3] = d;
    call.f[4] = e;
    return call;
}

namespace {

float F(std::int32_t value) { return static_cast<float>(value); }

}  // namespace

// Calls() returns a reference to this same list, so whoever needs a frame's calls later must copy
// them before the next BeginFrame.
void RecordingCanvas::BeginFrame(std::uint64_t frame) {
    frame_ = frame;
    calls_.clear();
}

void RecordingCanvas::SetColor(LinearColor color) {
    calls_.push_back(MakeCall(CanvasCall::Op::SetColor, color.R, color.G, color.B, color.A));
}

void RecordingCanvas::SetPosition(Vector2 position) {
    calls_.push_back(MakeCall(CanvasCall::Op::SetPosition, F(position.X), F(position.Y)));
}

void RecordingCanvas::DrawString(const std::string& text) {
    CanvasCall call = MakeCall(CanvasCall::Op::DrawString);
    call.text = text;
    calls_.push_back(std::move(call));
}

// The separate op tells a reader that the scales and flags were given, even when they equal the
// defaults.
void RecordingCanvas::DrawString(const std::string& text, float xScale, float yScale, bool dropShadow, bool wrap) {
    CanvasCall call = MakeCall(CanvasCall::Op::DrawStringStyled, xScale, yScale);
    call.shadow = dropShadow;
    call.wrap = wrap;
    call.text = text;
    calls_.push_back(std::move(call));
}

// Measuring leaves no entry. With the monospace metrics, "ab" at scales 2 and 1.5 goes from 16 by
// 16 to 32 by 24.
Vector2F RecordingCanvas::GetStringSize(const std::string& text, float xScale, float yScale) {
    const Vector2F size = metrics_(text);
    return {size.X * xScale, size.Y * yScale};
}

void RecordingCanvas::FillBox(Vector2 size) {
    calls_.push_back(MakeCall(CanvasCall::Op::FillBox, F(size.X), F(size.Y)));
}

void RecordingCanvas::DrawBox(Vector2 size) {
    calls_.push_back(MakeCall(CanvasCall::Op::DrawBox, F(size.X), F(size.Y)));
}

void RecordingCanvas::DrawLine(Vector2 from, Vector2 to) {
    calls_.push_back(MakeCall(CanvasCall::Op::DrawLine, F(from.X), F(from.Y), F(to.X), F(to.Y)));
}

void RecordingCanvas::DrawLine(Vector2 from, Vector2 to, float width) {
    calls_.push_back(MakeCall(CanvasCall::Op::DrawLineWidth, F(from.X), F(from.Y), F(to.X), F(to.Y), width));
}

}  // namespace trendora::host
