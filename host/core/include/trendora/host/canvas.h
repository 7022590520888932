// The host's canvas: the calls plug-ins make through CanvasWrapper become one Frame value per drawn
// frame, and every output (pictures, clips, the recording, the live view, the validator) receives
// that value; none of them draws along while the plug-ins draw.
// - Colour and position are canvas state: they hold for every later call of the frame.
// - Text is measured by the TextMetrics the canvas is made with: deterministic (MonospaceMetrics)
//   unless a real font's metrics are handed in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pluginsdk/canvas.h"
#include "pluginsdk/types.h"
#include "trendora/host/numbers.h"

namespace trendora::host {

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

// One drawn frame: its number, the screen it was drawn on and the plug-ins' calls in order.
struct Frame {
    std::uint64_t number = 0;   // counted from 0
    int width = 0, height = 0;  // the screen the plug-ins draw on, in pixels
    std::vector<CanvasCall> calls;

    bool operator==(const Frame&) const = default;
};

// Records the calls of one frame at a time; BeginFrame starts the next (the calls before are gone).
class Canvas final {
public:
    explicit Canvas(TextMetrics metrics = MonospaceMetrics, int width = 1920, int height = 1080);

    void BeginFrame(std::uint64_t number);

    void SetColor(LinearColor color);
    void SetPosition(Vector2 position);
    void DrawString(const std::string& text);
    void DrawString(const std::string& text, float xScale, float yScale, bool dropShadow, bool wrap);
    Vector2F GetStringSize(const std::string& text, float xScale, float yScale) const;
    void FillBox(Vector2 size);
    void DrawBox(Vector2 size);
    void DrawLine(Vector2 from, Vector2 to);
    void DrawLine(Vector2 from, Vector2 to, float width);

    // This canvas as a drawable gets it: calls through the wrapper are recorded here.
    CanvasWrapper Wrapper();

    // The frame begun last, with the calls made since.
    const Frame& Current() const { return frame_; }

private:
    TextMetrics metrics_;
    Frame frame_;
};

}  // namespace trendora::host
