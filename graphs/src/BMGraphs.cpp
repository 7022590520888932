// BMGraphs: construction, sample intake, the settings snapshot and the drawing of a frame.
//
// [SECTION] Lifecycle
// [SECTION] Intake
// [SECTION] Cvars and the settings snapshot
// [SECTION] Frame: title, background, scale, outline
// [SECTION] Line graph
// [SECTION] Bar graphs
//
// Drawing follows one rule where the arithmetic gives no number (a division by zero with
// maxSteps 1, with lo equal to hi, or with hi 0): the element that needs it (a segment, a box, a
// reference line, a label) is left out, its SetPosition with it. Colours are canvas state and are
// still set, so every other call of the frame stays as it is. Finite results beyond the int range
// saturate, and so does every pixel sum, the snapshot's own integers included (another plug-in may
// register the cvars without bounds).
#include "BMGraphs.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "graph_math.h"
#include "trendora/graph_cvars.h"
#include "trendora/guard.h"

using trendora::graphs::AddSaturated;
using trendora::graphs::Div;
using trendora::graphs::Minus;
using trendora::graphs::Plus;
using trendora::graphs::Px;
using trendora::graphs::Trunc;

namespace {

// [SECTION] Frame geometry
// The frame every kind shares around the graph area (L, T, W, H): distances in pixels, colours on
// the 0 to 255 scale, alpha shares as fractions of the graph opacity.
constexpr int kScaleLabelGap = 5;          // a line graph's scale and end labels end this far left of L
constexpr int kCaptionDrop = 5;            // splitbar captions: their top this far below T
constexpr int kSideGap = 10;               // legends and row labels start this far right of L + W,
                                           // multibar group captions end this far left of L
constexpr int kEndLabelDrop = 10;          // bar kinds' end labels: their top this far below T + H
constexpr int kWarningDrop = 25;           // bar kinds' warning: its top this far below T + H (a line
                                           // graph's is on T + H, under its end label)
constexpr int kOutlineOffset = 2;          // the outline stands this far outside the background,
constexpr int kOutlineGrowth = 4;          // so it is this much wider and taller
constexpr float kBackgroundGrey = 100.0f;  // the background's red, green and blue
constexpr float kLabelAlpha = 0.75f;       // reference labels' share of the opacity
constexpr float kLineAlpha = 0.25f;        // reference lines' share
constexpr float kOpaque = 255.0f;
constexpr float kAxisWidth = 2.0f;  // the line graph's zero line and the splitbar's centre line
const std::string kWarning = "TOO MANY REFERENCE LINES! Reduce range, or increase reference lines steps value.";

LinearColor White(float alpha) { return {255.0f, 255.0f, 255.0f, alpha}; }

// A series colour with its alpha scaled by the graph opacity.
LinearColor Faded(LinearColor color, float opacity) {
    color.A = color.A * opacity;
    return color;
}

// Byte-for-byte equality. Series names are short: those of 8 to 16 bytes compare as two
// overlapping 8-byte words, without a call.
bool SameName(const std::string& a, const std::string& b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    if (n < 8 || n > 16) return std::memcmp(a.data(), b.data(), n) == 0;
    std::uint64_t a0, b0, a1, b1;
    std::memcpy(&a0, a.data(), 8);
    std::memcpy(&b0, b.data(), 8);
    std::memcpy(&a1, a.data() + n - 8, 8);
    std::memcpy(&b1, b.data() + n - 8, 8);
    return a0 == b0 && a1 == b1;
}

// The first label of that exact name: it colours the series.
const GraphLabel* FindLabel(const std::vector<GraphLabel>& labels, const std::string& name) {
    for (const GraphLabel& label : labels) {
        if (SameName(label.name, name)) return &label;
    }
    return nullptr;
}

int Count(std::size_t size) { return static_cast<int>(size); }  // sample stores stay far below INT_MAX

// Styled text: the label scale on both axes, shadow and wrap from the snapshot.
struct TextStyle {
    float scale;
    bool shadow;
    bool wrap;
};

// The drawing primitives, each left out whole when a number it needs has no value.
class Pen {
public:
    Pen(CanvasWrapper& canvas, TextStyle style) : canvas_(canvas), style_(style) {}

