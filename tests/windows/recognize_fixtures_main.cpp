// The Linux build's readings of the Windows test's fixture pictures, for the Windows test program
// to compare its own with: recognize-fixtures FIXTURES MODELS HEROES prints one line a picture.
#include <cstdio>
#include <exception>

#include "fixture_recognition.h"

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fputs("usage: recognize-fixtures FIXTURES_DIR MODELS_DIR HEROES_TSV\n", stderr);
        return 2;
    }
    try {
        const auto readings = velkor::test::read_fixture_pictures(argv[1], argv[2], argv[3]);
        std::fputs(velkor::test::format_readings(readings).c_str(), stdout);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "recognize-fixtures: %s\n", error.what());
        return 1;
    }
    return 0;
}
