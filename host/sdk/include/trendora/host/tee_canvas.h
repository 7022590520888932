// A canvas that hands every call to several canvases in order (record and draw in one run).
// - Text is measured by one chosen canvas, so every canvas sees the layout that measure gives.
// - The canvases belong to the caller and must outlive the tee.
#pragma once

#include <cstddef>
#include <vector>

#include "trendora/host/canvas.h"

namespace trendora::host {

class TeeCanvas final : public Canvas {
public:
    // measurer: index of the canvas whose GetStringSize answers (the first by default).
    explicit TeeCanvas(std::vector<Canvas*> canvases, std::size_t measurer = 0);

    void BeginFrame(std::uint64_t frame) override;
    void EndFrame() override;
    void SetColor(LinearColor color) override;
    void SetPosition(Vector2 position) override;
    void DrawString(const std::string& text) override;
    void DrawString(const std::string& text, float xScale, float yScale, bool dropShadow, bool wrap) override;
    Vector2F GetStringSize(const std::string& text, float xScale, float yScale) override;
    void FillBox(Vector2 size) override;
    void DrawBox(Vector2 size) override;
    void DrawLine(Vector2 from, Vector2 to) override;
    void DrawLine(Vector2 from, Vector2 to, float width) override;

private:
    std::vector<Canvas*> canvases_;
    std::size_t measurer_;
};

}  // namespace trendora::host
