#include "platform/library.h"

#include "platform/winapi.h"

namespace drombix {

void* loadlibrary(const char* name, std::string& why) noexcept {
    HMODULE lib = LoadLibraryA(name);
    if (lib == nullptr) why = "cannot be loaded";
    return reinterpret_cast<void*>(lib);
}

void* librarycall(void* lib, const char* name) noexcept {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(lib), name));
}

void unloadlibrary(void* lib) noexcept { (void)FreeLibrary(reinterpret_cast<HMODULE>(lib)); }

const char* systemzlib() noexcept { return "zlib"; }

}  // namespace drombix
