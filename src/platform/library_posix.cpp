#include "platform/library.h"

#include <dlfcn.h>

namespace drombix {

void* loadlibrary(const char* name, std::string& why) noexcept {
    void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        const char* e = dlerror();
        why = e != nullptr ? e : "cannot be loaded";
        const std::string lead = std::string(name) + ": ";
        if (why.compare(0, lead.size(), lead) == 0) why.erase(0, lead.size());
    }
    return lib;
}

void* librarycall(void* lib, const char* name) noexcept { return dlsym(lib, name); }

void unloadlibrary(void* lib) noexcept { (void)dlclose(lib); }

const char* systemzlib() noexcept {
#if defined(__APPLE__)
    return "libz.1.dylib";
#else
    return "libz.so.1";
#endif
}

}  // namespace drombix
