#pragma once
// Points between a check of the file system and the use that follows it, where a test can act as
// another program might meanwhile (swap a folder for a link, say) while this one waits. Nothing
// is installed outside tests, so reaching a point does nothing there.

#include <filesystem>
#include <functional>
#include <string_view>

namespace qel::test_seam {

// What a test does at a point: its name and the path the program is about to use.
using Action = std::function<void(std::string_view point, const std::filesystem::path& path)>;

// Installs the action until the returned guard goes; one at a time, never during a run.
class Installed {
public:
    explicit Installed(Action action);
    ~Installed();
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;
};

// Calls the installed action, if any; it may be called from several threads at once.
void reach(std::string_view point, const std::filesystem::path& path);

}  // namespace qel::test_seam
