#include "test_seam.h"

#include <mutex>
#include <utility>

namespace qel::test_seam {
namespace {

Action& installed() {
    static Action action;
    return action;
}

// Actions run one at a time, as the threads that reach a point at once would race in a test.
std::mutex& acting() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

Installed::Installed(Action action) { installed() = std::move(action); }

Installed::~Installed() { installed() = nullptr; }

void reach(std::string_view point, const std::filesystem::path& path) {
    if (!installed()) return;
    std::lock_guard lock(acting());
    installed()(point, path);
}

}  // namespace qel::test_seam
