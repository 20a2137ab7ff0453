// POSIX implementation of the platform layer.
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <numbers>
#include <sstream>
#include <thread>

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

std::optional<std::string> localPathOf(std::string_view utf8) { return std::string(utf8); }

std::FILE* createNewFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = error;
    }
    return file;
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

std::optional<std::int64_t> secondsSinceModified(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::int64_t>(std::time(nullptr)) - static_cast<std::int64_t>(st.st_mtime);
}

bool removeEntry(const std::string& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    // A folder is not an entry this removes.
    return false;
}

namespace {

std::string systemReason(int error) { return std::strerror(error); }

}  // namespace

std::unique_ptr<NewFile> NewFile::create(const std::string& path, std::string* error) {
    // O_EXCL with O_CREAT fails on any existing entry, a dangling link included, and never follows one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = systemReason(errno);
        return nullptr;
    }
    return std::unique_ptr<NewFile>(new NewFile(path, fd));
}

std::unique_ptr<NewFile> NewFile::createBeside(const std::string& target, std::string* error) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::uint32_t random = randombytes_random();
        std::string reason;
        if (auto file = create(target + "." + std::to_string(random % 1000000000u) + ".part", &reason)) return file;
        if (errno != EEXIST) {
            if (error) *error = reason;
            return nullptr;
        }
    }
    if (error) *error = systemReason(EEXIST);
    return nullptr;
}

NewFile::~NewFile() {
    closeHandle();
    if (!m_keep) ::unlink(m_path.c_str());
}

void NewFile::closeHandle() {
    if (m_handle >= 0) ::close(static_cast<int>(m_handle));
    m_handle = -1;
}

bool NewFile::write(std::string_view bytes) {
    if (m_handle < 0) {
        m_error = systemReason(EBADF);
        return false;
    }
    if (writeAll(static_cast<int>(m_handle), bytes)) return true;
    m_error = systemReason(errno);
    return false;
}

bool NewFile::copyPermissionsOf(const std::string& model) {
    struct stat st{};
    if (m_handle < 0 || ::stat(model.c_str(), &st) != 0 || ::fchmod(static_cast<int>(m_handle), st.st_mode & 0777) != 0) {
        m_error = systemReason(m_handle < 0 ? EBADF : errno);
        return false;
    }
    return true;
}

bool NewFile::finish() {
    if (m_handle < 0) {
        m_error = systemReason(EBADF);
        return false;
    }
    const int fd = static_cast<int>(m_handle);
    m_handle = -1;
    const bool synced = ::fsync(fd) == 0;
    const int syncError = errno;
    // close() reports a write that a network file system kept back.
    if (::close(fd) != 0) {
        m_error = systemReason(errno);
        return false;
    }
    if (!synced) {
        m_error = systemReason(syncError);
        return false;
    }
    return true;
}

