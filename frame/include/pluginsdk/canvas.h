/// @file
/// @brief The drawing surface handed to a drawable once per frame.
#pragma once

#include <string>

#include "pluginsdk/export.h"
#include "pluginsdk/ticket.h"
#include "pluginsdk/types.h"

/// The drawing surface handed to a drawable once per frame.
/// - Valid only during that drawable call; copies share the colour and position they set.
/// - Positions and sizes are screen pixels; colours are on the 0..255 scale.
/// - Called on the host's game thread only.
class PLUGINSDK_API CanvasWrapper {
public:
    /// The host's own: a wrapper of the canvas a frame is drawn on.
    explicit CanvasWrapper(pluginsdk::Canvas* canvas) : canvas_(canvas) {}

    /// Sets the colour of every later call of this frame (R, G, B, A from 0 to 255).
    void SetColor(LinearColor color);
    /// Sets the position later calls draw from: text's top-left corner, a box's corner.
    void SetPosition(Vector2 position);
    /// Draws text with its top-left corner at the position, at scale 1.
    void DrawString(const std::string& text);
    /// Draws text with its top-left corner at the position.
    /// @param text the text, UTF-8
    /// @param xScale, yScale how much wider and taller than at scale 1
    /// @param dropShadow whether a dark copy is drawn under it, one pixel down and right
    /// @param wrapText whether the text wraps at the screen's right edge
    void DrawString(const std::string& text, float xScale, float yScale, bool dropShadow, bool wrapText);
    /// The size in pixels that DrawString would cover with this text at these scales.
    Vector2F GetStringSize(const std::string& text, float xScale = 1.0f, float yScale = 1.0f);
    /// Fills a rectangle of `size` pixels from the position.
    void FillBox(Vector2 size);
    /// Outlines a rectangle of `size` pixels from the position.
    void DrawBox(Vector2 size);
    /// Draws a line one pixel wide between two screen points.
    void DrawLine(Vector2 from, Vector2 to);
    /// Draws a line `width` pixels wide between two screen points.
    void DrawLine(Vector2 from, Vector2 to, float width);

private:
    pluginsdk::Canvas* canvas_;
};
