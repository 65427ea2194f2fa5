#pragma once
// Program entry and command line.

namespace qel::main {

int main(int argc, char** argv);

}  // namespace qel::main