    void Color(LinearColor color) { canvas_.SetColor(color); }
    Vector2F Measure(const std::string& text) { return canvas_.GetStringSize(text, style_.scale, style_.scale); }
    Vector2F MeasurePlain(const std::string& text) { return canvas_.GetStringSize(text, 1.0f, 1.0f); }

    void Styled(Px x, Px y, const std::string& text) { Text(x, y, text, style_); }
    void Text(Px x, Px y, const std::string& text, TextStyle style) {
        if (!Place(x, y)) return;
        canvas_.DrawString(text, style.scale, style.scale, style.shadow, style.wrap);
    }
    void Plain(Px x, Px y, const std::string& text) {
        if (!Place(x, y)) return;
        canvas_.DrawString(text);
    }
    void Fill(Px x, Px y, Px w, Px h) {
        if (!w || !h || !Place(x, y)) return;
        canvas_.FillBox({*w, *h});
    }
    void Outline(Px x, Px y, Px w, Px h) {
        if (!w || !h || !Place(x, y)) return;
        canvas_.DrawBox({*w, *h});
    }
    void Line(Px x1, Px y1, Px x2, Px y2) {
        if (!x1 || !y1 || !x2 || !y2) return;
        canvas_.DrawLine({*x1, *y1}, {*x2, *y2});
    }
    void Line(Px x1, Px y1, Px x2, Px y2, float width) {
        if (!x1 || !y1 || !x2 || !y2) return;
        canvas_.DrawLine({*x1, *y1}, {*x2, *y2}, width);
    }

private:
    bool Place(Px x, Px y) {
        if (!x || !y) return false;
        canvas_.SetPosition({*x, *y});
        return true;
    }

    CanvasWrapper& canvas_;
    TextStyle style_;
};

// A mark of three adjacent vertical lines at a point, from two pixels above it to one below.
void DrawVertexMark(CanvasWrapper& canvas, int x, int y) {
    const int markTop = AddSaturated(y, -2);
    const int markBottom = AddSaturated(y, 1);
    for (int dx = -1; dx <= 1; ++dx) {
        const int markX = AddSaturated(x, dx);
        canvas.DrawLine({markX, markTop}, {markX, markBottom});
    }
}

// A legend: one styled name per label, each below the one before by its measured height.
void DrawLegend(Pen& pen, const std::vector<GraphLabel>& labels, Px x, Px y, float opacity) {
    Px row = y;
    for (const GraphLabel& label : labels) {
        pen.Color(Faded(label.color, opacity));
        pen.Styled(x, row, label.name);
        row = Plus(row, Trunc(pen.Measure(label.name).Y));
    }
}

// A bar row's label: its series name at x, centred on the row, in the colour already set.
void DrawRowLabel(Pen& pen, const std::string& name, Px x, int rowCentre) {
    const Vector2F size = pen.Measure(name);
    pen.Styled(x, Minus(rowCentre, Trunc(size.Y * 0.5f)), name);
}

}  // namespace

// [SECTION] Lifecycle

BMGraphs::BMGraphs(std::shared_ptr<CVarManagerWrapper> cvarManager, std::shared_ptr<GameWrapper> game)
    : cvarManagerWrapper(std::move(cvarManager)), gameWrapper(std::move(game)) {
    // A graph reads the companion's cvars; ask the host to load it, then to re-read the pages.
    if (cvarManagerWrapper) {
        cvarManagerWrapper->executeCommand("plugin load trendora; sleep 10; cl_settings_refreshplugins", true);
    }
}

std::string BMGraphs::FormatValue(float value, int precision) {
    return trendora::graphs::FormatValue(value, precision);
}

void BMGraphs::BeginRender(const GraphInfo& info) {
    EndRender();
    graphInfo = info;
    if (!gameWrapper) return;
    // The host calls the drawable on its game thread; nothing Render throws may reach it.
    gameWrapper->RegisterDrawable([this](CanvasWrapper canvas) {
        trendora::frame::Guarded(cvarManagerWrapper, "BMGraphs Render", [this, &canvas] { Render(canvas); });
    });
}

void BMGraphs::EndRender() {
    if (gameWrapper) gameWrapper->UnregisterDrawables();
    lineHistory.clear();
    barValues.clear();
    multibarGroups.clear();
    splitbarValues.clear();
}

