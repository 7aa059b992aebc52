# Writes OUT, a C++ source whose functions return the HTML archive's own
# style sheet (CSS) and search script (JS) as they stand in the source tree,
# so that the program carries them and writes them into every archive.
file(READ "${CSS}" css)
file(READ "${JS}" js)
foreach(text css js)
  string(FIND "${${text}}" ")ASSET\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${text} holds the raw string's end mark")
  endif()
endforeach()
file(WRITE "${OUT}.new" "// Made by cmake/embed.cmake from src/cabinet/html/; edit those files.
#include \"cabinet/htmlarchive.h\"

namespace drombix::cabinet {

std::string_view archivecss() {
    static constexpr char kText[] = R\"ASSET(${css})ASSET\";
    return std::string_view(kText, sizeof kText - 1);
}

std::string_view searchjs() {
    static constexpr char kText[] = R\"ASSET(${js})ASSET\";
    return std::string_view(kText, sizeof kText - 1);
}

}  // namespace drombix::cabinet
")
configure_file("${OUT}.new" "${OUT}" COPYONLY)
file(REMOVE "${OUT}.new")
