// SPDX-License-Identifier: MIT
// vurc: the command line (placeholder until the worker lands).
#include <cstdio>

int main() {
    std::puts("vurc");
    return 0;
}
