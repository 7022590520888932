/*
 * Forwards every drawing call to each canvas in a list, in list order, so one sequence of calls
 * draws the same thing on all of them. Measuring text needs a single answer, so one chosen canvas
 * gives it. The canvases are held as plain pointers and must outlive their use here.
 */
#include "trendora/host/tee_canvas.h"

#include <algorithm>

namespace trendora::host {

TeeCanvas::TeeCanvas(std::vector<Canvas*> canvases, std::size_t measurer) : canvases_(std::move(canvases)) {
    // Nulls go first, so the loops below need no check and the measurer counts places in the
    // shortened list.
    std::erase(canvases_, nullptr);
    // Clamped to the last canvas: with two canvases, a measurer of 5 becomes 1.
    measurer_ = std::min(measurer, canvases_.empty() ? 0 : canvases_.size() - 1);
}

void TeeCanvas::BeginFrame(std::uint64_t frame) {
    for (Canvas* canvas : canvases_) canvas->BeginFrame(frame);
}

void TeeCanvas::EndFrame() {
    for (Canvas* canvas : canvases_) canvas->EndFrame();
}

void TeeCanvas::SetColor(LinearColor color) {
    for (Canvas* canvas : canvases_) canvas->SetColor(color);
}

void TeeCanvas::SetPosition(Vector2 position) {
    for (Canvas* canvas : canvases_) canvas->SetPosition(position);
}

void TeeCanvas::DrawString(const std::string& text) {
    for (Canvas* canvas : canvases_) canvas->DrawString(text);
}

void TeeCanvas::DrawString(const std::string& text, float xScale, float yScale, bool dropShadow, bool wrap) {
    for (Canvas* canvas : canvases_) canvas->DrawString(text, xScale, yScale, dropShadow, wrap);
}

Vector2F TeeCanvas::GetStringSize(const std::string& text, float xScale, float yScale) {
    // With no canvas to ask, fixed-width metrics scaled on each axis stand in, so layout code
    // still gets a size.
    if (canvases_.empty()) {
        const Vector2F size = host::MonospaceMetrics(text);
        return {size.X * xScale, size.Y * yScale};
    }
    return canvases_[measurer_]->GetStringSize(text, xScale, yScale);
}

void TeeCanvas::FillBox(Vector2 size) {
    for (Canvas* canvas : canvases_) canvas->FillBox(size);
}

void TeeCanvas::DrawBox(Vector2 size) {
    for (Canvas* canvas : canvases_) canvas->DrawBox(size);
}

void TeeCanvas::DrawLine(Vector2 from, Vector2 to) {
    for (Canvas* canvas : canvases_) canvas->DrawLine(from, to);
}

void TeeCanvas::DrawLine(Vector2 from, Vector2 to, float width) {
    for (Canvas* canvas : canvases_) canvas->DrawLine(from, to, width);
}

}  // namespace trendora::host
