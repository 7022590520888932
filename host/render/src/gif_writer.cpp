#include "trendora/render/gif_writer.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace trendora::render {
namespace {

constexpr std::size_t kFirstColours = 128;    // the first frame's share of a palette that grows
constexpr std::size_t kFixedColours = 159;    // ... and of one that cannot (with the colour cube)
constexpr std::uint8_t kUnchanged = 255;      // the transparent index: the pixel stays as it was
constexpr std::size_t kEntries = kUnchanged;  // entries for colours: 0 to 254
constexpr long kTableOffset = 13;             // of the global colour table: after the header and screen
// How near an entry a colour must be to be served, in the weighted distance Index measures: a flat
// area within about 2 levels in every channel; any other pixel within about 16.
constexpr long kFlatError = 9 * 2 * 2;
constexpr long kRoughError = 9 * 16 * 16;
// The palette grows when a frame has this many flat pixels, or this many others, that it does not
// serve, times 128 / the entries left: the fewer are left, the larger an area must be to get one.
// It grows by one entry for every kPixelsPerEntry of them, at most a quarter of the entries left.
constexpr std::size_t kFlatUnserved = 4;
constexpr std::size_t kRoughUnserved = 64;
constexpr std::size_t kPixelsPerEntry = 32;
constexpr std::uint16_t kServed = 0x4000, kRoughlyServed = 0x2000, kEntryBits = 0x1FF;
constexpr int kMaxDelay = 65535;  // hundredths of a second: the field's width
// Browsers show a frame of 0 or 1 hundredths for 10: a block that shares a frame's time gets 2.
constexpr int kMinBlockDelay = 2;

int Channel(std::uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFFu); }

struct Bucket {
    std::vector<std::pair<std::uint32_t, std::uint64_t>> colours;  // colour, count
    std::uint64_t population = 0;
    int widest = 0;  // shift of the channel with the largest range: 16, 8 or 0
    int range = 0;

    void Measure() {
        population = 0;
        range = -1;
        for (const int shift : {16, 8, 0}) {
            int low = 255, high = 0;
            for (const auto& [colour, count] : colours) {
                low = std::min(low, Channel(colour, shift));
                high = std::max(high, Channel(colour, shift));
            }
            if (high - low > range) range = high - low, widest = shift;
        }
        for (const auto& entry : colours) population += entry.second;
    }

    PaletteColor Mean() const {
        std::uint64_t sum[3] = {0, 0, 0};
        for (const auto& [colour, count] : colours) {
            sum[0] += static_cast<std::uint64_t>(Channel(colour, 16)) * count;
            sum[1] += static_cast<std::uint64_t>(Channel(colour, 8)) * count;
            sum[2] += static_cast<std::uint64_t>(Channel(colour, 0)) * count;
        }
        const auto mean = [&](std::uint64_t s) { return static_cast<std::uint8_t>((s + population / 2) / population); };
        return {mean(sum[0]), mean(sum[1]), mean(sum[2])};
    }
};

}  // namespace

std::vector<PaletteColor> MedianCut(const std::vector<std::uint32_t>& pixels, std::size_t count) {
    std::unordered_map<std::uint32_t, std::uint64_t> histogram;
    for (const std::uint32_t pixel : pixels) ++histogram[pixel & 0xFFFFFFu];
    std::vector<Bucket> buckets(1);
    buckets[0].colours.assign(histogram.begin(), histogram.end());
    std::sort(buckets[0].colours.begin(), buckets[0].colours.end());  // a fixed order: the same palette every run
    buckets[0].Measure();
    if (buckets[0].colours.empty() || count == 0) return {};
    while (buckets.size() < count) {
        // Split the bucket where a cut helps most: many pixels over a wide range.
        auto best = buckets.end();
        std::uint64_t bestScore = 0;
        for (auto it = buckets.begin(); it != buckets.end(); ++it) {
            const std::uint64_t score = it->population * static_cast<std::uint64_t>(it->range);
            if (it->colours.size() > 1 && score > bestScore) best = it, bestScore = score;
        }
        if (best == buckets.end()) break;
        const int shift = best->widest;
        auto& colours = best->colours;
        std::sort(colours.begin(), colours.end(), [shift](const auto& a, const auto& b) {
            return Channel(a.first, shift) != Channel(b.first, shift)
                       ? Channel(a.first, shift) < Channel(b.first, shift)
                       : a.first < b.first;
        });
        std::uint64_t seen = 0;
        std::size_t cut = 1;
        for (; cut < colours.size(); ++cut) {
            seen += colours[cut - 1].second;
            if (seen * 2 >= best->population) break;
        }
        cut = std::min(cut, colours.size() - 1);
        Bucket upper;
        upper.colours.assign(colours.begin() + static_cast<std::ptrdiff_t>(cut), colours.end());
        colours.resize(cut);
        best->Measure();
        upper.Measure();
        buckets.push_back(std::move(upper));
    }
    std::vector<PaletteColor> palette;
    for (const Bucket& bucket : buckets) palette.push_back(bucket.Mean());
    return palette;
}

