// Windows implementation of the platform layer (ANSI code page texts).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winternl.h>
#include <dpapi.h>
#include <shlobj.h>
#include <fcntl.h>
#include <io.h>
#include <winreg.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/platform.h"

// The program file's own header (from the linker) and MinGW's start-up step for data in DLLs.
extern "C" IMAGE_DOS_HEADER __ImageBase;
#if defined(__MINGW32__)
extern "C" void _pei386_runtime_relocator(void);
#endif

namespace kelta::platform {

namespace {

// UTF-16 text in the ANSI code page; nothing when a character has no exact equivalent there (no
// "best fit" letters, no "?").
std::optional<std::string> toAnsi(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int size = static_cast<int>(wide.size());
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0, nullptr, &usedDefault);
    if (n <= 0 || usedDefault) return std::nullopt;
    std::string text(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, text.data(), n, nullptr, &usedDefault);
    if (usedDefault) return std::nullopt;
    return text;
}

// An existing path in the ANSI code page: as it is, or by its short (8.3) name.
std::optional<std::string> ansiPathOf(const std::wstring& wide) {
    if (auto ansi = toAnsi(wide)) return ansi;
    const DWORD n = GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring shortPath(n, L'\0');
    const DWORD got = GetShortPathNameW(wide.c_str(), shortPath.data(), n);
    if (got == 0 || got >= n) return std::nullopt;
    shortPath.resize(got);
    return toAnsi(shortPath);
}

}  // namespace

std::string programPath() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        buf.resize(buf.size() * 2);
    }
    // A folder name outside the ANSI code page: the short name names the same file.
    if (auto ansi = ansiPathOf(buf)) return *ansi;
    std::string mangled(buf.size() * 2, '\0');
    const int n = WideCharToMultiByte(CP_ACP, 0, buf.data(), static_cast<int>(buf.size()), mangled.data(),
                                      static_cast<int>(mangled.size()), nullptr, nullptr);
    mangled.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return mangled;
}

std::optional<std::string> localPathOf(std::string_view utf8) {
    if (utf8.empty()) return std::string();
    const int size = static_cast<int>(utf8.size());
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), n);
    return ansiPathOf(wide);
}

std::string programDir() {
    std::string path = programPath();
    auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".\\") : path.substr(0, slash + 1);
}

char pathDelimiter() { return '\\'; }

std::string includeTrailingDelimiter(const std::string& folder) {
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder;
    return folder + '\\';
}

std::string fileNameOf(const std::string& path) {
    auto slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string userConfigDir(bool create) {
    char appData[MAX_PATH];
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData))) return {};
    std::string dir = std::string(appData) + "\\Kelta Exporter";
    if (create && !CreateDirectoryA(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return {};
    return dir;
}

std::string settingsFolder(const std::string& programFolder, bool) { return programFolder; }

std::optional<std::uint64_t> fileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool replaceFileAtomically(const std::string& path, std::string_view content) {
    std::string temp = path + ".tmp";
    HANDLE h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    while (ok && !content.empty()) {
        DWORD chunk = content.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(content.size());
        DWORD written = 0;
        ok = WriteFile(h, content.data(), chunk, &written, nullptr) && written == chunk;
        content.remove_prefix(written);
    }
    ok = FlushFileBuffers(h) && ok;
    ok = CloseHandle(h) && ok;
    if (ok && MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileA(temp.c_str());
    return false;
}

namespace {

// The C library's errno for a system error code of file creation.
int errnoOf(DWORD code) {
    switch (code) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT: return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY: return EINVAL;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
        default: return EIO;
    }
}

// A path in the ANSI code page as UTF-16 for the wide functions; nothing when it is not valid there.
std::optional<std::wstring> widePath(const std::string& path) {
    if (path.empty()) return std::wstring();
    const int size = static_cast<int>(path.size());
    const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path.data(), size, nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path.data(), size, wide.data(), n);
    return wide;
}

}  // namespace

std::FILE* createNewFile(const std::string& path) {
    const auto wide = widePath(path);
    if (!wide || wide->empty()) {
        errno = wide ? ENOENT : EINVAL;
        return nullptr;
    }
    HANDLE h = CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = errnoOf(GetLastError());
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        DeleteFileW(wide->c_str());
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        _close(fd);
        DeleteFileW(wide->c_str());
        errno = error;
    }
    return file;
}

