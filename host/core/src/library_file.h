// Plug-in library files: a first look before the dynamic loader maps one, and the handle of one
// that is open. A library cut short (a copy or download that did not finish) makes the loader
// fault on the missing pages inside dlopen, taking the host down with it; such a file is refused
// with a reason instead.
// - A library may be opened from a private copy: a build written over the file in place (cp) then
//   never changes the code that runs, which it would for a library mapped from the file itself.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "trendora/host/result.h"

namespace trendora::host {

// Ok when the loader may try the file. Otherwise why it must not: the file is a 64-bit ELF object
// whose header, program headers or loadable segments reach past its end. Files that are no such
// object are left to the loader, which refuses them by itself.
Result<> CheckLibraryFile(const std::filesystem::path& file);

// An open library: closed when the last handle to it goes.
class Library {
public:
    Library() = default;
    Library(Library&&) noexcept = default;
    // The library held before is closed first, then its copy removed.
    Library& operator=(Library&& other) noexcept {
        handle_ = std::move(other.handle_);
        copy_ = std::move(other.copy_);
        return *this;
    }
    // Opens the file (symbols resolved now, kept local); fails saying why when it cannot.
    // With `privateCopy`, what is opened is a copy in a temporary folder of its own, removed once
    // the library is closed; a new path each time, so the loader never takes it for one it holds.
    // The folder names the process: those of hosts that were killed are removed by the next one.
    static Result<Library> Open(const std::filesystem::path& file, bool privateCopy = false);

    explicit operator bool() const { return handle_ != nullptr; }
    // The address of an exported symbol, or null.
    void* Symbol(const char* name) const;

private:
    struct Close {
        void operator()(void* handle) const;
    };
    // The private copy's folder, removed after the library is closed (members go in reverse order).
    class CopyFolder {
    public:
        CopyFolder() = default;
        explicit CopyFolder(std::filesystem::path path) : path_(std::move(path)) {}
        CopyFolder(CopyFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
        CopyFolder& operator=(CopyFolder&& other) noexcept;
        ~CopyFolder();
        const std::filesystem::path& Path() const { return path_; }

    private:
        std::filesystem::path path_;
    };
    CopyFolder copy_;
    std::unique_ptr<void, Close> handle_;
};

}  // namespace trendora::host
