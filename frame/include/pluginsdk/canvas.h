// The drawing surface handed to a drawable once per frame.
// - Valid only during that drawable call; copies share the colour and position they set.
// - Positions and sizes are screen pixels; colours are on the 0..255 scale.
#pragma once

#include <string>

#include "pluginsdk/types.h"

namespace trendora::host {
class Canvas;
}

class CanvasWrapper {
public:
    explicit CanvasWrapper(trendora::host::Canvas* canvas) : canvas_(canvas) {}

    void SetColor(LinearColor color);
    void SetPosition(Vector2 position);
    // Text with its top-left corner at the position.
    void DrawString(const std::string& text);
    void DrawString(const std::string& text, float xScale, float yScale, bool dropShadow, bool wrapText);
    Vector2F GetStringSize(const std::string& text, float xScale = 1.0f, float yScale = 1.0f);
    // Rectangles from the position, filled or outlined.
    void FillBox(Vector2 size);
    void DrawBox(Vector2 size);
    void DrawLine(Vector2 from, Vector2 to);
    void DrawLine(Vector2 from, Vector2 to, float width);

private:
    trendora::host::Canvas* canvas_;
};