std::optional<std::string> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(ss).str();
}

namespace {

std::string lastErrorText();

}  // namespace

std::optional<std::int64_t> secondsSinceModified(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& t) {
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    return (ticks(now) - ticks(data.ftLastWriteTime)) / 10000000;  // 100 ns units
}

bool removeEntry(const std::string& path) {
    if (DeleteFileA(path.c_str())) return true;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::unique_ptr<NewFile> NewFile::create(const std::string& path, std::string* error) {
    // CREATE_NEW fails on any existing name, a link included; the handle is not inheritable (no
    // security attributes), and no other process may write or delete the file while it is open.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (error) *error = lastErrorText();
        return nullptr;
    }
    return std::unique_ptr<NewFile>(new NewFile(path, reinterpret_cast<std::intptr_t>(h)));
}

std::unique_ptr<NewFile> NewFile::createBeside(const std::string& target, std::string* error) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        static std::random_device device;
        const unsigned int random = device();
        std::string reason;
        if (auto file = create(target + "." + std::to_string(random % 1000000000u) + ".part", &reason)) return file;
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
            if (error) *error = reason;
            return nullptr;
        }
    }
    if (error) *error = "no free name";
    return nullptr;
}

NewFile::~NewFile() {
    closeHandle();
    if (!m_keep) DeleteFileA(m_path.c_str());
}

void NewFile::closeHandle() {
    if (m_handle != -1) CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    m_handle = -1;
}

bool NewFile::write(std::string_view bytes) {
    if (m_handle == -1) {
        m_error = "file is closed";
        return false;
    }
    HANDLE h = reinterpret_cast<HANDLE>(m_handle);
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(h, bytes.data(), chunk, &written, nullptr) || written == 0) {
            m_error = lastErrorText();
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

bool NewFile::copyPermissionsOf(const std::string&) { return true; }

bool NewFile::finish() {
    if (m_handle == -1) {
        m_error = "file is closed";
        return false;
    }
    HANDLE h = reinterpret_cast<HANDLE>(m_handle);
    m_handle = -1;
    const bool flushed = FlushFileBuffers(h);
    const std::string flushError = flushed ? std::string() : lastErrorText();
    if (!CloseHandle(h)) {
        m_error = lastErrorText();
        return false;
    }
    if (!flushed) {
        m_error = flushError;
        return false;
    }
    return true;
}

bool NewFile::moveTo(const std::string& target) {
    if (m_handle != -1 && !finish()) return false;
    if (!MoveFileExA(m_path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        m_error = lastErrorText();
        return false;
    }
    m_path = target;
    m_keep = true;
    return true;
}

std::string defaultClientLibrary() { return "gds32.dll"; }
std::string defaultOutputFolder() { return "C:\\KELTA\\ORDER"; }
std::string defaultAliasesPath() { return "C:\\Program Files\\Belunora\\Lumo\\Firebird2\\aliases.conf"; }

std::vector<std::string> usualClientLibraryNames() {
    return {"fbclient.dll", "gds32.dll", "libfbclient.so.2", "libfbclient.so"};
}

std::string usualAliasesFolder() { return "C:\\Program Files (x86)\\Firebird\\Firebird_2_5"; }

std::string_view embeddedClientLibrary() {
    // The resource of type "DLLFILE" named "GDS" in the program file (module of the process).
    HRSRC info = FindResourceA(nullptr, "GDS", "DLLFILE");
    if (!info) return {};
    HGLOBAL data = LoadResource(nullptr, info);
    DWORD size = SizeofResource(nullptr, info);
    const void* bytes = data ? LockResource(data) : nullptr;
    if (!bytes || size == 0) return {};
    return {static_cast<const char*>(bytes), size};
}

namespace {

// The system's message for an error code in the ANSI code page, without the line break at its end;
// "error N" when the system has no text for it.
std::string systemMessage(DWORD code) {
    char* text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message = n && text ? std::string(text, n) : std::string();
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

std::string lastErrorText() { return systemMessage(GetLastError()); }

}  // namespace

bool syncFile(std::FILE* file, std::string& reason) {
    auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle)) return true;
    reason = systemMessage(GetLastError());
    return false;
}

bool syncFolder(const std::string&, std::string&) { return true; }

std::optional<std::string> heldByAnotherProgram(const std::string&) { return std::nullopt; }

bool renameOver(const std::string& from, const std::string& to, std::string& reason) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    reason = systemMessage(GetLastError());
    return false;
}

