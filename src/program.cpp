// The process entry point; everything else lives in the main module.
#include "main.h"

int main(int argc, char** argv) { return qel::main::main(argc, argv); }
