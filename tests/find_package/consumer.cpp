// Uses the installed graph library through its public header only.
#include <BMGraphs.h>

#include <memory>
#include <string>

// Both arguments are dereferenced unchecked, so the caller must pass the addresses of existing
// shared_ptr objects.
extern "C" __attribute__((visibility("default"))) void StartConsumerGraph(std::shared_ptr<CVarManagerWrapper>* console,
                                                                          std::shared_ptr<GameWrapper>* game) {
    // The object copies neither pointer's address, just the wrappers behind them, before rendering
    // begins.
    auto graph = std::make_shared<BMGraphs>(*console, *game);
    GraphInfo info;
    info.type = Bar;
    info.title = BMGraphs::FormatValue(6000.0f, 1);
    graph->BeginRender(info);
    graph->InputBarData({{"value", 1.0f}});
    graph->EndRender();
}