namespace {

std::string convertCodePage(std::string_view text, UINT from, UINT to) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int wideLength = MultiByteToWideChar(from, 0, text.data(), length, nullptr, 0);
    if (wideLength <= 0) return std::string(text);
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(from, 0, text.data(), length, wide.data(), wideLength);
    const int outLength = WideCharToMultiByte(to, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (outLength <= 0) return std::string(text);
    std::string out(static_cast<std::size_t>(outLength), '\0');
    WideCharToMultiByte(to, 0, wide.data(), wideLength, out.data(), outLength, nullptr, nullptr);
    return out;
}

}  // namespace

// ---- A program file loaded by another program ------------------------------------------------------
//
// Until the imports are bound, no function of a DLL can be called: the code below reads the loaded
// modules from the process environment block and the export tables from memory, and compares names
// with loops of its own (the compiler is kept from turning loops into calls of the C library).

namespace {

#define KELTA_NO_LIBRARY_CALLS __attribute__((optimize("no-tree-loop-distribute-patterns")))

KELTA_NO_LIBRARY_CALLS char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

KELTA_NO_LIBRARY_CALLS bool sameName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (lowerAscii(*a) != lowerAscii(*b)) return false;
    return *a == *b;
}

template <typename T>
T* at(void* base, DWORD rva) {
    return reinterpret_cast<T*>(static_cast<BYTE*>(base) + rva);
}

KELTA_NO_LIBRARY_CALLS IMAGE_NT_HEADERS* ntHeaders(void* base) {
    return at<IMAGE_NT_HEADERS>(base, static_cast<DWORD>(static_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew));
}

// The base of a loaded module by file name (ASCII, without case), from the loader's list.
KELTA_NO_LIBRARY_CALLS void* loadedModule(const char* fileName) {
    // The process environment block, from the thread's register (x64: gs:[0x60]).
    PEB* peb = nullptr;
#if defined(__x86_64__)
    asm("movq %%gs:0x60, %0" : "=r"(peb));
#else
    asm("movl %%fs:0x30, %0" : "=r"(peb));
#endif
    LIST_ENTRY* head = &peb->Ldr->InMemoryOrderModuleList;
    for (LIST_ENTRY* link = head->Flink; link != head; link = link->Flink) {
        auto* entry = CONTAINING_RECORD(link, LDR_DATA_TABLE_ENTRY, InMemoryOrderLinks);
        const UNICODE_STRING& path = entry->FullDllName;
        const USHORT length = static_cast<USHORT>(path.Length / sizeof(WCHAR));
        USHORT start = length;
        while (start > 0 && path.Buffer[start - 1] != L'\\' && path.Buffer[start - 1] != L'/') --start;
        const char* wanted = fileName;
        USHORT k = start;
        for (; k < length && *wanted; ++k, ++wanted) {
            const WCHAR c = path.Buffer[k];
            if (c > 0x7F || lowerAscii(static_cast<char>(c)) != lowerAscii(*wanted)) break;
        }
        if (k == length && !*wanted) return entry->DllBase;
    }
    return nullptr;
}

// An exported function of a loaded module by name; nothing for a forwarded export.
KELTA_NO_LIBRARY_CALLS void* exportedFunction(void* module, const char* name) {
    const IMAGE_DATA_DIRECTORY& dir = ntHeaders(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (dir.VirtualAddress == 0) return nullptr;
    auto* exports = at<IMAGE_EXPORT_DIRECTORY>(module, dir.VirtualAddress);
    auto* names = at<DWORD>(module, exports->AddressOfNames);
    auto* ordinals = at<WORD>(module, exports->AddressOfNameOrdinals);
    auto* functions = at<DWORD>(module, exports->AddressOfFunctions);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        if (!sameName(at<char>(module, names[i]), name)) continue;
        const DWORD rva = functions[ordinals[i]];
        if (rva >= dir.VirtualAddress && rva < dir.VirtualAddress + dir.Size) return nullptr;  // forwarder
        return at<void>(module, rva);
    }
    return nullptr;
}

}  // namespace

