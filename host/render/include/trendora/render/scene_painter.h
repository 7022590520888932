// Draws the host's description of the backdrop and the scene (trendora/host/scene_picture.h) with
// Cairo: the same list of primitives the live view's page draws.
#pragma once

#include <cairo.h>

#include "trendora/host/scene_picture.h"
#include "trendora/render/font.h"

namespace trendora::render {

void PaintScene(cairo_t* cr, const host::ScenePicture& picture, const TextFont& font);

}  // namespace trendora::render
