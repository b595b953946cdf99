#pragma once
// How the suite splits a command line into a program and its arguments: words separated by
// blanks (space, tab, CR, LF); double quotes group blanks into a word and are dropped, so "" is
// an empty word. No other character is special: a backslash is an ordinary character.
#include <string>
#include <string_view>
#include <vector>

std::vector<std::string> SplitCommandWords(std::string_view text);
