// The project tools' common walk over project files given on their command line, and their write
// of a project they changed.
#pragma once

#include "fumoraxy2/project/project.h"

#include <functional>

// Reads each file of argv[1..] with the project reader (every node type registered) and hands
// the loaded project to `each`, which must not keep it. A file that does not load is reported on
// stderr as "<tool>: <file>: <message>" and makes the result 1; otherwise 0.
int for_each_project_file(int argc, char **argv, const char *tool,
                          const std::function<void(const char *file, main::Project *project)> &each);
// Writes the project to `path` with the project writer; false after a line on stderr
// ("<tool>: ...") when the writer or the file fails.
bool write_project_file(main::Project *project, const char *path, const char *tool);