std::string localTextToUtf8(std::string_view local) { return convertCodePage(local, CP_ACP, CP_UTF8); }
std::string utf8ToLocalText(std::string_view utf8) { return convertCodePage(utf8, CP_UTF8, CP_ACP); }

KELTA_NO_LIBRARY_CALLS void prepareProgramFileForCaller() {
    void* self = &__ImageBase;
    asm("" : "+r"(self));  // the header is followed by the whole image, not just its 64 bytes
    const IMAGE_DATA_DIRECTORY& dir = ntHeaders(self)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return;
    auto* first = at<IMAGE_IMPORT_DESCRIPTOR>(self, dir.VirtualAddress);
    // Bound already (a program that started normally, or an earlier call): the first thunk of the
    // first import holds an address instead of the offset of a name.
    if (first->Name == 0 || first->OriginalFirstThunk == 0 ||
        at<IMAGE_THUNK_DATA>(self, first->FirstThunk)->u1.Function !=
            at<IMAGE_THUNK_DATA>(self, first->OriginalFirstThunk)->u1.AddressOfData)
        return;

    using LoadLibraryFn = HMODULE(WINAPI*)(LPCSTR);
    using GetProcAddressFn = FARPROC(WINAPI*)(HMODULE, LPCSTR);
    LoadLibraryFn load = nullptr;
    GetProcAddressFn find = nullptr;
    for (const char* system : {"kernelbase.dll", "kernel32.dll"}) {
        void* module = loadedModule(system);
        if (!module) continue;
        if (!load) load = reinterpret_cast<LoadLibraryFn>(exportedFunction(module, "LoadLibraryA"));
        if (!find) find = reinterpret_cast<GetProcAddressFn>(exportedFunction(module, "GetProcAddress"));
    }
    if (!load || !find) return;

    for (IMAGE_IMPORT_DESCRIPTOR* import = first; import->Name != 0; ++import) {
        HMODULE library = load(at<char>(self, import->Name));
        if (!library) continue;
        auto* names = at<IMAGE_THUNK_DATA>(self, import->OriginalFirstThunk ? import->OriginalFirstThunk
                                                                             : import->FirstThunk);
        auto* slots = at<IMAGE_THUNK_DATA>(self, import->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            FARPROC function;
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                function = find(library, reinterpret_cast<LPCSTR>(IMAGE_ORDINAL(names->u1.Ordinal)));
            else
                function = find(library, at<IMAGE_IMPORT_BY_NAME>(self, static_cast<DWORD>(names->u1.AddressOfData))->Name);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(function);
        }
    }
#if defined(__MINGW32__)
    _pei386_runtime_relocator();
#endif
}

LibraryHandle loadLibrary(const std::string& name, std::string* error) {
    if (name.empty()) {
        if (error) *error = "empty library name";
        return nullptr;
    }
    // LoadLibrary wants backslashes; a name given with "/" means the same file.
    std::string native = name;
    for (char& c : native)
        if (c == '/') c = '\\';
    HMODULE h = nullptr;
    if (native.find_first_of("\\:") == std::string::npos) {
        // A bare name: the program's own folder first, whatever the system's search order says
        // (SafeDllSearchMode, SetDllDirectory, KnownDLLs), then the system's search. The library's
        // own dependencies are looked for beside it.
        std::string local = programDir() + native;
        if (GetFileAttributesA(local.c_str()) != INVALID_FILE_ATTRIBUTES)
            h = LoadLibraryExA(local.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!h) h = LoadLibraryA(native.c_str());
    } else {
        h = LoadLibraryExA(native.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    if (!h && error) *error = systemMessage(GetLastError());
    return reinterpret_cast<LibraryHandle>(h);
}

void* librarySymbol(LibraryHandle lib, const char* symbol) {
    return lib ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib), symbol)) : nullptr;
}

void freeLibrary(LibraryHandle lib) {
    if (lib) FreeLibrary(static_cast<HMODULE>(lib));
}

