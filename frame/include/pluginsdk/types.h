/// @file
/// @brief Value types shared by the host and its plug-ins: positions, sizes and colours.
/// Plain aggregates, copied freely; nothing here refers to host state.
#pragma once

#include <cstdint>

/// A point or direction in the game's world, in unreal units (uu), or a velocity in uu/s.
struct Vector {
    float X = 0.0f;  ///< along the field's width
    float Y = 0.0f;  ///< along the field's length
    float Z = 0.0f;  ///< up
};

/// Screen pixels: X from the left edge, Y from the top edge.
struct Vector2 {
    std::int32_t X = 0;  ///< pixels from the left edge
    std::int32_t Y = 0;  ///< pixels from the top edge
};

/// Measured text: width and height in pixels.
struct Vector2F {
    float X = 0.0f;  ///< width in pixels
    float Y = 0.0f;  ///< height in pixels
};

/// Red, green, blue, alpha; this system always sets them on a 0..255 scale.
struct LinearColor {
    float R = 0.0f;  ///< red, 0..255
    float G = 0.0f;  ///< green, 0..255
    float B = 0.0f;  ///< blue, 0..255
    float A = 0.0f;  ///< opacity, 0 (clear) to 255 (opaque)
};
