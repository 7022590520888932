// The live view's page, built into the program from host/web/page (see embed_page.cmake): the
// server reads no file at run time.
#pragma once

#include <span>
#include <string_view>

namespace trendora::web {

struct PageAsset {
    std::string_view path;  // the URL path it is served at
    std::string_view contentType;
    std::string_view body;
};

std::span<const PageAsset> PageAssets();

}  // namespace trendora::web
