// A plug-in whose own code calls only the graph library: every SDK call it makes is BMGraphs'.
#include <BMGraphs.h>

#include <memory>

#include "pluginsdk/plugin.h"
#include "trendora/entry.h"

class GraphsOnly final : public BakkesMod::Plugin::BakkesModPlugin {
public:
    void onLoad() override {
        graph = std::make_shared<BMGraphs>(cvarManagerWrapper, gameWrapper);
        GraphInfo info;
        info.type = Bar;
        graph->BeginRender(info);
    }
    void onUnload() override { graph->EndRender(); }

private:
    std::shared_ptr<BMGraphs> graph;
};

TRENDORA_PLUGIN(GraphsOnly, "Graphs Only", "1.0")
