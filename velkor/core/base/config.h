#pragma once

#include <array>
#include <optional>

#include <QString>

namespace velkor {

inline constexpr const char *APP_NAME = "Velkor";
inline constexpr const char *ACTIVE_TFT_SET_SEASON = "17";
inline constexpr int WINDOW_WIDTH = 640;
inline constexpr int WINDOW_HEIGHT = 820;
inline constexpr std::array<int, 3> WINDOW_WIDTH_OPTIONS = {560, 640, 760};

// Default keys.
struct UiDefaults {
    const char *hotkey_autopick = "x";
    const char *roll_key = "d";
};
inline constexpr UiDefaults UI{};

// Timing of the shop loop, in milliseconds.
struct BotTiming {
    int pick_delay_ms = 0;
    int scan_interval_ms = 500;
    int normal_scan_interval_ms = 1000;
    int fast_scan_interval_ms = 200;
    int fast_scan_hold_ms = 2000;
    int shop_change_fast_slot_count = 1;
};
inline constexpr BotTiming BOT{};

// Both services default to the program's own local service on this machine (velkor-server, which
// serves the community interface and the data documents on one port).
inline constexpr const char *DEFAULT_SERVICE_HOST = "127.0.0.1";
inline constexpr int DEFAULT_SERVICE_PORT = 8790;

// The configuration, computed once at start from the environment and read-only afterwards.
struct AppConfig {
    QString api_base;      // data service
    QString app_api_base;  // community service
    QString asset_base;    // game-asset mirror (VELKOR_ASSET_BASE_URL); empty: the public CDN
    // Which addresses the variables fixed; the others follow the chosen service.
    bool api_base_from_env = false;
    bool app_api_base_from_env = false;
    bool asset_base_from_env = false;
    QString resource_root;  // holds assets/ and models/
    QString app_icon_path;
    std::optional<QString> local_analysis_path;
    QString app_data_dir;
    QString data_dir;  // app_data_dir/data/cache
    QString api_cache_dir;
    QString raw_data_dir;
    QString processed_dir;
    QString image_dir;
    QString region_config_path;
    QString session_path;
    QString settings_path;
    QString service_address_path;  // the shared service's address, when the user chose one
};

// The built-in address of the program's own local service, "http://127.0.0.1:8790".
QString default_service_url();

// `config` with both services at `shared_url` (or, when it is empty, at the built-in local
// address), except the addresses the variables fixed.
AppConfig config_for_service(AppConfig config, const QString &shared_url);

// Computes the configuration from the current environment without touching the disk.
AppConfig compute_config();

// Creates the data folders of `config` in order; throws UserError with the system's message.
void create_data_folders(const AppConfig &config);

// The process-wide configuration: computed and its folders created on first use.
const AppConfig &config();

// Replaces the process-wide configuration (start-up and tests); creates its folders.
void install_config(const AppConfig &config);

// "~" or "~/..." expanded to the home folder.
QString expand_user(const QString &path);
// All trailing "/" removed.
QString strip_trailing_slashes(QString url);

}  // namespace velkor
