// The companion plug-in: registers the twenty graph cvars, keeps the min/max inversion lock and
// writes the "GRAPHS" settings page.
#pragma once

#include "pluginsdk/plugin.h"

class Trendora final : public BakkesMod::Plugin::BakkesModPlugin {
public:
    void onLoad() override;

    // While GraphToggleSliderInvert is on, Graph_MinVal follows the negation of Graph_MaxVal,
    // so the range stays symmetric about zero. Bound to changes of both cvars.
    void ApplySliderInversionLock();
};
