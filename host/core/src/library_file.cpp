/*
 * Guards the opening of shared libraries. CheckLibraryFile compares the extents written in a
 * file's ELF headers with the file's size, so that a truncated one is refused before dlopen maps
 * it. Library::Open can first copy the file into a folder of its own; it checks that copy in the
 * same way, then opens it. The returned Library owns both the handle and the folder, so an early
 * return cleans up what was made so far.
 */
#include "library_file.h"

#include <dlfcn.h>
#include <elf.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string_view>
#include <system_error>

#include "trendora/text_tools.h"

namespace trendora::host {
namespace {

std::string CutShort(std::uint64_t needed, std::uintmax_t size) {
    return "is cut short: it needs " + std::to_string(needed) + " bytes and holds " + std::to_string(size);
}

constexpr std::string_view kCopyPrefix = "trendora-plugin-";

// Copies left behind by hosts that were killed (their folder names the process): taken away once
// per process, before its first copy.
void RemoveCopiesOfEndedHosts(const std::filesystem::path& temp) {
    static std::once_flag once;
    std::call_once(once, [&temp] {
        std::error_code error;
        for (std::filesystem::directory_iterator it(temp, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (!name.starts_with(kCopyPrefix)) continue;
            // The process id stands between the prefix and the last '-': in
            // "trendora-plugin-4242-aB3xYz" the prefix takes 16 characters and the last '-' is at
            // 20, so 4 characters, "4242", are parsed.
            const auto pid =
                text::ParseWhole<pid_t>(name.substr(kCopyPrefix.size(), name.rfind('-') - kCopyPrefix.size()));
            // Signal 0 sends nothing and only asks whether the process exists. ESRCH means it does
            // not; EPERM means it runs under another user, and its folder stays. Ids of zero or
            // below would address process groups.
            if (!pid || *pid <= 0 || ::kill(*pid, 0) == 0 || errno != ESRCH) continue;
            std::error_code removeError;
            std::filesystem::remove_all(it->path(), removeError);
        }
    });
}

}  // namespace

Result<> CheckLibraryFile(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    std::ifstream in(file, std::ios::binary);
    if (error || !in) return {};  // the loader says what is wrong

    unsigned char ident[EI_NIDENT] = {};
    in.read(reinterpret_cast<char*>(ident), sizeof ident);
    // A file shorter than ident leaves zeros in the rest, so the test still holds. A 10-byte stub
    // of a 64-bit object passes on to the size check, which says it needs 64 bytes and holds 10.
    if (std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_CLASS] != ELFCLASS64) return {};
    if (size < sizeof(Elf64_Ehdr)) return Fail(CutShort(sizeof(Elf64_Ehdr), size));

    Elf64_Ehdr header;
    in.seekg(0);
    in.read(reinterpret_cast<char*>(&header), sizeof header);
    if (!in || header.e_phentsize != sizeof(Elf64_Phdr)) return {};
    const std::uint64_t tableEnd = header.e_phoff + std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
    if (tableEnd > size) return Fail(CutShort(tableEnd, size));

    // Every loadable segment must lie in the file: the loader maps it from there.
    in.seekg(static_cast<std::streamoff>(header.e_phoff));
    for (unsigned index = 0; index < header.e_phnum && in; ++index) {
        Elf64_Phdr segment;
        in.read(reinterpret_cast<char*>(&segment), sizeof segment);
        if (!in || segment.p_type != PT_LOAD) continue;
        // Subtracting from size avoids a sum that could wrap. With size 4096, offset 4000 and
        // length 200, the length exceeds the 96 bytes left, and the reason given is that 4200 are
        // needed.
        if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset) {
            const std::uint64_t end = segment.p_offset + segment.p_filesz;
            return Fail(CutShort(end < segment.p_offset ? UINT64_MAX : end, size));
        }
    }
    return {};
}

Result<Library> Library::Open(const std::filesystem::path& file, bool privateCopy) {
    Library library;
    std::filesystem::path opened = file;
    if (privateCopy) {
        std::error_code tempError;
        std::filesystem::path temp = std::filesystem::temp_directory_path(tempError);
        if (tempError) temp = "/tmp";
        RemoveCopiesOfEndedHosts(temp);
        std::string folder = (temp / (std::string(kCopyPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
        if (!::mkdtemp(folder.data())) {
            return Fail("no private copy can be made in " + temp.string() + ": " + std::strerror(errno));
        }
        // Owned from here on: a later return that fails deletes the folder along with `library`.
        library.copy_ = CopyFolder(folder);
        opened = library.copy_.Path() / file.filename();
        std::error_code copyError;
        std::filesystem::copy_file(file, opened, copyError);
        if (copyError) return Fail("no private copy can be made in " + folder + ": " + copyError.message());
        // What is mapped is the copy: it must be whole too (the file may have changed since the first look).
        if (const Result<> whole = CheckLibraryFile(opened); !whole) return Fail("its copy " + whole.Error());
    }
    library.handle_.reset(dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!library.handle_) {
        const char* why = dlerror();
        std::string error = why ? why : "unknown";
        // The reason names the file that was given, not the copy.
        const std::string copy = opened.string();
        // The search resumes after the inserted path, so a given path that itself contains the
        // copy's path is not replaced again and again.
        for (std::size_t at = error.find(copy); privateCopy && at != std::string::npos;
             at = error.find(copy, at + file.string().size())) {
            error.replace(at, copy.size(), file.string());
        }
        return Fail(error);
    }
    return library;
}

void* Library::Symbol(const char* name) const { return handle_ ? dlsym(handle_.get(), name) : nullptr; }

void Library::Close::operator()(void* handle) const { dlclose(handle); }

Library::CopyFolder& Library::CopyFolder::operator=(CopyFolder&& other) noexcept {
    if (this != &other) {
        // Takes the old folder, whose removal waits until the end of this block, when path_
        // already names the new one.
        CopyFolder gone(std::move(*this));
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

Library::CopyFolder::~CopyFolder() {
    // A default or moved-from object names no folder.
    if (path_.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

}  // namespace trendora::host
