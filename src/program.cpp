// The process entry point; everything else lives in the main module.
#include "hugepages.h"
#include "main.h"

int main(int argc, char** argv) {
    qel::hugepages::restart_with_huge_pages(argc, argv);
    return qel::main::main(argc, argv);
}
