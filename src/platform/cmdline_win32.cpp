#include "platform/cmdline.h"

#include "platform/winapi.h"
#include <shellapi.h>

namespace drombix {

namespace {

std::string narrow(const wchar_t* w, UINT codepage) {
    const int n = WideCharToMultiByte(codepage, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(codepage, 0, w, -1, &s[0], n, nullptr, nullptr);
    s.resize(static_cast<std::size_t>(n - 1));
    return s;
}

}  // namespace

std::vector<std::string> commandwords(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        // The C library's own words, in the ANSI code page.
        std::vector<std::string> words;
        for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
        return words;
    }
    // The narrow file functions read their paths in the ANSI code page,
    // UTF-8 when the manifest's request is honoured.
    const UINT codepage = GetACP() == CP_UTF8 ? CP_UTF8 : CP_ACP;
    std::vector<std::string> words;
    for (int i = 1; i < count; ++i) words.push_back(narrow(wide[i], codepage));
    LocalFree(wide);
    return words;
}

}  // namespace drombix
