// Recognition through the Windows onnxruntime.dll: the fixture pictures are read with the real
// model and must give the hero names they show, and the same texts and confidences as the Linux
// build gave for the same pictures.

#include <cmath>
#include <fstream>
#include <iterator>

#include "check.h"
#include "fixture_recognition.h"
#include "test_groups.h"
#include "velkor/platform/recognition/text_recognizer.h"

namespace velkor::wintest {

void run_recognition_checks(const Options &options) {
    group("recognition");
    // An empty string means the DLL fits; otherwise its text is added to the failure message and
    // the group stops.
    const std::string problem = onnxruntime_problem();
    if (!check(problem.empty(), "onnxruntime.dll provides the interface this program was built for " + problem)) return;
    std::vector<test::FixtureReading> readings;
    try {
        readings = test::read_fixture_pictures(options.fixtures, options.models, options.heroes);
    } catch (const std::exception &e) {
        check(false, std::string("the fixtures are read: ") + e.what());
        return;
    }
    // Fewer than five readings counts as a failure.
    check(readings.size() >= 5, "the fixture pictures are read (" + std::to_string(readings.size()) + ")");
    for (const test::FixtureReading &r : readings) {
        note(r.picture + " -> \"" + r.text + "\" " + std::to_string(r.confidence));
        // "blank" must read as nothing, "other" is only noted, and any other entry must be read
        // exactly as that hero name.
        if (r.shows == "blank")
            check(r.text.empty(), r.picture + " reads as nothing");
        else if (r.shows != "other")
            check(r.text == r.shows, r.picture + " reads as " + r.shows);
    }
    // Written before the comparison, so the file exists even when the comparison is skipped or
    // fails; binary mode keeps plain "\n" line ends.
    if (!options.readings_out.empty())
        std::ofstream(options.readings_out, std::ios::binary) << test::format_readings(readings);

    if (options.linux_readings.empty()) {
        skip("same results as the Linux build", "no --linux-readings file given");
        return;
    }
    // A file that cannot be opened gives empty text and zero readings, which fails the count check
    // below.
    std::ifstream in(options.linux_readings, std::ios::binary);
    const std::vector<test::FixtureReading> linux_readings =
        test::parse_readings(std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    // The counts must match before readings are paired by index.
    if (!check(linux_readings.size() == readings.size(), "the Linux build read as many pictures")) return;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const auto &mine = readings[i], &theirs = linux_readings[i];
        // Pictures are paired by position; name and text must match exactly, and the confidences
        // may differ by up to 1e-4, well above the 5e-7 rounding of six decimals.
        check(mine.picture == theirs.picture && mine.text == theirs.text &&
                  std::fabs(mine.confidence - theirs.confidence) <= 1e-4,
              mine.picture + ": same text and confidence as on Linux (\"" + theirs.text + "\" " +
                  std::to_string(theirs.confidence) + ")");
    }
}

}  // namespace velkor::wintest