// [SECTION] Intake

void BMGraphs::InputData(const std::vector<GraphValue>& row) {
    if (!IsAnimating()) return;
    // A negative maxSteps keeps no row, as 0 does.
    const std::size_t keep = maxSteps > 0 ? static_cast<std::size_t>(maxSteps) : 0;
    if (keep == 0) {
        lineHistory.clear();  // the row would be appended and removed at once
        return;
    }
    if (lineHistory.size() < keep) {
        lineHistory.push_back(row);
        return;
    }
    // Full: the oldest row takes the new values in its own storage and moves to the end, so a
    // scrolling history allocates nothing. Rows beyond the limit (left from a larger maxSteps) go.
    // `row` may be one of the history's own rows: it is copied before anything is removed.
    const std::size_t surplus = lineHistory.size() + 1 - keep;
    lineHistory.front() = row;
    if (surplus > 1) {
        lineHistory.erase(lineHistory.begin() + 1, lineHistory.begin() + static_cast<std::ptrdiff_t>(surplus));
    }
    std::rotate(lineHistory.begin(), lineHistory.begin() + 1, lineHistory.end());
}

void BMGraphs::InputBarData(const std::vector<GraphValue>& values) {
    if (!IsAnimating()) return;
    barValues = values;  // assignment to itself leaves the store as it is
}

void BMGraphs::InputMultibarData(const std::vector<BarGroup>& groups) {
    if (!IsAnimating()) return;
    multibarGroups = groups;
}

void BMGraphs::InputSplitbarData(const std::vector<SplitValue>& values) {
    if (!IsAnimating()) return;
    splitbarValues = values;
}

bool BMGraphs::IsAnimating() {
    static const std::vector<std::string> names = {
        std::string(trendora::Cvar(trendora::GraphCvarId::TogglePlayback).name)};
    if (!CheckCvars(names)) return false;
    togglePlayback = cvarManagerWrapper->getCvar(names.front()).getBoolValue();
    return togglePlayback;
}

// [SECTION] Cvars and the settings snapshot

bool BMGraphs::CheckCvars(const std::vector<std::string>& names) {
    if (!cvarManagerWrapper) return false;  // no console: nothing exists and nothing can be said
    bool allThere = true;
    for (const std::string& name : names) {
        if (cvarManagerWrapper->getCvar(name).IsNull()) {
            allThere = false;
            cvarManagerWrapper->log(name + " is a null cvar");
        }
    }
    return allThere;
}

namespace {

using trendora::GraphCvarId;
using trendora::ReadAs;

// One field of the snapshot and the cvar it is read from; the field's type must be the type the
// cvar is read as.
struct SnapshotRead {
    GraphCvarId id;
    int BMGraphs::*asInt = nullptr;
    float BMGraphs::*asFloat = nullptr;
    bool BMGraphs::*asBool = nullptr;
};

template <GraphCvarId id>
consteval SnapshotRead Read(int BMGraphs::*field) {
    static_assert(trendora::Cvar(id).readAs == ReadAs::Int, "this cvar is not read as an int");
    return {id, field, nullptr, nullptr};
}
template <GraphCvarId id>
consteval SnapshotRead Read(float BMGraphs::*field) {
    static_assert(trendora::Cvar(id).readAs == ReadAs::Float, "this cvar is not read as a float");
    return {id, nullptr, field, nullptr};
}
template <GraphCvarId id>
consteval SnapshotRead Read(bool BMGraphs::*field) {
    static_assert(trendora::Cvar(id).readAs == ReadAs::Bool, "this cvar is not read as a bool");
    return {id, nullptr, nullptr, field};
}

// Each cvar is read once: no row repeated, none left out.
template <std::size_t N>
consteval bool EachCvarOnce(const SnapshotRead (&reads)[N]) {
    std::array<bool, trendora::kGraphCvars.size()> seen{};
    for (const SnapshotRead& read : reads) {
        const auto at = static_cast<std::size_t>(read.id);
        if (seen[at]) return false;
        seen[at] = true;
    }
    return N == seen.size();
}

}  // namespace

bool BMGraphs::UpdateSettings() {
    // Read in this order, each once per frame, with the getter of its type.
    static constexpr SnapshotRead kReads[] = {
        Read<GraphCvarId::Top>(&BMGraphs::top),
        Read<GraphCvarId::Left>(&BMGraphs::left),
        Read<GraphCvarId::Width>(&BMGraphs::width),
        Read<GraphCvarId::Height>(&BMGraphs::height),
        Read<GraphCvarId::MaxSteps>(&BMGraphs::maxSteps),
        Read<GraphCvarId::MinMaxPrecision>(&BMGraphs::minMaxPrecision),
        Read<GraphCvarId::ReferenceSteps>(&BMGraphs::referenceSteps),
        Read<GraphCvarId::BarThickness>(&BMGraphs::barThickness),
        Read<GraphCvarId::MinVal>(&BMGraphs::minVal),
        Read<GraphCvarId::MaxVal>(&BMGraphs::maxVal),
        Read<GraphCvarId::AdjustRange>(&BMGraphs::adjustRange),
        Read<GraphCvarId::Opacity>(&BMGraphs::opacity),
        Read<GraphCvarId::BackgroundOpacity>(&BMGraphs::backgroundOpacity),
        Read<GraphCvarId::LabelSize>(&BMGraphs::labelSize),
        Read<GraphCvarId::ToggleVertices>(&BMGraphs::toggleVertices),
        Read<GraphCvarId::ToggleSliderInvert>(&BMGraphs::toggleSliderInvert),
        Read<GraphCvarId::TextShadow>(&BMGraphs::textShadow),
        Read<GraphCvarId::WrapText>(&BMGraphs::wrapText),
        Read<GraphCvarId::ToggleRender>(&BMGraphs::toggleRender),
        Read<GraphCvarId::TogglePlayback>(&BMGraphs::togglePlayback),
    };
    static_assert(EachCvarOnce(kReads), "every graph cvar is read exactly once");
    // The names live as long as the library: lookups are remembered by them.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const SnapshotRead& read : kReads) list.emplace_back(trendora::Cvar(read.id).name);
        return list;
    }();
    if (!CheckCvars(names)) return false;

    for (std::size_t i = 0; i < names.size(); ++i) {
        const CVarWrapper cvar = cvarManagerWrapper->getCvar(names[i]);
        const SnapshotRead& read = kReads[i];
        if (read.asInt) {
            this->*read.asInt = cvar.getIntValue();
        } else if (read.asFloat) {
            this->*read.asFloat = cvar.getFloatValue();
        } else {
            this->*read.asBool = cvar.getBoolValue();
        }
    }

    const trendora::graphs::Range range =
        trendora::graphs::DeriveRange(minVal, maxVal, adjustRange, toggleSliderInvert);
    minVal = range.lo;
    maxVal = range.hi;
    return true;
}

// [SECTION] Frame: title, background, scale, outline

void BMGraphs::Render(CanvasWrapper canvas) {
    if (!UpdateSettings()) return;
    if (!toggleRender) return;
    Pen pen(canvas, {labelSize, textShadow, wrapText});

    // 1. Title, centred above the graph and always opaque.
    const Vector2F titleSize = pen.Measure(graphInfo.title);
    pen.Color(White(kOpaque));
    pen.Styled(Minus(AddSaturated(left, width / 2), Div(Trunc(titleSize.X), 2)), Minus(top, Trunc(titleSize.Y)),
               graphInfo.title);

    // 2. Background.
    pen.Color({kBackgroundGrey, kBackgroundGrey, kBackgroundGrey, backgroundOpacity * kOpaque * opacity});
    pen.Fill(left, top, width, height);

    // 3. Scale.
    RenderReferenceLines(canvas);

    // 4. Body of the graph kind; any other type has none.
    switch (graphInfo.type) {
        case Line:
            RenderLineGraph(canvas);
            break;
        case Bar:
            RenderBarGraph(canvas);
            break;
        case Multibar:
            RenderMultibarGraph(canvas);
            break;
        case Splitbar:
            RenderSplitbarGraph(canvas);
            break;
        default:
            break;
    }

    // 5. Outline, just outside the background.
    pen.Color(White(opacity * kOpaque));
    pen.Outline(AddSaturated(left, -kOutlineOffset), AddSaturated(top, -kOutlineOffset),
                AddSaturated(width, kOutlineGrowth), AddSaturated(height, kOutlineGrowth));
}

