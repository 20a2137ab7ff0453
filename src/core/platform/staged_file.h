// A file written under a temporary name beside its target and renamed over the target only when it
// is complete, so that a failure never leaves a partial file nor destroys the earlier one.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kelta::platform {

class StagedFile {
public:
    // Creates the temporary file; raises kelta::Error "<target>: <reason>" when it cannot.
    explicit StagedFile(std::string target);
    ~StagedFile();  // removes the temporary file unless committed
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Buffered writes; raise kelta::Error with the system's reason.
    void write(std::string_view bytes);
    // Flushes, closes and renames over the target (replacing it); raises kelta::Error on failure.
    void commit();

    const std::string& target() const { return m_target; }

private:
    [[noreturn]] void fail(const std::string& reason);

    std::string m_target;
    std::string m_temp;
    std::FILE* m_file = nullptr;
    bool m_committed = false;
};

}  // namespace kelta::platform
