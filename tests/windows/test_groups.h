#pragma once

// The groups of checks of the Windows test program and what they are given.

#include <filesystem>
#include <string>

#include "velkor/platform/dpi_awareness.h"

namespace velkor::wintest {

struct Options {
    std::filesystem::path fixtures;           // tests/windows/fixtures
    std::filesystem::path models;             // velkor/models
    std::filesystem::path heroes;             // the set's hero list (tab-separated)
    std::filesystem::path linux_readings;     // the Linux build's readings of the fixtures
    std::filesystem::path readings_out;       // where to write this build's readings
    std::filesystem::path sync_dir;           // hand-shake folder with the driver for X key presses
    int screen_width = 0, screen_height = 0;  // the X screen Wine runs on, when known
};

// The Wine version when running under Wine; empty on Windows.
std::string wine_version();

void run_dpi_checks(platform::DpiAwareness declared);
void run_capture_checks(const Options &options);
void run_click_checks(const Options &options);
void run_key_checks(const Options &options);
void run_recognition_checks(const Options &options);
void run_file_checks(const Options &options);

}  // namespace velkor::wintest
