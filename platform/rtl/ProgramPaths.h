#pragma once
// Where the running program lives, and finding a program by its bare name: in folders the caller
// names, beside the running program, then along PATH.
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

// The running program's own file (bytes as the system gives them, read once); empty when
// unknown.
std::string ProgramFile();
// The folder of ProgramFile with a closing '/'; empty when unknown.
std::string ProgramFolder();

// dir and name with one '/' between them.
std::string JoinPath(const std::string& dir, const std::string& name);
// A regular file (or a link to one) that this user may run.
bool IsExecutableFile(const std::string& path);

// Says whether a candidate path is what the caller looks for (a file, an executable, ...).
using TPathAccepts = std::function<bool(const std::string& path)>;

// The first absolute PATH entry holding an accepted name; an empty or relative entry would
// mean the current folder and is skipped.
std::optional<std::string> FindOnPath(const std::string& name, const TPathAccepts& accepts);
// name in each of first (empty ones skipped), then beside the running program, found there
// whatever the case of its letters (FindNoCase), then along PATH as FindOnPath does, where Unix
// names keep their case; never in the current folder.
std::optional<std::string> FindBesideProgramThenPath(const std::string& name,
                                                     const TPathAccepts& accepts,
                                                     std::initializer_list<std::string> first = {});
