// A file written under a temporary name beside its target and renamed over the target only when it
// is complete, so that a failure never leaves a partial file nor destroys the earlier one.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kelta::platform {

class StagedFile {
public:
    // Creates the temporary file; raises kelta::Error "<target>: <reason>" when it cannot, or when
    // another program holds the target (heldByAnotherProgram).
    explicit StagedFile(std::string target);
    ~StagedFile();  // removes the temporary file unless committed
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Buffered writes; raise kelta::Error with the system's reason.
    void write(std::string_view bytes);

    // Puts the complete file in place of the target, durably: the content is forced onto the disk
    // and the folder synced before the rename, and the folder synced again after it, so that after
    // a power loss the target holds either the earlier file or the whole new one. Raises
    // kelta::Error "<target>: <reason>" on failure; up to the rename the target is untouched.
    void commit();

    const std::string& target() const { return m_target; }

private:
    [[noreturn]] void fail(const std::string& reason);
    void failIfHeld();

    std::string m_target;
    std::string m_folder;
    std::string m_temp;
    std::FILE* m_file = nullptr;
    bool m_committed = false;
};

}  // namespace kelta::platform