bool NewFile::moveTo(const std::string& target) {
    if (m_handle >= 0 && !finish()) return false;
    // rename() replaces the directory entry: a link at `target` is replaced, not written through.
    if (::rename(m_path.c_str(), target.c_str()) != 0) {
        m_error = systemReason(errno);
        return false;
    }
    m_path = target;
    m_keep = true;
    return true;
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

std::string usualAliasesFolder() { return "/etc/firebird/3.0"; }

// Defined by the object that the desktop program links in (src/gui/client_library_blob.S); weak, so
// that programs without it link too and see null addresses.
extern "C" {
extern const char kelta_client_library_begin[] __attribute__((weak));
extern const char kelta_client_library_end[] __attribute__((weak));
}

std::string_view embeddedClientLibrary() {
    const char* begin = kelta_client_library_begin;
    const char* end = kelta_client_library_end;
    if (begin == nullptr || end == nullptr || end < begin) return {};
    return {begin, static_cast<std::size_t>(end - begin)};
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

// ---- Locale formats: the strftime patterns of the locale the environment names ------------------

namespace {

// One piece of a strftime pattern: a conversion (with its flags) or literal text.
struct PatternPiece {
    bool conversion = false;
    char letter = 0;    // the conversion letter
    std::string flags;  // flag characters, e.g. "-" in "%-I"
    std::string text;   // literal text
};

bool isOneOf(char c, const char* set) {
    return c != '\0' && std::strchr(set, c) != nullptr;
}

const char* langinfo(nl_item item, locale_t loc) {
    const char* text = ::nl_langinfo_l(item, loc);
    return text ? text : "";
}

// Splits a strftime pattern into pieces, expanding the conversions that stand for several others.
void splitPattern(std::string_view pattern, locale_t loc, int depth, std::vector<PatternPiece>& out) {
    auto literal = [&out](std::string_view text) {
        if (out.empty() || out.back().conversion) out.push_back(PatternPiece{});
        out.back().text += text;
    };
    std::size_t i = 0;
    while (i < pattern.size()) {
        if (pattern[i] != '%') {
            literal(pattern.substr(i, 1));
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        std::string flags;
        while (j < pattern.size() && isOneOf(pattern[j], "_-0^#")) flags += pattern[j++];
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') ++j;  // field width
        if (j < pattern.size() && (pattern[j] == 'E' || pattern[j] == 'O')) ++j;
        if (j >= pattern.size()) {  // a lone "%" at the end
            literal(pattern.substr(i));
            break;
        }
        char letter = pattern[j];
        i = j + 1;
        std::string_view expansion;
        bool composite = true;
        switch (letter) {
            case '%':
                literal("%");
                continue;
            case 'n':
                literal("\n");
                continue;
            case 't':
                literal("\t");
                continue;
            case 'D':
                expansion = "%m/%d/%y";
                break;
            case 'F':
                expansion = "%Y-%m-%d";
                break;
            case 'T':
                expansion = "%H:%M:%S";
                break;
            case 'R':
                expansion = "%H:%M";
                break;
            case 'r':
                expansion = langinfo(T_FMT_AMPM, loc);
                break;
            case 'x':
                expansion = langinfo(D_FMT, loc);
                break;
            case 'X':
                expansion = langinfo(T_FMT, loc);
                break;
            default:
                composite = false;
                break;
        }
        if (composite) {
            // A locale whose patterns refer to each other in a circle gets no further than this.
            if (depth < 4) splitPattern(expansion, loc, depth + 1, out);
            continue;
        }
        PatternPiece piece;
        piece.conversion = true;
        piece.letter = letter;
        piece.flags = std::move(flags);
        out.push_back(std::move(piece));
    }
}

// The literal text between the first two conversions of a pattern. Empty when there is none, or
// when it holds letters, digits or bytes outside ASCII (such text is not a separator that 8-bit
// output could carry).
std::string separatorOf(const std::vector<PatternPiece>& pieces) {
    std::size_t first = 0;
    while (first < pieces.size() && !pieces[first].conversion) ++first;
    if (first + 2 >= pieces.size() || pieces[first + 1].conversion || !pieces[first + 2].conversion)
        return {};
    const std::string& text = pieces[first + 1].text;
    for (unsigned char c : text) {
        if (c >= 0x80 || c < 0x20 || std::isalnum(c)) return {};
    }
    return text;
}

LocaleFormats formatsOf(locale_t timeLocale, locale_t numericLocale) {
    LocaleFormats formats;

    std::vector<PatternPiece> date;
    splitPattern(langinfo(D_FMT, timeLocale), timeLocale, 0, date);
    formats.dateSeparator = separatorOf(date);
    std::string order;
    for (const PatternPiece& piece : date) {
        if (!piece.conversion) continue;
        char field = 0;
        if (isOneOf(piece.letter, "de"))
            field = 'd';
        else if (isOneOf(piece.letter, "mbBh"))
            field = 'm';
        else if (isOneOf(piece.letter, "YyCGg"))
            field = 'y';
        if (field != 0 && order.find(field) == std::string::npos) order += field;
    }
    if (order.size() == 3) formats.dateOrder = order;

    std::vector<PatternPiece> time;
    splitPattern(langinfo(T_FMT, timeLocale), timeLocale, 0, time);
    formats.timeSeparator = separatorOf(time);
    for (const PatternPiece& piece : time) {
        if (piece.conversion && isOneOf(piece.letter, "IlpP")) formats.twelveHourClock = true;
    }
    for (const PatternPiece& piece : time) {
        if (!piece.conversion || !isOneOf(piece.letter, "HIkl")) continue;
        bool zeroByDefault = piece.letter == 'H' || piece.letter == 'I';
        if (piece.flags.find('0') != std::string::npos)
            formats.hourLeadingZero = true;
        else if (piece.flags.find('-') != std::string::npos || piece.flags.find('_') != std::string::npos)
            formats.hourLeadingZero = false;
        else
            formats.hourLeadingZero = zeroByDefault;
        break;
    }
    formats.amDesignator = langinfo(AM_STR, timeLocale);
    formats.pmDesignator = langinfo(PM_STR, timeLocale);

    formats.decimalSeparator = langinfo(RADIXCHAR, numericLocale);
    return formats;
}

// A locale object for one category as the environment names it; the "C" locale when the name is
// not installed.
locale_t environmentLocale(int mask) {
    if (locale_t loc = ::newlocale(mask, "", static_cast<locale_t>(nullptr))) return loc;
    return ::newlocale(mask, "C", static_cast<locale_t>(nullptr));
}

// The locale name that the environment gives a category, by the rules newlocale() applies to "".
std::string environmentLocaleName(const char* category) {
    for (const char* variable : {"LC_ALL", category, "LANG"}) {
        if (const char* value = std::getenv(variable); value && *value) return value;
    }
    return "C";
}

LocaleFormats readLocaleFormats() {
    locale_t timeLocale = environmentLocale(LC_TIME_MASK);
    locale_t numericLocale = environmentLocale(LC_NUMERIC_MASK);
    LocaleFormats formats;
    if (timeLocale && numericLocale) formats = formatsOf(timeLocale, numericLocale);
    if (numericLocale) ::freelocale(numericLocale);
    if (timeLocale) ::freelocale(timeLocale);
    return formats;
}

}  // namespace

// Opening a locale takes tens of microseconds, far too long for a call per rendered value, so the
// formats are kept per thread for as long as the environment names the same locales.
LocaleFormats systemLocaleFormats() {
    struct Cache {
        std::string key;
        LocaleFormats formats;
    };
    thread_local std::optional<Cache> cache;
    const char* path = std::getenv("LOCPATH");
    std::string key = environmentLocaleName("LC_TIME") + '\n' + environmentLocaleName("LC_NUMERIC") + '\n' +
                      (path ? path : "");
    if (!cache || cache->key != key) cache = Cache{std::move(key), readLocaleFormats()};
    return cache->formats;
}

LocaleFormats regionalLocaleFormats() {
    return systemLocaleFormats();
}

bool isTerminal(int stream) { return ::isatty(stream) == 1; }

void localTime(std::time_t t, std::tm& out) { ::localtime_r(&t, &out); }

// ---- Sound: a sine tone through ALSA, silence when no device opens ------------------------------

namespace {

constexpr unsigned kToneRate = 44100;                  // frames a second, mono
constexpr int kToneMinHz = 37;                         // the low end of what Windows' Beep accepts
constexpr int kToneMaxHz = 20000;                      // well below half the sample rate
constexpr double kToneAmplitude = 0.3 * 32767;         // loud enough, far from clipping
constexpr unsigned kToneFadeFrames = kToneRate / 200;  // 5 ms ramps against clicks
constexpr unsigned kToneLatencyUs = 50000;             // the device's buffer

// ALSA reports a missing card or configuration on stderr by default; here that case is expected
// (the tone is then a silent wait), so its messages are dropped.
void silentAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Plays the tone on `pcm`; false when the device gives up before every frame was written.
bool playSine(snd_pcm_t* pcm, std::uint16_t hz, std::size_t frames) {
    if (::snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kToneRate, 1,
                             kToneLatencyUs) < 0)
        return false;
    const std::size_t fade = std::min<std::size_t>(kToneFadeFrames, frames / 2);
    const double step = 2.0 * std::numbers::pi * hz / kToneRate;
    std::vector<std::int16_t> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        double gain = 1.0;
        if (i < fade)
            gain = static_cast<double>(i) / static_cast<double>(fade);
        else if (frames - i <= fade)
            gain = static_cast<double>(frames - i - 1) / static_cast<double>(fade);
        double wave = std::sin(step * static_cast<double>(i));
        samples[i] = static_cast<std::int16_t>(std::lround(kToneAmplitude * gain * wave));
    }
    std::size_t done = 0;
    while (done < frames) {
        snd_pcm_sframes_t n = ::snd_pcm_writei(pcm, samples.data() + done, frames - done);
        if (n < 0) n = ::snd_pcm_recover(pcm, static_cast<int>(n), 1);  // an underrun or a suspend
        if (n < 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return ::snd_pcm_drain(pcm) == 0;
}

}  // namespace

void tone(std::uint16_t hz, std::int32_t ms) {
    if (ms <= 0) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (hz >= kToneMinHz && hz <= kToneMaxHz) {
        static std::once_flag quiet;
        std::call_once(quiet, [] { ::snd_lib_error_set_handler(silentAlsaError); });
        snd_pcm_t* pcm = nullptr;
        // Opened without blocking, so that a device another program holds is not waited for.
        if (::snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) == 0) {
            if (::snd_pcm_nonblock(pcm, 0) == 0) {
                const auto frames = static_cast<std::size_t>(ms) * kToneRate / 1000;
                if (!playSine(pcm, hz, frames)) ::snd_pcm_drop(pcm);
            }
            ::snd_pcm_close(pcm);
        }
    }
    // Whatever the device did, the call lasts the tone's duration.
    std::this_thread::sleep_until(end);
}

// ---- Per-user preference store: one initialization file in the user's configuration folder ------

namespace {

class IniPreferenceKey final : public PreferenceKey {
public:
    IniPreferenceKey(std::string path, std::string section)
        : m_path(std::move(path)), m_section(std::move(section)) {}

    std::optional<std::string> readText(const std::string& name) override {
        return profileReadString(m_path, m_section, name);
    }

    bool writeText(const std::string& name, const std::string& value) override {
        // A line break would end the value's line and start a new one of its own.
        if (value.find_first_of("\r\n") != std::string::npos) return false;
        return profileWriteString(m_path, m_section, name, value);
    }

private:
    std::string m_path;
    std::string m_section;
};

}  // namespace

std::unique_ptr<PreferenceKey> openPreferenceKey(const std::string& key) {
    // The key is there when the file could be written: the folder exists (or was just made) and is
    // ours to write into, and the file, when it exists, can be read and written.
    std::string dir = userConfigDir(true);
    if (dir.empty() || key.empty() || ::access(dir.c_str(), W_OK | X_OK) != 0) return nullptr;
    std::string path = dir + "/preferences.ini";
    if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), R_OK | W_OK) != 0) return nullptr;
    return std::make_unique<IniPreferenceKey>(std::move(path), key);
}

