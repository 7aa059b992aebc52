// The cabinet's text is Windows-1252; bookmark and vCard files are read as
// UTF-8, so what goes into them is converted.
#pragma once

#include <string>
#include <string_view>

namespace drombix::cabinet {

/// Windows-1252 to UTF-8. The five bytes the code page leaves undefined
/// become the control characters of the same number.
std::string utf8from1252(std::string_view s);

}  // namespace drombix::cabinet
