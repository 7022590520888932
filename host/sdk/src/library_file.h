// A first look at a plug-in library file before the dynamic loader maps it. A library cut short (a
// copy or download that did not finish) makes the loader fault on the missing pages inside
// dlopen, taking the host down with it; such a file is refused with a reason instead.
#pragma once

#include <filesystem>
#include <string>

namespace trendora::host {

// Empty when the loader may try the file. Otherwise why it must not: the file is a 64-bit ELF
// object whose header, program headers or loadable segments reach past its end. Files that are
// no such object are left to the loader, which refuses them by itself.
std::string CheckLibraryFile(const std::filesystem::path& file);

}  // namespace trendora::host
