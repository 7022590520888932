// Recordings: any bytes, through the one entry that picks the format, are refused with a reason
// (UTF-16 text as such) or give a recording that can play: at least one frame and one player, times
// strictly growing from 0 for at most a day, every body finite, and the sample at any moment
// finite. Reading holds at most 16 bytes of heap per byte of input, on top of a fixed allowance.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string_view>

#include "trendora/sim/telemetry.h"

namespace {

// The heap held through operator new, and the most it held since the last reset.
std::atomic<std::size_t> held{0};
std::atomic<std::size_t> peak{0};

constexpr std::size_t kBytesPerByte = 16;
constexpr std::size_t kAllowance = 256 * 1024;  // the read buffer, the parser's and the lists' first blocks

bool Finite(const Vector& v) { return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z); }

bool Finite(const trendora::sim::BodyState& body) {
    return !body.present || (Finite(body.location) && Finite(body.velocity) && Finite(body.rotation));
}

void Check(const trendora::sim::TelemetryFrame& frame, std::size_t players) {
    if (frame.cars.size() != players || !Finite(frame.ball) || !std::isfinite(frame.time)) std::abort();
    for (const auto& car : frame.cars) {
        if (!Finite(car)) std::abort();
    }
}

}  // namespace

void* operator new(std::size_t size) {
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) throw std::bad_alloc();
    const std::size_t now = held += malloc_usable_size(memory);
    std::size_t before = peak.load();
    while (now > before && !peak.compare_exchange_weak(before, now)) {
    }
    return memory;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept { return operator new(size, nothrow); }
void operator delete(void* memory) noexcept {
    if (memory != nullptr) held -= malloc_usable_size(memory);
    std::free(memory);
}
void operator delete[](void* memory) noexcept { operator delete(memory); }
void operator delete(void* memory, std::size_t) noexcept { operator delete(memory); }
void operator delete[](void* memory, std::size_t) noexcept { operator delete(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { operator delete(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { operator delete(memory); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace trendora::sim;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t start = held.load();
    peak = start;
    {
        const TelemetryParse parsed = ParseTelemetry(text);
        if (peak.load() - start > kBytesPerByte * size + kAllowance) std::abort();
        // UTF-16, by its mark or by a zero byte beside an ASCII one, is refused as such.
        const bool utf16 = text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF") ||
                           (size >= 2 && (text[0] == '\0') != (text[1] == '\0'));
        if (utf16 && (parsed || parsed.Error().message != "UTF-16 text: save it as UTF-8")) std::abort();
        if (!parsed) {
            if (parsed.Error().message.empty()) std::abort();
            if (DescribeError("fuzz", parsed.Error()).empty()) std::abort();
            return 0;
        }
        const Recording& recording = *parsed;
        const std::size_t players = recording.players.size();
        if (recording.frames.empty() || players == 0 || players > kMaxRecordedPlayers) std::abort();
        if (recording.frames.front().time != 0.0 || !(recording.Duration() <= kMaxRecordingSpan)) std::abort();
        for (std::size_t k = 0; k < recording.frames.size(); ++k) {
            Check(recording.frames[k], players);
            if (k > 0 && !(recording.frames[k].time > recording.frames[k - 1].time)) std::abort();
        }
        const double duration = recording.Duration();
        for (const double at : {0.0, duration / 3.0, duration / 2.0, duration, duration + 1.0, -1.0}) {
            Check(SampleAt(recording, at), players);
        }
        const std::string length = FormatRecordingTime(duration);
        if (length.empty() || length[0] < '0' || length[0] > '9') std::abort();
        if (!WithinRecording(recording, duration)) std::abort();
        for (std::size_t player = 0; player < players; ++player) {
            if (const auto lively = LivelyMoment(recording, player); lively && !(*lively <= duration)) std::abort();
        }
    }
    return 0;
}