// ---- Processes -------------------------------------------------------------------------------------

bool startScript(const std::string& path) {
    // Everything the child needs is prepared before fork(): after it only async-signal-safe calls.
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    // A pipe tells whether the grandchild got as far as exec: it is closed by the exec (close-on-exec)
    // or carries the errno of what failed.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return false;
    // Two forks: the grandchild runs the script in a session of its own and is adopted by init, so
    // it is neither a zombie of ours nor ended with our process group.
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0) ::_exit(1);
        if (grandchild > 0) ::_exit(0);
        // The report pipe's write end above the standard streams, whatever numbers it had.
        const int keep = ::fcntl(report[1], F_DUPFD_CLOEXEC, 3);
        if (keep < 0) ::_exit(127);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        // No descriptor of the program (database connections, files, the report pipe's read end)
        // goes on to the script or the program it starts; the write end closes at exec.
        if (keep > 3) ::close_range(3, static_cast<unsigned>(keep) - 1, 0);
        ::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0);
        if (::chdir(folder.c_str()) == 0) {
            ::execl("/bin/sh", "sh", path.c_str(), static_cast<char*>(nullptr));
        }
        const int failure = errno;
        [[maybe_unused]] const ssize_t ignored = ::write(keep, &failure, sizeof failure);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int failure = 0;
    ssize_t n;
    while ((n = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    // Nothing read: the exec closed the pipe. A failed first fork of the child reads nothing either
    // and is seen in its exit status.
    return n == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<std::string> scriptInterpreterText(const std::string& text) { return text; }

std::string releasePlatform() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-x86";
#else
    return "linux-other";
#endif
}

}  // namespace kelta::platform
