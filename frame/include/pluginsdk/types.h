// Value types shared by the host and its plug-ins: positions, sizes and colours.
// Plain aggregates, copied freely; nothing here refers to host state.
#pragma once

#include <cstdint>

struct Vector {
    float X = 0.0f;
    float Y = 0.0f;
    float Z = 0.0f;
};

// Screen pixels: X from the left edge, Y from the top edge.
struct Vector2 {
    std::int32_t X = 0;
    std::int32_t Y = 0;
};

// Measured text: width and height in pixels.
struct Vector2F {
    float X = 0.0f;
    float Y = 0.0f;
};

// Red, green, blue, alpha; this system always sets them on a 0..255 scale.
struct LinearColor {
    float R = 0.0f;
    float G = 0.0f;
    float B = 0.0f;
    float A = 0.0f;
};
