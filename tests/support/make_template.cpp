// Makes the test database template from the schema, once per test run.
#include "fbtest.h"

#include <cstdio>

int main() {
    try {
        tftest::remakeTemplate();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot make the template database: %s\n", e.what());
        return 1;
    }
    return 0;
}
