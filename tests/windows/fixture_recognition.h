#pragma once

// Reads the name pictures under tests/windows/fixtures with the real model through the Qt-free
// recogniser, the way the OCR engine does (the set's hero names as expected words). The same code
// runs in the Linux build and in the Windows test program, so their results can be compared.

#include <filesystem>
#include <string>
#include <vector>

namespace velkor::test {

struct FixtureReading {
    std::string picture;  // file name
    std::string shows;    // the manifest's entry: a hero name, "blank" or "other"
    std::string text;     // what the recogniser read (UTF-8)
    double confidence = 0.0;
};

// Every picture of the manifest, in its order, read in one batch. Throws std::exception with a
// message on unreadable files.
std::vector<FixtureReading> read_fixture_pictures(const std::filesystem::path &fixtures_dir,
                                                  const std::filesystem::path &models_dir,
                                                  const std::filesystem::path &heroes_tsv);

// One line per reading: picture, text, confidence with 6 decimals, separated by tabs.
std::string format_readings(const std::vector<FixtureReading> &readings);

// The lines of format_readings back, from a file.
std::vector<FixtureReading> parse_readings(const std::string &text);

}  // namespace velkor::test
