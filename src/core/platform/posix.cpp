// POSIX implementation of the platform layer.
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/ini_text.h"
#include "platform/platform.h"

namespace kelta::platform {

namespace {

std::string homeDir() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool makeDirs(const std::string& path, mode_t mode) {
    if (path.empty()) return false;
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeDirs(path.substr(0, slash), mode)) return false;
    return ::mkdir(path.c_str(), mode) == 0 || errno == EEXIST;
}

}  // namespace

std::string programPath() {
    std::string buf(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0) return {};
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

std::string programDir() {
    std::string path = programPath();
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

char pathDelimiter() { return '/'; }

std::string includeTrailingDelimiter(const std::string& folder) {
    if (!folder.empty() && folder.back() == '/') return folder;
    return folder + '/';
}

std::string fileNameOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string userConfigDir(bool create) {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        base = xdg;
    } else {
        std::string home = homeDir();
        if (home.empty()) return {};
        base = home + "/.config";
    }
    std::string dir = base + "/kelta-exporter";
    if (create && !makeDirs(dir, 0700)) return {};
    return dir;
}

std::optional<std::uint64_t> fileSize(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

bool replaceFileAtomically(const std::string& path, std::string_view content) {
    // Write through a symbolic link to the file it names, not over the link.
    std::string target = path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    mode_t mode = 0644;
    struct stat st{};
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return false;
        mode = st.st_mode & 07777;
    }
    std::string temp = target + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = writeAll(fd, content) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

std::optional<std::string> readWholeFile(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(ss).str();
}

std::string defaultClientLibrary() { return "libfbclient.so.2"; }

std::string defaultOutputFolder() {
    std::string home = homeDir();
    return (home.empty() ? std::string() : includeTrailingDelimiter(home)) + "KELTA/ORDER";
}

std::string defaultAliasesPath() { return "/etc/firebird/3.0/databases.conf"; }

std::vector<std::string> usualClientLibraryNames() {
    return {"libfbclient.so.2", "libfbclient.so", "fbclient.dll", "gds32.dll"};
}

LibraryHandle loadLibrary(const std::string& name, std::string* error) {
    if (name.empty()) {
        if (error) *error = "empty library name";
        return nullptr;
    }
    if (name.find('/') == std::string::npos) {
        // A bare name: the program's own folder first, then the loader's usual search.
        std::string local = programDir() + name;
        if (::access(local.c_str(), F_OK) == 0) {
            if (void* h = ::dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
        }
    }
    void* h = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h && error) {
        const char* why = ::dlerror();
        *error = why ? why : "unknown error";
    }
    return h;
}

void* librarySymbol(LibraryHandle lib, const char* symbol) { return lib ? ::dlsym(lib, symbol) : nullptr; }

void freeLibrary(LibraryHandle lib) {
    if (lib) ::dlclose(lib);
}

// ---- Initialization files: our own reader and writer with the profile functions' rules ----------

std::string profileReadString(const std::string& path, const std::string& section, const std::string& key) {
    auto content = readWholeFile(path);
    if (!content) return {};
    return ini::getValue(*content, section, key, kProfileValueMax).value_or(std::string());
}

bool profileWriteString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value) {
    std::string content;
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) {
        auto existing = readWholeFile(path);
        if (!existing) return false;
        content = std::move(*existing);
    }
    return replaceFileAtomically(path, ini::setValue(content, section, key, value));
}

// ---- Secrets: libsodium secretbox under a random per-user key -----------------------------------

namespace {

constexpr const char* kKeyFileName = "/secret.key";

// Reads the user's key, creating it (mode 0600) when `create` is set and there is none.
std::optional<std::string> userKey(bool create) {
    if (sodium_init() < 0) return std::nullopt;
    std::string dir = userConfigDir(create);
    if (dir.empty()) return std::nullopt;
    std::string path = dir + kKeyFileName;
    if (auto key = readWholeFile(path)) {
        if (key->size() == crypto_secretbox_KEYBYTES) return key;
        return std::nullopt;  // damaged: never overwrite a key that may still protect values
    }
    if (!create) return std::nullopt;
    std::string key(crypto_secretbox_KEYBYTES, '\0');
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return userKey(false);  // created by another process meanwhile
        return std::nullopt;
    }
    bool ok = writeAll(fd, key) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return key;
}

}  // namespace

std::optional<std::string> protectForUser(std::string_view clear) {
    auto key = userKey(true);
    if (!key) return std::nullopt;
    std::string out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + clear.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(clear.data()),
                          clear.size(), nonce, reinterpret_cast<const unsigned char*>(key->data()));
    sodium_memzero(key->data(), key->size());
    return out;
}

std::optional<std::string> unprotectForUser(std::string_view protectedBytes) {
    if (protectedBytes.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
    auto key = userKey(false);
    if (!key) return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(protectedBytes.data());
    const auto* box = nonce + crypto_secretbox_NONCEBYTES;
    std::size_t boxLen = protectedBytes.size() - crypto_secretbox_NONCEBYTES;
    std::string clear(boxLen - crypto_secretbox_MACBYTES, '\0');
    int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()), box, boxLen, nonce,
                                        reinterpret_cast<const unsigned char*>(key->data()));
    sodium_memzero(key->data(), key->size());
    if (rc != 0) return std::nullopt;
    return clear;
}

}  // namespace kelta::platform