std::string profileReadString(const std::string& path, const std::string& section, const std::string& key) {
    std::string buf(kProfileValueMax + 1, '\0');
    DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buf.data(), static_cast<DWORD>(buf.size()),
                                       path.c_str());
    buf.resize(n);
    return buf;
}

bool profileWriteString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value) {
    return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), path.c_str()) != 0;
}

std::optional<std::string> protectForUser(std::string_view clear, std::string* problem) {
    DATA_BLOB in{static_cast<DWORD>(clear.size()), reinterpret_cast<BYTE*>(const_cast<char*>(clear.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        if (problem) *problem = "CryptProtectData: " + systemMessage(GetLastError());
        return std::nullopt;
    }
    std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return result;
}

std::optional<std::string> unprotectForUser(std::string_view protectedBytes) {
    DATA_BLOB in{static_cast<DWORD>(protectedBytes.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(protectedBytes.data()))};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return result;
}

// ---- Locale formats ----------------------------------------------------------------------------

namespace {

// One locale value in the ANSI code page; empty when the locale has none.
std::string localeInfo(LCID locale, LCTYPE type) {
    int size = GetLocaleInfoA(locale, type, nullptr, 0);
    if (size <= 0) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    size = GetLocaleInfoA(locale, type, text.data(), size);
    if (size <= 0) return {};
    text.resize(static_cast<std::size_t>(size - 1));  // without the terminating NUL
    return text;
}

// The letters of a format picture outside its quoted ('...') literal text.
std::string pictureLetters(const std::string& picture) {
    std::string letters;
    bool quoted = false;
    for (char c : picture) {
        if (c == '\'')
            quoted = !quoted;
        else if (!quoted)
            letters += c;
    }
    return letters;
}

LocaleFormats localeFormats(LCID locale) {
    LocaleFormats formats;
    formats.dateSeparator = localeInfo(locale, LOCALE_SDATE);
    formats.timeSeparator = localeInfo(locale, LOCALE_STIME);
    formats.decimalSeparator = localeInfo(locale, LOCALE_SDECIMAL);

    // Short date picture such as "dd/MM/yyyy" or "M/d/yyyy": the order of its first d, M and y.
    std::string order;
    for (char c : pictureLetters(localeInfo(locale, LOCALE_SSHORTDATE))) {
        char field = c == 'd' ? 'd' : c == 'M' ? 'm' : c == 'y' ? 'y' : '\0';
        if (field != '\0' && order.find(field) == std::string::npos) order += field;
    }
    if (order.size() == 3) formats.dateOrder = order;

    // Time picture such as "HH:mm:ss" or "h:mm:ss tt": H is the 24-hour clock, h the 12-hour
    // clock, two letters ask for a leading zero.
    std::string time = pictureLetters(localeInfo(locale, LOCALE_STIMEFORMAT));
    auto hour = time.find_first_of("Hh");
    if (hour != std::string::npos) {
        formats.twelveHourClock = time[hour] == 'h';
        formats.hourLeadingZero = hour + 1 < time.size() && time[hour + 1] == time[hour];
    }
    formats.amDesignator = localeInfo(locale, LOCALE_S1159);
    formats.pmDesignator = localeInfo(locale, LOCALE_S2359);
    return formats;
}

}  // namespace

std::vector<std::string> machineLocaleFiles() { return {}; }
void setMachineLocaleFiles(std::vector<std::string>) {}

LocaleFormats systemLocaleFormats() {
    return localeFormats(LOCALE_SYSTEM_DEFAULT);
}

LocaleFormats regionalLocaleFormats() {
    return localeFormats(LOCALE_USER_DEFAULT);
}

bool isTerminal(int stream) { return _isatty(stream) != 0; }

void localTime(std::time_t t, std::tm& out) { localtime_s(&out, &t); }

// ---- Sound ---------------------------------------------------------------------------------------

namespace {

// Whether the system belongs to the NT family, where Beep plays the given frequency and duration.
bool ntFamily() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof(info);
    return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

}  // namespace

void tone(std::uint16_t hz, std::int32_t ms) {
    if (ms <= 0) return;
    const DWORD duration = static_cast<DWORD>(ms);
    const ULONGLONG start = GetTickCount64();
    // Beep returns when the tone has ended; it fails at once for a frequency outside 37..32767 Hz.
    // The 9x family's Beep ignores its arguments, and its tone would need the PC speaker's ports;
    // this program does not run there (its runtime needs the NT family), so the tone is silent.
    if (ntFamily()) Beep(hz, duration);
    // Without a sound device (a remote session, some virtual machines, Wine) Beep returns early:
    // the rest of the duration passes silently.
    const ULONGLONG elapsed = GetTickCount64() - start;
    if (elapsed < duration) Sleep(static_cast<DWORD>(duration - elapsed));
}

// ---- Per-user preference store: the registry under HKEY_CURRENT_USER ---------------------------

namespace {

class RegistryKey final : public PreferenceKey {
public:
    explicit RegistryKey(HKEY key) : m_key(key) {}
    ~RegistryKey() override { RegCloseKey(m_key); }

    std::optional<std::string> readText(const std::string& name) override {
        for (;;) {
            DWORD type = 0;
            DWORD size = 0;
            LONG rc = RegQueryValueExA(m_key, name.c_str(), nullptr, &type, nullptr, &size);
            if (rc != ERROR_SUCCESS || size == 0)
                return std::string();  // missing (or unreadable) values and empty data read as empty
            if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
            // One byte more than reported, so that data stored without its NUL still ends in one.
            std::string data(static_cast<std::size_t>(size) + 1, '\0');
            DWORD got = size;
            auto* bytes = reinterpret_cast<BYTE*>(data.data());
            rc = RegQueryValueExA(m_key, name.c_str(), nullptr, &type, bytes, &got);
            if (rc == ERROR_MORE_DATA) continue;  // the value grew in between: ask again
            if (rc != ERROR_SUCCESS) return std::string();
            if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
            data.resize(std::strlen(data.c_str()));  // up to the first NUL, not expanded
            return data;
        }
    }

    bool writeText(const std::string& name, const std::string& value) override {
        // The characters up to the first NUL and a terminating NUL.
        const DWORD bytes = static_cast<DWORD>(std::strlen(value.c_str()) + 1);
        return RegSetValueExA(m_key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              bytes) == ERROR_SUCCESS;
    }

private:
    HKEY m_key;
};

}  // namespace

std::unique_ptr<PreferenceKey> openPreferenceKey(const std::string& key) {
    HKEY handle = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &handle, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return std::make_unique<RegistryKey>(handle);
}

// ---- Processes -------------------------------------------------------------------------------------

bool startScript(const std::string& path) {
    // cmd.exe of the system folder, not whatever a search or COMSPEC would find.
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    const std::wstring interpreter = std::wstring(system) + L"\\cmd.exe";
    // /c with the quoted path in one more pair of quotes: cmd.exe takes off the outer pair and keeps
    // the path's own, so a folder with blanks in its name stays one word.
    const std::optional<std::wstring> wide = widePath(path);
    if (!wide || wide->empty()) return false;
    const std::wstring& script = *wide;
    std::wstring commandLine = L"\"" + interpreter + L"\" /c \"\"" + script + L"\"\"";
    std::wstring folder = script;
    const auto slash = folder.find_last_of(L"\\/");
    folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash == 2 ? 3 : slash);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    // bInheritHandles FALSE: no handle of the program (database connections, files) goes on to the
    // script or to the program it starts.
    if (!CreateProcessW(interpreter.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

std::optional<std::string> scriptInterpreterText(const std::string& text) {
    if (text.empty()) return text;
    const int wide = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
    if (wide <= 0) return std::nullopt;
    std::wstring utf16(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), utf16.data(), wide);
    // cmd.exe reads a batch file in the console's code page, the OEM one of a new console.
    BOOL usedDefault = FALSE;
    const int bytes = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, utf16.data(), wide, nullptr, 0, nullptr,
                                          &usedDefault);
    if (bytes <= 0 || usedDefault) return std::nullopt;
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, utf16.data(), wide, out.data(), bytes, nullptr, &usedDefault);
    if (usedDefault) return std::nullopt;
    return out;
}

std::string releasePlatform() {
#if defined(_WIN64)
    return "windows-x86_64";
#else
    return "windows-x86";
#endif
}

}  // namespace kelta::platform
