// Shared libraries loaded while the program runs, and the calls in them.
#pragma once

#include <string>

namespace drombix {

/// Loads the shared library `name`, which stays loaded until
/// unloadlibrary(); null when it cannot be, with the loader's reason in
/// `why` (without the library's name, where the loader begins with it).
void* loadlibrary(const char* name, std::string& why) noexcept;
/// The address of the call `name` in the library `lib`; null when it has none.
void* librarycall(void* lib, const char* name) noexcept;
void unloadlibrary(void* lib) noexcept;
/// The name of the system's zlib.
const char* systemzlib() noexcept;

}  // namespace drombix
