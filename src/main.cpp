#include "main.h"

#include <fmt/core.h>

namespace qel::main {

int main(int, char**) {
    ::fmt::print("qel {}\n", QEL_VERSION);
    return 0;
}

}  // namespace qel::main