GifWriter::GifWriter(std::filesystem::path file, int width, int height, int shrink, int delay)
    : file_(std::move(file)),
      sourceWidth_(std::max(width, 1)),
      sourceHeight_(std::max(height, 1)),
      shrink_(std::clamp(shrink, 1, std::min(sourceWidth_, sourceHeight_))),
      width_(sourceWidth_ / shrink_),
      height_(sourceHeight_ / shrink_),
      delay_(std::clamp(delay, 1, kMaxDelay)) {}

GifWriter::~GifWriter() { (void)Close(); }  // a caller that wants the outcome closes first

void GifWriter::Fail(const std::string& what) {
    if (error_.empty()) error_ = file_.string() + ": " + what;
}

// giflib says only that a write failed; the system's reason is in errno.
std::string GifWriter::WriteFailure(int gifError) {
    if ((gifError == E_GIF_ERR_WRITE_FAILED || gifError == E_GIF_ERR_CLOSE_FAILED || gifError == 0) && errno != 0)
        return std::string("cannot write: ") + std::strerror(errno);
    const char* text = GifErrorString(gifError);
    return std::string("cannot write: ") + (text ? text : "unknown error");
}

// Each GIF pixel is the mean of a shrink x shrink block of the image.
std::vector<std::uint32_t> GifWriter::Shrink(cairo_surface_t* image) const {
    cairo_surface_flush(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    const std::uint32_t area = static_cast<std::uint32_t>(shrink_ * shrink_);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(width_) * 3);
    for (int y = 0; y < height_; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int dy = 0; dy < shrink_; ++dy) {
            const unsigned char* row = data + static_cast<std::ptrdiff_t>(y * shrink_ + dy) * stride;
            for (int x = 0; x < width_ * shrink_; ++x) {
                std::uint32_t pixel;
                __builtin_memcpy(&pixel, row + static_cast<std::size_t>(x) * 4, 4);
                std::uint32_t* sum = &sums[static_cast<std::size_t>(x / shrink_) * 3];
                sum[0] += (pixel >> 16) & 0xFFu;
                sum[1] += (pixel >> 8) & 0xFFu;
                sum[2] += pixel & 0xFFu;
            }
        }
        for (int x = 0; x < width_; ++x) {
            const std::uint32_t* sum = &sums[static_cast<std::size_t>(x) * 3];
            const auto mean = [&](std::uint32_t s) { return (s + area / 2) / area; };
            pixels[static_cast<std::size_t>(y) * width_ + x] = mean(sum[0]) << 16 | mean(sum[1]) << 8 | mean(sum[2]);
        }
    }
    return pixels;
}

