/*
 * Writes a file under a random ".part" name beside its target and renames it over the target on
 * commit. The constructor creates the temporary file, write appends through a 1 MiB buffer, and
 * commit flushes, closes and renames; any failure removes the temporary file and throws with the
 * target's name.
 */
#include "platform/staged_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "error.h"
#include "platform/platform.h"

namespace kelta::platform {

namespace {

std::string reasonOf(int error) { return std::generic_category().message(error); }

}  // namespace

StagedFile::StagedFile(std::string target) : m_target(std::move(target)) {
    std::random_device random;
    // Up to 8 names; only an existing name (EEXIST) leads to another try.
    for (int attempt = 0; attempt < 8 && !m_file; ++attempt) {
        // For example "out.txt.482913.part".
        m_temp = m_target + "." + std::to_string(random() % 1000000u) + ".part";
        m_file = createNewFile(m_temp);  // exclusive: never reuse someone else's file
        if (!m_file && errno != EEXIST) break;
    }
    if (!m_file) throw Error(m_target + ": " + reasonOf(errno));
    std::setvbuf(m_file, nullptr, _IOFBF, 1 << 20);
}

StagedFile::~StagedFile() {
    if (m_file) std::fclose(m_file);
    if (!m_committed) std::remove(m_temp.c_str());
}

void StagedFile::fail(const std::string& reason) {
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    std::remove(m_temp.c_str());
    throw Error(m_target + ": " + reason);
}

void StagedFile::write(std::string_view bytes) {
    if (bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size()) fail(reasonOf(errno));
}

void StagedFile::commit() {
    if (std::fflush(m_file) != 0) fail(reasonOf(errno));
    std::FILE* file = m_file;
    // Cleared before fclose, so that fail does not close the stream a second time.
    m_file = nullptr;
    if (std::fclose(file) != 0) fail(reasonOf(errno));
    std::error_code ec;
    // The error_code form sends a failure through fail, which also removes the temporary file.
    std::filesystem::rename(m_temp, m_target, ec);
    if (ec) fail(ec.message());
    m_committed = true;
}

}  // namespace kelta::platform