void BMGraphs::RenderReferenceLines(CanvasWrapper canvas) {
    static std::optional<Vector2F> warningSize;  // measured on the first frame that needs it

    Pen pen(canvas, {labelSize, textShadow, wrapText});
    // Line graphs draw horizontal lines over the whole range; splitbars mirror vertical lines about
    // the centre; bar, multibar and any other type draw vertical lines from 0 rightwards.
    const bool isLine = graphInfo.type == Line;
    const bool isSplit = graphInfo.type == Splitbar;
    const float floorValue = isLine ? minVal : 0.0f;
    const float labelAlpha = opacity * kLabelAlpha * kOpaque;
    const float lineAlpha = opacity * kLineAlpha * kOpaque;
    const int digits = trendora::graphs::ReferencePrecision(referenceSteps);
    const int bottom = AddSaturated(top, height);
    const int halfWidth = width / 2;
    const int centre = AddSaturated(left, halfWidth);
    const trendora::graphs::LineMapping map =
        trendora::graphs::MakeLineMapping(left, top, width, height, maxSteps, minVal, maxVal);
    const Px lineStart = map.X(0);
    const Px lineEnd = map.X(AddSaturated(maxSteps, -1));

    // One line and its label: the label first, then the line, each in its own alpha.
    auto reference = [&](const std::string& text, Px labelX, Px labelY, Px x1, Px y1, Px x2, Px y2) {
        pen.Color(White(labelAlpha));
        pen.Plain(labelX, labelY, text);
        pen.Color(White(lineAlpha));
        pen.Line(x1, y1, x2, y2);
    };

    // The values come first; lines left out for want of a position still count toward the limit.
    const trendora::graphs::ReferenceValues walk =
        trendora::graphs::WalkReferenceValues(minVal, maxVal, floorValue, referenceSteps, isSplit ? 2 : 1);
    trendora::graphs::ValueFormatter format;  // every label is formatted anew
    for (const float v : walk) {
        const std::string text = format(v, digits);
        const Vector2F size = pen.MeasurePlain(text);
        if (isLine) {
            const Px y = map.Y(v);
            reference(text, Minus(Minus(lineStart, Trunc(size.X)), kScaleLabelGap), Minus(y, Trunc(size.Y * 0.5f)),
                      lineStart, y, lineEnd, y);
        } else if (isSplit) {
            const Px offset = trendora::graphs::SplitOffset(v, maxVal, halfWidth);
            const Px halfText = Trunc(size.X * 0.5f);
            const Px mirrored = Minus(centre, offset);
            reference(text, Minus(mirrored, halfText), bottom, mirrored, bottom, mirrored, top);
            const Px right = Plus(centre, offset);
            reference(text, Minus(right, halfText), bottom, right, bottom, right, top);
        } else {
            const Px x = Plus(left, trendora::graphs::BarSpan(v, maxVal, width));
            reference(text, Minus(x, Trunc(size.X * 0.5f)), bottom, x, bottom, x, top);
        }
    }

    // End-of-range labels.
    pen.Color(White(opacity * kOpaque));
    const std::string minText = format(floorValue, minMaxPrecision);
    const std::string maxText = format(maxVal, minMaxPrecision);
    const Vector2F minSize = pen.Measure(minText);
    const Vector2F maxSize = pen.Measure(maxText);
    const int under = AddSaturated(bottom, kEndLabelDrop);
    const int rightEdge = AddSaturated(left, width);
    if (isLine) {
        pen.Styled(Minus(Minus(left, Trunc(minSize.X)), kScaleLabelGap), bottom, minText);
        pen.Styled(Minus(Minus(left, Trunc(maxSize.X)), kScaleLabelGap), Minus(top, Trunc(maxSize.Y)), maxText);
    } else if (isSplit) {
        pen.Styled(Minus(rightEdge, Trunc(maxSize.X * 0.5f)), under, maxText);
        pen.Styled(Minus(centre, Trunc(minSize.X * 0.5f)), under, minText);
        pen.Styled(Minus(left, Trunc(maxSize.X * 0.5f)), under, maxText);
    } else {
        pen.Styled(Minus(left, Trunc(minSize.X * 0.5f)), under, minText);
        pen.Styled(Minus(rightEdge, Trunc(maxSize.X * 0.5f)), under, maxText);
    }

    // The warning, centred under the graph in every frame whose scale was cut off: text at scale 1
    // with the graph's shadow and wrap.
    if (!walk.tooMany) return;
    if (!warningSize) warningSize = pen.MeasurePlain(kWarning);
    pen.Color({255.0f, 0.0f, 0.0f, opacity * kOpaque});
    pen.Text(Minus(centre, Trunc(warningSize->X * 0.5f)), isLine ? bottom : AddSaturated(bottom, kWarningDrop),
             kWarning, {1.0f, textShadow, wrapText});
}

