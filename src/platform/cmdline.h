// The words of the command line after the program's name, in the encoding
// the program's file functions take.
#pragma once

#include <string>
#include <vector>

namespace drombix {

/// The arguments after the program's name. On Windows they are read as the
/// system gives them, in UTF-16, and converted to the code page of the
/// narrow file functions: UTF-8, which the program's manifest asks for
/// (Windows 10 1903 and later), else the system's ANSI code page.
std::vector<std::string> commandwords(int argc, char** argv);

}  // namespace drombix
