#pragma once
// The program's own folder `.qel/` in a project: its folders opened only as real folders, never
// through a symbolic link, and the lock that keeps two builds of one project apart.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "descriptor.h"
#include "diag.h"

namespace qel::state_folder {

// The folder `.qel` of the project, or a folder below it named part by part (`{"cache"}` is
// `.qel/cache`), each created when missing; an invalid descriptor when one can't be made or
// opened, or is a symbolic link.
Descriptor open_folder(const std::filesystem::path& root, std::initializer_list<const char*> below = {});

// The 9001 refusal to write into `folder` when a folder on the way to it from `root` is a symbolic
// link (it could lead the write or a removal out of the project); none when the way is real.
std::optional<Diagnostic> refuse_linked_folder(const std::filesystem::path& root, const std::filesystem::path& folder);

// A file of `.qel/` read whole: a regular file of at most `max_bytes`, reached through no link;
// none otherwise.
std::optional<std::string> read_file(const std::filesystem::path& root, const char* name, std::uint64_t max_bytes);

// Replaces a file of `.qel/` through a temporary file and a rename, flushed to the disk. Nothing is
// written when `.qel` is a symbolic link (ELOOP), and a link at the file's name is replaced, never
// followed.
std::error_code replace_file(const std::filesystem::path& root, const char* name, std::string_view bytes);

// Removes a file of `.qel/`, a link at its name as a link; one that is not there is no failure.
std::error_code remove_file(const std::filesystem::path& root, const char* name);

// Held while a build writes into the project; released when it goes, or when the process ends
// however it ends.
class BuildLock {
public:
    explicit BuildLock(Descriptor file) : file_(std::move(file)) {}

private:
    Descriptor file_;
};

// Locks `.qel/build.lock` for one build. When another build of the project holds it, prints one
// line saying so on standard error and waits for it. Fails with 9001 when `.qel` is a symbolic
// link (the lock file is never made through one) or the file can't be made or locked.
std::variant<BuildLock, Diagnostic> lock_build(const std::filesystem::path& root);

}  // namespace qel::state_folder