// [SECTION] Line graph

void BMGraphs::RenderLineGraph(CanvasWrapper canvas) {
    if (lineHistory.empty()) return;
    Pen pen(canvas, {labelSize, textShadow, wrapText});
    const trendora::graphs::LineMapping map =
        trendora::graphs::MakeLineMapping(left, top, width, height, maxSteps, minVal, maxVal);

    // Zero line, held on the nearer edge when 0 is out of range.
    pen.Color(White(opacity * kOpaque));
    const Px zero = map.Y(0.0f);
    pen.Line(map.X(0), zero, map.X(AddSaturated(maxSteps, -1)), zero, kAxisWidth);

    // Series: entry j of row i runs to entry j of row i + 1, matched by position, not by name.
    // Rows normally carry the same series at the same positions, so what position j of one row
    // found (its label, the y of its end point) usually serves the next row: each is checked, by
    // name and by the entry it came from, before it is used.
    struct Position {
        const GraphLabel* label = nullptr;
        LinearColor color;                     // the label's colour, faded
        const GraphValue* endEntry = nullptr;  // the entry whose y is `endY`
        Px endY;
    };
    constexpr std::size_t kRemembered = 16;
    Position remembered[kRemembered];

    const int rows = Count(lineHistory.size());
    for (int i = 0; i < rows; ++i) {
        const std::vector<GraphValue>& row = lineHistory[static_cast<std::size_t>(i)];
        const std::vector<GraphValue>* next = i + 1 < rows ? &lineHistory[static_cast<std::size_t>(i) + 1] : nullptr;
        const Px x = map.X(i);
        const Px nextX = map.X(i + 1);
        for (std::size_t j = 0; j < row.size(); ++j) {
            const GraphValue& entry = row[j];
            Position scratch;
            Position& seen = j < kRemembered ? remembered[j] : scratch;
            if (!seen.label || !SameName(seen.label->name, entry.name)) {
                const GraphLabel* label = FindLabel(graphInfo.labels, entry.name);
                if (!label) continue;
                seen.label = label;
                seen.color = Faded(label->color, opacity);
            }
            pen.Color(seen.color);
            const Px y = seen.endEntry == &entry ? seen.endY : map.Y(entry.value);
            Px endX = x;
            Px endY = y;
            if (next && j < next->size()) {
                const GraphValue& following = (*next)[j];
                endX = nextX;
                endY = map.Y(following.value);
                seen.endEntry = &following;
                seen.endY = endY;
            }
            pen.Line(x, y, endX, endY);
            if (toggleVertices && endX && endY) DrawVertexMark(canvas, *endX, *endY);
        }
    }

    DrawLegend(pen, graphInfo.labels, AddSaturated(AddSaturated(left, width), kSideGap), top, opacity);
}

// [SECTION] Bar graphs

void BMGraphs::RenderBarGraph(CanvasWrapper canvas) {
    if (barValues.empty()) return;
    Pen pen(canvas, {labelSize, textShadow, wrapText});
    const trendora::graphs::RowLayout rows =
        trendora::graphs::MakeRowLayout(top, height, Count(barValues.size()), barThickness);
    const Px thickness = Plus(rows.half, rows.half);
    const int labelX = AddSaturated(AddSaturated(left, width), kSideGap);

    for (int k = 0; k < rows.rows; ++k) {
        const GraphValue& entry = barValues[static_cast<std::size_t>(k)];
        const GraphLabel* label = FindLabel(graphInfo.labels, entry.name);
        if (!label) continue;
        const int centre = rows.Centre(k);
        pen.Color(Faded(label->color, opacity));
        const float v = trendora::graphs::CapAtHi(entry.value, maxVal);
        pen.Fill(left, Minus(centre, rows.half), trendora::graphs::BarLength(v, maxVal, width), thickness);
        DrawRowLabel(pen, label->name, labelX, centre);
    }
}