void GifWriter::Start(const std::vector<std::uint32_t>& pixels) {
    started_ = true;
    lookup_.assign(std::size_t{1} << 18, 0);

    // Opened here rather than by giflib, so the file gets the usual permissions (0666 less umask).
    const int handle = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (handle < 0) return Fail(std::string("cannot write: ") + std::strerror(errno));
    // A file the colour table can be written into again at Close lets the palette grow.
    growing_ = ::lseek(handle, 0, SEEK_CUR) >= 0 && (patch_ = ::fcntl(handle, F_DUPFD_CLOEXEC, 0)) >= 0;
    palette_ = MedianCut(pixels, growing_ ? kFirstColours : kFixedColours);
    if (!growing_) {
        for (int r = 0; r < 4; ++r) {
            for (int g = 0; g < 6; ++g) {
                for (int b = 0; b < 4; ++b) {
                    palette_.push_back({static_cast<std::uint8_t>(r * 85), static_cast<std::uint8_t>(g * 51),
                                        static_cast<std::uint8_t>(b * 85)});
                }
            }
        }
    }
    int error = 0;
    gif_ = EGifOpenFileHandle(handle, &error);
    if (!gif_) {
        ::close(handle);
        return Fail(WriteFailure(error));
    }
    EGifSetGifVersion(gif_, true);
    const std::vector<std::uint8_t> table = ColourTable();
    std::vector<GifColorType> colours;
    for (std::size_t i = 0; i < table.size(); i += 3) colours.push_back({table[i], table[i + 1], table[i + 2]});
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    const bool ok = map && EGifPutScreenDesc(gif_, width_, height_, 8, 0, map) == GIF_OK;
    GifFreeMapObject(map);
    // Loop for ever.
    const GifByteType loop[3] = {1, 0, 0};
    const bool looped = ok && EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
                        EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_OK &&
                        EGifPutExtensionBlock(gif_, 3, loop) == GIF_OK && EGifPutExtensionTrailer(gif_) == GIF_OK;
    if (!looped) Fail(WriteFailure(gif_->Error));
}

std::vector<std::uint8_t> GifWriter::ColourTable() const {
    std::vector<std::uint8_t> table(256 * 3, 0);
    for (std::size_t i = 0; i < std::min(palette_.size(), kEntries); ++i) {
        table[i * 3] = palette_[i].r, table[i * 3 + 1] = palette_[i].g, table[i * 3 + 2] = palette_[i].b;
    }
    return table;
}

std::uint8_t GifWriter::Index(std::uint32_t rgb, bool* served, bool* roughlyServed) {
    const std::size_t key = ((rgb >> 18) & 0x3Fu) << 12 | ((rgb >> 10) & 0x3Fu) << 6 | ((rgb >> 2) & 0x3Fu);
    std::uint16_t& known = lookup_[key];
    if (known == 0) {
        // Nearest palette colour to the middle of the key's cell, luminance-weighted.
        const int r = static_cast<int>((key >> 12) << 2 | 2), g = static_cast<int>(((key >> 6) & 0x3F) << 2 | 2),
                  b = static_cast<int>((key & 0x3F) << 2 | 2);
        int best = 0;
        long bestDistance = std::numeric_limits<long>::max();
        for (std::size_t i = 0; i < std::min(palette_.size(), kEntries); ++i) {
            const long dr = palette_[i].r - r, dg = palette_[i].g - g, db = palette_[i].b - b;
            const long distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
            if (distance < bestDistance) bestDistance = distance, best = static_cast<int>(i);
        }
        known = static_cast<std::uint16_t>((best + 1) | (bestDistance <= kFlatError ? kServed : 0) |
                                           (bestDistance <= kRoughError ? kRoughlyServed : 0));
    }
    if (served) *served = (known & kServed) != 0;
    if (roughlyServed) *roughlyServed = (known & kRoughlyServed) != 0;
    return static_cast<std::uint8_t>((known & kEntryBits) - 1);
}

// The frame's indices. Where the palette serves its flat areas (pixels like a neighbour in the
// row) or its other pixels badly, and has room, it first grows by entries for those pixels.
std::vector<std::uint8_t> GifWriter::Indices(const std::vector<std::uint32_t>& pixels) {
    std::vector<std::uint8_t> indices(pixels.size());
    std::vector<std::uint32_t> unserved;
    std::size_t flat = 0, rough = 0;
    for (int y = 0; y < height_; ++y) {
        const std::size_t start = static_cast<std::size_t>(y) * width_;
        const std::uint32_t* row = pixels.data() + start;
        for (int x = 0; x < width_; ++x) {
            bool served = true, roughlyServed = true;
            indices[start + x] = Index(row[x], &served, &roughlyServed);
            if (served || !growing_) continue;
            const bool even = (x > 0 && row[x - 1] == row[x]) || (x + 1 < width_ && row[x + 1] == row[x]);
            if (!even && roughlyServed) continue;
            (even ? flat : rough) += 1;
            unserved.push_back(row[x]);
        }
    }
    const std::size_t left = kEntries - std::min(palette_.size(), kEntries);
    const auto enough = [&](std::size_t count, std::size_t least) { return left > 0 && count * left >= least * 128; };
    if ((enough(flat, kFlatUnserved) || enough(rough, kRoughUnserved)) && Grow(unserved)) {
        for (std::size_t i = 0; i < pixels.size(); ++i) indices[i] = Index(pixels[i]);
    }
    return indices;
}

