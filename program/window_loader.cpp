#include "program/window_loader.h"

#include <array>
#include <climits>
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

// The folder of the program file itself, wherever it was started from.
std::string ProgramFolder()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    const std::string file(path, static_cast<std::size_t>(n));
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

// Beside the program in a build folder, and where the package installs it.
std::array<std::string, 2> ModuleCandidates()
{
    const std::string folder = ProgramFolder();
    return {folder + "/" + kWindowModuleFile, folder + "/" CORVINET_MODULE_DIR_FROM_BIN "/" + kWindowModuleFile};
}

} // namespace

std::optional<std::string> WindowModuleMissing()
{
    const std::array<std::string, 2> candidates = ModuleCandidates();
    for (const std::string& candidate : candidates) {
        if (::access(candidate.c_str(), F_OK) == 0)
            return std::nullopt;
    }
    return "corvinet: the window is not installed (" + candidates[1]
        + " is missing): install the package " CORVINET_WINDOW_PACKAGE ", or run corvinet --headless without it";
}

int RunWindowModule(const char* programName, WindowModuleTask task)
{
    const std::array<std::string, 2> candidates = ModuleCandidates();
    void* module = nullptr;
    std::string reasons;
    for (const std::string& candidate : candidates) {
        if (::access(candidate.c_str(), F_OK) != 0)
            continue;
        module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module)
            break;
        reasons += std::string(reasons.empty() ? "" : "; ") + ::dlerror();
    }
    if (!module) {
        std::fprintf(stderr, "corvinet: cannot load the window (%s); corvinet --headless runs without it\n",
                     reasons.empty() ? (candidates[1] + " is missing").c_str() : reasons.c_str());
        return 1;
    }
    auto entry = reinterpret_cast<WindowModuleEntry>(::dlsym(module, kWindowModuleEntryName));
    if (!entry) {
        std::fprintf(stderr, "corvinet: the window module has no entry: %s\n", ::dlerror());
        return 1;
    }
    // Qt sees only the program's name: the options are the program's own.
    char* argv[] = {const_cast<char*>(programName), nullptr};
    // The module stays loaded: its static objects end with the process.
    return entry(1, argv, task);
}
