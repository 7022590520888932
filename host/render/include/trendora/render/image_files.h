// Pictures to files: PNG from a Cairo image, and the names of frame files.
// - PNG is encoded with libpng tuned for speed (zlib level 1, no filter): frames are many.
// - Failures come back as results naming the file and the reason; nothing throws.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "trendora/host/result.h"

namespace trendora::render {

// "frame-000123.png" for frame 123 and extension "png"; more digits once frames pass 999999.
std::string FrameFileName(std::uint64_t frame, std::string_view extension);

// The image as PNG bytes: RGB for an opaque image, RGBA (not premultiplied) for ARGB32.
// Empty when the surface is not an RGB24 or ARGB32 image.
std::vector<std::uint8_t> EncodePng(cairo_surface_t* image);

// Writes the image as a PNG file.
host::Result<> WritePng(cairo_surface_t* image, const std::filesystem::path& file);

// Creates the folder and its parents.
host::Result<> MakeFolder(const std::filesystem::path& folder);

}  // namespace trendora::render
