// Draws the host's description of the backdrop and the scene (trendora/support/scene_picture.h) with
// Cairo: the same list of primitives the live view's page draws. Given a raster on the same surface,
// the solid shapes go to it, faster and alike.
#pragma once

#include <cairo.h>

#include <span>

#include "trendora/render/font.h"
#include "trendora/support/scene_picture.h"

namespace trendora::render {

class ShapeRaster;

void PaintScene(cairo_t* cr, std::span<const support::ScenePrimitive> picture, const TextFont& font,
                ShapeRaster* raster = nullptr);

}  // namespace trendora::render