void BMGraphs::RenderMultibarGraph(CanvasWrapper canvas) {
    if (multibarGroups.empty() || multibarGroups.front().values.empty()) return;
    Pen pen(canvas, {labelSize, textShadow, wrapText});
    const trendora::graphs::RowLayout rows =
        trendora::graphs::MakeRowLayout(top, height, Count(multibarGroups.size()), barThickness);
    // The first group's size divides every group's band.
    const int perGroup = Count(multibarGroups.front().values.size());
    const Px subBar = Div(Plus(rows.half, rows.half), perGroup);

    for (int k = 0; k < rows.rows; ++k) {
        const BarGroup& group = multibarGroups[static_cast<std::size_t>(k)];
        const int centre = rows.Centre(k);
        Px y = Minus(centre, rows.half);
        for (const GraphValue& entry : group.values) {
            if (const GraphLabel* label = FindLabel(graphInfo.labels, entry.name)) {
                pen.Color(Faded(label->color, opacity));
                const float v = trendora::graphs::CapAtHi(entry.value, maxVal);
                pen.Fill(left, y, trendora::graphs::BarSpan(v, maxVal, width), subBar);
            }
            y = Plus(y, subBar);  // an unlabelled value keeps its sub-row
        }
        pen.Color(White(opacity * kOpaque));
        const Vector2F size = pen.Measure(group.name);
        pen.Styled(Minus(Minus(left, Trunc(size.X)), kSideGap), Minus(centre, Trunc(size.Y * 0.5f)), group.name);
    }

    DrawLegend(pen, graphInfo.labels, AddSaturated(AddSaturated(left, width), kSideGap), top, opacity);
}

void BMGraphs::RenderSplitbarGraph(CanvasWrapper canvas) {
    if (splitbarValues.empty()) return;
    Pen pen(canvas, {labelSize, textShadow, wrapText});
    const int halfWidth = width / 2;
    const int centreX = AddSaturated(left, halfWidth);
    const int labelX = AddSaturated(AddSaturated(left, width), kSideGap);
    const trendora::graphs::RowLayout rows =
        trendora::graphs::MakeRowLayout(top, height, Count(splitbarValues.size()), barThickness);
    const Px thickness = Plus(rows.half, rows.half);

    for (int k = 0; k < rows.rows; ++k) {
        const SplitValue& entry = splitbarValues[static_cast<std::size_t>(k)];
        const GraphLabel* label = FindLabel(graphInfo.labels, entry.name);
        if (!label) continue;
        const int centre = rows.Centre(k);
        const Px barTop = Minus(centre, rows.half);
        pen.Color(Faded(label->color, opacity));
        // The left bar ends at the centre line; the right one starts there.
        const Px leftLength =
            trendora::graphs::SplitOffset(trendora::graphs::CapAtHi(entry.leftValue, maxVal), maxVal, halfWidth);
        pen.Fill(Minus(centreX, leftLength), barTop, leftLength, thickness);
        const Px rightLength =
            trendora::graphs::SplitOffset(trendora::graphs::CapAtHi(entry.rightValue, maxVal), maxVal, halfWidth);
        pen.Fill(centreX, barTop, rightLength, thickness);
        DrawRowLabel(pen, label->name, labelX, centre);
    }

    pen.Color(White(opacity * kOpaque));
    pen.Line(centreX, top, centreX, AddSaturated(top, height), kAxisWidth);

    const Vector2F leftSize = pen.Measure(graphInfo.leftCaption);
    const int captionY = AddSaturated(top, kCaptionDrop);
    pen.Styled(Minus(AddSaturated(left, width / 4), Trunc(leftSize.X * 0.5f)), captionY, graphInfo.leftCaption);
    const Vector2F rightSize = pen.Measure(graphInfo.rightCaption);
    pen.Styled(Minus(AddSaturated(left, 3 * (width / 4)), Trunc(rightSize.X * 0.5f)), captionY, graphInfo.rightCaption);
}
