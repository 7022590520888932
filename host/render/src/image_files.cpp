/*
 * Encodes Cairo images as PNG in memory and writes the bytes to disk, along with small helpers for
 * frame names and output folders. EncodePng drives libpng, which hands its output piece by piece
 * to Append; rows with alpha pass through ConvertRow first, while opaque rows go in directly. An
 * empty byte vector is how EncodePng signals failure, and WritePng turns that into an error
 * result.
 */
#include "trendora/render/image_files.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

namespace trendora::render {

// Pads the number to at least six digits, so frame 42 with "png" gives "frame-000042.png". Names
// sort in frame order as text up to 999999; larger numbers just get longer.
std::string FrameFileName(std::uint64_t frame, std::string_view extension) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%06llu", static_cast<unsigned long long>(frame));
    return "frame-" + std::string(digits) + "." + std::string(extension);
}

namespace {

// The write callback for libpng: the io pointer is the vector that EncodePng registered with
// png_set_write_fn.
void Append(png_structp png, png_bytep data, png_size_t length) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + length);
}

void NoFlush(png_structp) {}

// One row of an ARGB32 image (native-endian, premultiplied) as RGBA bytes, not premultiplied.
void ConvertRow(const unsigned char* source, int width, std::vector<png_byte>& row) {
    std::size_t out = 0;
    for (int x = 0; x < width; ++x) {
        std::uint32_t pixel;
        std::memcpy(&pixel, source + static_cast<std::size_t>(x) * 4, 4);
        const std::uint32_t a = pixel >> 24;
        for (const int shift : {16, 8, 0}) {
            const std::uint32_t c = (pixel >> shift) & 0xFFu;
            // Undoes the premultiplication with rounding: c = 64 at a = 128 gives (16320 + 64) /
            // 128 = 128. Zero alpha would divide by zero, so it yields black, and the cap at 255
            // covers a channel larger than its alpha.
            row[out++] = static_cast<png_byte>(a == 0 ? 0 : std::min(255u, (c * 255u + a / 2) / a));
        }
        row[out++] = static_cast<png_byte>(a);
    }
}

}  // namespace

std::vector<std::uint8_t> EncodePng(cairo_surface_t* image) {
    std::vector<std::uint8_t> bytes;
    if (cairo_surface_get_type(image) != CAIRO_SURFACE_TYPE_IMAGE) return bytes;
    const cairo_format_t format = cairo_image_surface_get_format(image);
    if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) return bytes;
    // Drawing that Cairo still holds back must reach the pixel memory before it is read below.
    cairo_surface_flush(image);
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const bool alpha = format == CAIRO_FORMAT_ARGB32;

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return bytes;
    }
    std::vector<png_byte> row(static_cast<std::size_t>(width) * (alpha ? 4 : 3));
    // libpng reports errors by longjmp; nothing with a destructor is created past this point.
    if (setjmp(png_jmpbuf(png))) {
        // A libpng error in any call below lands here; the partial output is dropped so that the
        // caller sees an empty result.
        png_destroy_write_struct(&png, &info);
        bytes.clear();
        return bytes;
    }
    png_set_write_fn(png, &bytes, Append, NoFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The fastest compression level and no row filter: quicker encoding for larger files.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    if (!alpha) {
        // Opaque rows go to libpng as they are: it drops the unused byte and orders the channels.
        if constexpr (std::endian::native == std::endian::little) png_set_bgr(png);
        png_set_filler(png, 0, std::endian::native == std::endian::little ? PNG_FILLER_AFTER : PNG_FILLER_BEFORE);
    }
    for (int y = 0; y < height; ++y) {
        // Rows are stride bytes apart, which can be more than width * 4.
        unsigned char* source = data + static_cast<std::ptrdiff_t>(y) * stride;
        if (alpha) {
            ConvertRow(source, width, row);
            png_write_row(png, row.data());
        } else {
            png_write_row(png, source);
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

host::Result<> WritePng(cairo_surface_t* image, const std::filesystem::path& file) {
    const std::vector<std::uint8_t> bytes = EncodePng(image);
    // Encoding comes before the open, so an image that cannot be encoded leaves an existing file
    // untouched.
    if (bytes.empty()) return host::Fail(file.string() + ": cannot encode the image as PNG");
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return host::Fail(file.string() + ": cannot write: " + std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // Saved here because fclose can overwrite errno.
    const int writeError = errno;
    // Buffered bytes may reach the disk only now, so a failed close counts as a failed write.
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed)
        return host::Fail(file.string() + ": cannot write: " + std::strerror(written ? errno : writeError));
    return {};
}

host::Result<> MakeFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return host::Fail(folder.string() + ": cannot create the folder: " + error.message());
    // Catches a path that exists but is something other than a folder.
    if (!std::filesystem::is_directory(folder, error))
        return host::Fail(folder.string() + ": cannot create the folder: Not a directory");
    return {};
}

}  // namespace trendora::render
