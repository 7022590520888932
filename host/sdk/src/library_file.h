// Plug-in library files: a first look before the dynamic loader maps one, and the handle of one
// that is open. A library cut short (a copy or download that did not finish) makes the loader
// fault on the missing pages inside dlopen, taking the host down with it; such a file is refused
// with a reason instead.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace trendora::host {

// Empty when the loader may try the file. Otherwise why it must not: the file is a 64-bit ELF
// object whose header, program headers or loadable segments reach past its end. Files that are
// no such object are left to the loader, which refuses them by itself.
std::string CheckLibraryFile(const std::filesystem::path& file);

// An open library: closed when the last handle to it goes.
class Library {
public:
    Library() = default;
    // Opens the file (symbols resolved now, kept local); an empty handle and `error` set when it cannot.
    static Library Open(const std::filesystem::path& file, std::string& error);

    explicit operator bool() const { return handle_ != nullptr; }
    // The address of an exported symbol, or null.
    void* Symbol(const char* name) const;

private:
    struct Close {
        void operator()(void* handle) const;
    };
    std::unique_ptr<void, Close> handle_;
};

}  // namespace trendora::host
