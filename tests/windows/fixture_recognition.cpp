/*
 * Loads the fixture pictures listed in a tab-separated manifest, reads them all in one batch with
 * the text recogniser, and turns the readings into tab-separated text and back. read_small_file
 * guards every input file with a size cap, tsv_rows splits text into rows of fields, and read_ppm
 * decodes each picture into a three-channel PixelImage. read_fixture_pictures fills its readings
 * and images side by side in manifest order, so the i-th recognised line belongs to the i-th
 * reading. format_readings writes the three-column form that parse_readings reads.
 */
#include "fixture_recognition.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "velkor/platform/pixel_image.h"
#include "velkor/platform/recognition/text_recognizer.h"

namespace velkor::test {
namespace {

// 1 << 20 is 1,048,576 bytes; a 4096x4096 RGB picture would need about 50 million, so for pictures
// this cap binds long before read_ppm's dimension limit (roughly 590x590 at most).
constexpr std::uintmax_t MAX_FIXTURE_BYTES = 1u << 20;

std::string read_small_file(const std::filesystem::path &path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // file_size sets `error` for a missing path, so a missing file and an oversized one throw the
    // same message.
    if (error || size > MAX_FIXTURE_BYTES) throw std::runtime_error("missing or oversized file: " + utf8_path(path));
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A file that failed to open leaves failbit without eof and throws here.
    if (!in.good() && !in.eof()) throw std::runtime_error("cannot read " + utf8_path(path));
    return bytes;
}

std::vector<std::vector<std::string>> tsv_rows(const std::string &text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Dropping a trailing CR lets files with Windows line ends parse like LF ones.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines and lines starting with '#' are skipped.
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::size_t start = 0;
        // Each tab ends a field, and the push after the loop keeps the text after the last tab, so
        // "a\t\tb" gives three fields with an empty middle one and a line without tabs gives one
        // field.
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        rows.push_back(std::move(fields));
    }
    return rows;
}

// A binary PPM (P6, 8 bits) as red, green, blue.
PixelImage read_ppm(const std::filesystem::path &path) {
    const std::string bytes = read_small_file(path);
    std::istringstream header(bytes);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    // A '#' comment in the header stops the extraction, leaves width at 0 and leads to the throw
    // below.
    header >> magic >> width >> height >> maximum;
    if (magic != "P6" || maximum != 255 || width <= 0 || height <= 0 || width > 4096 || height > 4096)
        throw std::runtime_error("not an 8-bit P6 picture: " + utf8_path(path));
    // tellg sits just after the maximum's digits; for the header "P6\n2 1\n255\n" it is 10, and
    // the pixels start at 11, past the single white-space byte.
    const std::size_t offset = std::size_t(header.tellg()) + 1;  // one white-space byte after the maximum
    PixelImage image(width, height, 3);
    // The picture needs width * height * 3 bytes after the header; any bytes beyond them are
    // ignored.
    if (bytes.size() < offset + image.pixels.size()) throw std::runtime_error("truncated picture: " + utf8_path(path));
    std::copy(bytes.begin() + std::ptrdiff_t(offset), bytes.begin() + std::ptrdiff_t(offset + image.pixels.size()),
              image.pixels.begin());
    return image;
}

}  // namespace

std::vector<FixtureReading> read_fixture_pictures(const std::filesystem::path &fixtures_dir,
                                                  const std::filesystem::path &models_dir,
                                                  const std::filesystem::path &heroes_tsv) {
    std::vector<std::string> hero_names;
    // The second column of each row whose first two columns are filled is taken as a hero name and
    // passed to the recogniser as an expected word.
    for (const auto &row : tsv_rows(read_small_file(heroes_tsv)))
        if (row.size() >= 2 && !row[0].empty() && !row[1].empty()) hero_names.push_back(row[1]);
    std::vector<FixtureReading> readings;
    std::vector<PixelImage> images;
    for (const auto &row : tsv_rows(read_small_file(fixtures_dir / "manifest.tsv"))) {
        // A manifest row needs the picture's name and what it shows; extra columns are ignored. A
        // read_ppm throw ends the whole call, so nothing is recognised.
        if (row.size() < 2) continue;
        readings.push_back({row[0], row[1], {}, 0.0});
        // u8path takes the manifest's name as UTF-8, so non-ASCII names resolve on Windows as on
        // Linux.
        images.push_back(read_ppm(fixtures_dir / std::filesystem::u8path(row[0])));
    }
    TextRecognizerOptions options;  // the engine's settings: trimmed lines, each at its own width
    options.model_path = models_dir / "ch_PP-OCRv4_rec_mobile.onnx";
    options.keys_path = models_dir / "ppocr_keys_v1.txt";
    // The 8-bit copy reads first where the package carries it, as in the program.
    if (std::filesystem::is_regular_file(models_dir / "ch_PP-OCRv4_rec_mobile_int8.onnx"))
        options.fast_model_path = models_dir / "ch_PP-OCRv4_rec_mobile_int8.onnx";
    TextRecognizer recognizer(options);
    const std::vector<TextLine> lines = recognizer.recognize(images, hero_names);
    // Bounded by both sizes: if the recogniser returns fewer lines, the remaining readings keep
    // empty text and confidence 0.
    for (std::size_t i = 0; i < readings.size() && i < lines.size(); ++i) {
        readings[i].text = lines[i].text;
        readings[i].confidence = lines[i].confidence;
    }
    return readings;
}

std::string format_readings(const std::vector<FixtureReading> &readings) {
    std::string out;
    for (const FixtureReading &r : readings) {
        char confidence[32];
        // Fixed six decimals, e.g. 0.98765432 is written as "0.987654".
        std::snprintf(confidence, sizeof confidence, "%.6f", r.confidence);
        out += r.picture + "\t" + r.text + "\t" + confidence + "\n";
    }
    return out;
}

std::vector<FixtureReading> parse_readings(const std::string &text) {
    std::vector<FixtureReading> readings;
    for (const auto &row : tsv_rows(text))
        if (row.size() >= 3) readings.push_back({row[0], {}, row[1], std::strtod(row[2].c_str(), nullptr)});
    return readings;
}

}  // namespace velkor::test
