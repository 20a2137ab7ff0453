// setenv and unsetenv for the Windows build of the shared core tests, which use them to point the
// program at test folders and locales. Force-included by tests/windows/CMakeLists.txt.
#pragma once

#include <stdlib.h>

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && getenv(name)) return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }
