// The host's drawing surfaces. A Canvas receives the calls that plug-ins make through CanvasWrapper;
// RecordingCanvas keeps one frame's calls for inspection and recording.
// - Colour and position are canvas state: they hold for every later call of the frame.
// - Text metrics of the recording canvas are deterministic (see MonospaceMetrics) unless a real
//   font's metrics are handed in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pluginsdk/types.h"

namespace trendora::host {

class Canvas {
public:
    virtual ~Canvas() = default;

    virtual void BeginFrame(std::uint64_t /*frame*/) {}
    virtual void EndFrame() {}

    virtual void SetColor(LinearColor color) = 0;
    virtual void SetPosition(Vector2 position) = 0;
    virtual void DrawString(const std::string& text) = 0;
    virtual void DrawString(const std::string& text, float xScale, float yScale, bool dropShadow, bool wrap) = 0;
    virtual Vector2F GetStringSize(const std::string& text, float xScale, float yScale) = 0;
    virtual void FillBox(Vector2 size) = 0;
    virtual void DrawBox(Vector2 size) = 0;
    virtual void DrawLine(Vector2 from, Vector2 to) = 0;
    virtual void DrawLine(Vector2 from, Vector2 to, float width) = 0;
};

// Measures text of `text` at scale 1; the canvas multiplies by the scales.
using TextMetrics = std::function<Vector2F(const std::string& text)>;

// The recording canvas's own metrics: every byte 8 pixels wide, every line 16 pixels high
// (a text without bytes is 0 wide and still 16 high).
Vector2F MonospaceMetrics(const std::string& text);

struct CanvasCall {
    enum class Op : std::uint8_t {
        SetColor,
        SetPosition,
        DrawString,
        DrawStringStyled,
        FillBox,
        DrawBox,
        DrawLine,
        DrawLineWidth
    };

    // The call's numbers in order (see MakeCall), each in the slot of its kind: a number that is a
    // pixel (position, size, line ends) in px, exactly the int the plug-in drew with; any other
    // (colour RGBA, text scales, line width) in f. The other kind's slots stay zero.
    Op op = Op::SetColor;
    std::int32_t px[4] = {0, 0, 0, 0};
    float f[5] = {0, 0, 0, 0, 0};
    bool shadow = false;
    bool wrap = false;
    std::string text;

    bool operator==(const CanvasCall&) const = default;
};

const char* OpName(CanvasCall::Op op);

// How many numbers a call of `op` has, and whether its number `index` is a pixel (kept in px).
int NumberCount(CanvasCall::Op op);
bool IsPixel(CanvasCall::Op op, int index);

// A call with its numbers in order: colour RGBA, position, size, line ends, scales, width. Pixels
// are taken as SaturatingInt does (toward zero, saturated, NaN as 0); the rest as floats.
CanvasCall MakeCall(CanvasCall::Op op, double a = 0, double b = 0, double c = 0, double d = 0, double e = 0);

class RecordingCanvas : public Canvas {
public:
    explicit RecordingCanvas(TextMetrics metrics = MonospaceMetrics) : metrics_(std::move(metrics)) {}

    void BeginFrame(std::uint64_t frame) override;

    void SetColor(LinearColor color) override;
    void SetPosition(Vector2 position) override;
    void DrawString(const std::string& text) override;
    void DrawString(const std::string& text, float xScale, float yScale, bool dropShadow, bool wrap) override;
    Vector2F GetStringSize(const std::string& text, float xScale, float yScale) override;
    void FillBox(Vector2 size) override;
    void DrawBox(Vector2 size) override;
    void DrawLine(Vector2 from, Vector2 to) override;
    void DrawLine(Vector2 from, Vector2 to, float width) override;

    std::uint64_t Frame() const { return frame_; }
    const std::vector<CanvasCall>& Calls() const { return calls_; }
    void Clear() { calls_.clear(); }

private:
    TextMetrics metrics_;
    std::uint64_t frame_ = 0;
    std::vector<CanvasCall> calls_;
};

}  // namespace trendora::host
