// dlsym(RTLD_DEFAULT, name) for the Windows build of the shared GUI tests: a symbol exported by the
// program file itself (its .def file), looked up as another program looks it up, with GetProcAddress.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#define RTLD_DEFAULT nullptr

inline void* dlsym(void* handle, const char* name) {
    HMODULE module = handle ? static_cast<HMODULE>(handle) : GetModuleHandleW(nullptr);
    return reinterpret_cast<void*>(GetProcAddress(module, name));
}

// The last error of the system as text ("error N"): enough for a failure message.
inline const char* dlerror() {
    static char text[32];
    wsprintfA(text, "error %lu", GetLastError());
    return text;
}