// New entries for colours the palette serves badly: a median cut of them, one entry for every few
// pixels, at most a quarter of the room left.
bool GifWriter::Grow(const std::vector<std::uint32_t>& unserved) {
    if (palette_.size() >= kEntries) return false;
    const std::size_t free = kEntries - palette_.size();
    const std::size_t count =
        std::min({free, std::max<std::size_t>(1, free / 4), (unserved.size() + kPixelsPerEntry - 1) / kPixelsPerEntry});
    const std::vector<PaletteColor> added = MedianCut(unserved, count);
    if (added.empty()) return false;
    palette_.insert(palette_.end(), added.begin(), added.end());
    std::fill(lookup_.begin(), lookup_.end(), std::uint16_t{0});
    return true;
}

void GifWriter::AddFrame(cairo_surface_t* image) {
    if (closed_ || !error_.empty()) return;
    if (cairo_image_surface_get_width(image) != sourceWidth_ ||
        cairo_image_surface_get_height(image) != sourceHeight_) {
        return Fail("a frame of another size");
    }
    const std::vector<std::uint32_t> pixels = Shrink(image);
    if (!started_) {
        Start(pixels);
        if (!error_.empty()) return;
    }
    std::vector<std::uint8_t> indices = Indices(pixels);
    if (screen_.empty()) {
        pending_ = {delay_, {Block{0, 0, width_, height_, indices, false}}};
        hasPending_ = true;
        screen_ = std::move(indices);
        return;
    }
    const std::optional<PixelRect> changed = ChangedIn(indices, {0, 0, width_ - 1, height_ - 1});
    if (!changed && pending_.delay + delay_ <= kMaxDelay) {
        pending_.delay += delay_;
        return;
    }
    Flush();
    Pending next;
    next.delay = delay_;
    if (!changed) {
        next.blocks.push_back(Cut(indices, {0, 0, 0, 0}));  // the delay is full: a one-pixel frame carries the time on
    } else {
        // Far-apart changes (the graph and the mini-map) as two smaller blocks when the frame's
        // time can be shared between them.
        const std::optional<std::pair<PixelRect, PixelRect>> parts =
            delay_ >= 2 * kMinBlockDelay ? SplitChange(indices, *changed) : std::nullopt;
        if (parts) {
            next.blocks.push_back(Cut(indices, parts->first));
            next.blocks.push_back(Cut(indices, parts->second));
        } else {
            next.blocks.push_back(Cut(indices, *changed));
        }
    }
    pending_ = std::move(next);
    hasPending_ = true;
    screen_ = std::move(indices);
}

std::optional<GifWriter::PixelRect> GifWriter::ChangedIn(const std::vector<std::uint8_t>& indices,
                                                         const PixelRect& within) const {
    PixelRect box{within.x1, within.y1, within.x0 - 1, within.y0 - 1};
    for (int y = within.y0; y <= within.y1; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * width_;
        for (int x = within.x0; x <= within.x1; ++x) {
            if (indices[row + x] == screen_[row + x]) continue;
            box.x0 = std::min(box.x0, x), box.x1 = std::max(box.x1, x);
            box.y0 = std::min(box.y0, y), box.y1 = std::max(box.y1, y);
        }
    }
    if (box.x1 < box.x0) return std::nullopt;
    return box;
}

// The widest band of unchanged columns or rows across the changed box cuts it in two, when the
// two boxes of what changed on either side cover at most half of the one box.
std::optional<std::pair<GifWriter::PixelRect, GifWriter::PixelRect>> GifWriter::SplitChange(
    const std::vector<std::uint8_t>& indices, const PixelRect& box) const {
    std::vector<char> column(static_cast<std::size_t>(width_), 0), row(static_cast<std::size_t>(height_), 0);
    for (int y = box.y0; y <= box.y1; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * width_;
        for (int x = box.x0; x <= box.x1; ++x) {
            if (indices[at + x] != screen_[at + x])
                column[static_cast<std::size_t>(x)] = row[static_cast<std::size_t>(y)] = 1;
        }
    }
    std::optional<std::pair<PixelRect, PixelRect>> best;
    long long bestArea = box.Area() / 2;
    for (const bool across : {false, true}) {
        const std::vector<char>& any = across ? row : column;
        const int low = across ? box.y0 : box.x0, high = across ? box.y1 : box.x1;
        int gapStart = 0, gapLength = 0;
        for (int i = low, start = -1; i <= high; ++i) {
            if (any[static_cast<std::size_t>(i)]) {
                start = -1;
                continue;
            }
            if (start < 0) start = i;
            if (i - start + 1 > gapLength) gapStart = start, gapLength = i - start + 1;
        }
        if (gapLength == 0) continue;
        PixelRect before = box, after = box;
        (across ? before.y1 : before.x1) = gapStart - 1;
        (across ? after.y0 : after.x0) = gapStart + gapLength;
        const std::optional<PixelRect> first = ChangedIn(indices, before), second = ChangedIn(indices, after);
        if (!first || !second || first->Area() + second->Area() > bestArea) continue;
        bestArea = first->Area() + second->Area();
        best = std::pair{*first, *second};
    }
    return best;
}

// The box's new indices; inside it, pixels that did not change are transparent: long runs of one index.
GifWriter::Block GifWriter::Cut(const std::vector<std::uint8_t>& indices, const PixelRect& box) const {
    Block block{box.x0, box.y0, box.x1 - box.x0 + 1, box.y1 - box.y0 + 1, {}, true};
    block.indices.reserve(static_cast<std::size_t>(block.w) * block.h);
    for (int y = box.y0; y <= box.y1; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * width_;
        for (int x = box.x0; x <= box.x1; ++x) {
            const std::uint8_t now = indices[row + x];
            block.indices.push_back(now == screen_[row + x] ? kUnchanged : now);
        }
    }
    return block;
}

void GifWriter::Flush() {
    if (!hasPending_ || !gif_ || !error_.empty()) return;
    hasPending_ = false;
    int delayLeft = pending_.delay;
    for (std::size_t i = 0; i < pending_.blocks.size(); ++i) {
        Block& block = pending_.blocks[i];
        // Every block but the last shows for the shortest time players keep; the last for the rest.
        const int delay = i + 1 < pending_.blocks.size() ? kMinBlockDelay : delayLeft;
        delayLeft -= delay;
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        control.DelayTime = delay;
        control.TransparentColor = block.transparent ? kUnchanged : NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        bool ok = EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK &&
                  EGifPutImageDesc(gif_, block.x, block.y, block.w, block.h, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < block.h; ++y) {
            ok = EGifPutLine(gif_, block.indices.data() + static_cast<std::ptrdiff_t>(y) * block.w, block.w) == GIF_OK;
        }
        if (!ok) return Fail(WriteFailure(gif_->Error));
        ++framesWritten_;
    }
}

host::Result<> GifWriter::Close() {
    if (closed_) return Status();
    closed_ = true;
    if (!started_) Fail("no frame was drawn");
    Flush();
    if (gif_) {
        int error = 0;
        errno = 0;
        if (EGifCloseFile(gif_, &error) != GIF_OK) Fail(WriteFailure(error));
        gif_ = nullptr;
    }
    if (patch_ >= 0) {
        // The palette as it grew, in place of the one the header was written with.
        const std::vector<std::uint8_t> table = ColourTable();
        if (error_.empty() &&
            ::pwrite(patch_, table.data(), table.size(), kTableOffset) != static_cast<ssize_t>(table.size()))
            Fail(std::string("cannot write: ") + std::strerror(errno));
        ::close(patch_);
        patch_ = -1;
    }
    return Status();
}

host::Result<> GifWriter::Status() const {
    if (error_.empty()) return {};
    return host::Fail(error_);
}

}  // namespace trendora::render
