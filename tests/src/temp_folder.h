#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the end.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace qel::test_support {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qel-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

    // Writes a file below the folder, creating its folders; gives its path.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view text) const {
        std::filesystem::path file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    // The least a project needs to build: settings and the template every page renders through.
    void write_minimal_site() const {
        write("qel.toml", "title = \"Test\"\n");
        write("templates/page.html", "<!DOCTYPE html>\n<html lang=\"en\"><head><title>{{ page.title }}</title></head>\n"
                                     "<body>{{ page.content }}</body></html>\n");
    }

private:
    std::filesystem::path path_;
};

}  // namespace qel::test_support
