// A plug-in that changes the process's locale: in onLoad and in its command LOCALE, C's to
// "C.UTF-8" and C++'s global one to a decimal comma with grouped thousands. The host must take its
// own back after each call, and say so; its figures and a validator's keep their decimal point.
#include <clocale>
#include <locale>

#include "pluginsdk/plugin.h"
#include "trendora/entry.h"

namespace {

struct DecimalComma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

void ChangeLocale() {
    std::setlocale(LC_ALL, "C.UTF-8");
    std::locale::global(std::locale(std::locale(), new DecimalComma));
}

}  // namespace

class LocaleChanger final : public BakkesMod::Plugin::BakkesModPlugin {
public:
    void onLoad() override {
        ChangeLocale();
        cvarManagerWrapper->registerNotifier(
            "LOCALE", [](const std::vector<std::string>&) { ChangeLocale(); }, "changes the locale", 0);
    }
};

TRENDORA_PLUGIN(LocaleChanger, "LocaleChanger", "1.0")
