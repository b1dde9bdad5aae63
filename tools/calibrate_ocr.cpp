// velkor-ocr-calibrate: measures the activations of the text-line recognition model on rendered
// shop names, for the 8-bit copy of the model (tools/quantize-ocr-model). The pictures go through
// the program's own recogniser, so the measured model sees exactly the tensors the program feeds
// it (trimmed, scaled, the second look at a name's whiteness); every tensor is also run through
// the exposed model (quantize-ocr-model expose), whose extra outputs are the inputs and outputs
// of its convolutions and matrix products. Writes, per tensor, the minimum and maximum of each
// picture as JSON.
#define ORT_API_MANUAL_INIT
#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "ocr_samples.h"
#include "velkor/core/base/json_io.h"
#include "velkor/core/shop/ocr_engine.h"
#include "velkor/core/shop/pixel_image_qt.h"
#include "velkor/core/shop/qt_text_recognizer.h"
#include "velkor/platform/recognition/text_recognizer.h"

using namespace velkor;

namespace {

// Printed to stderr when an option is unknown, its value doesn't parse, or the positional count is
// wrong; main then returns 2.
constexpr char USAGE[] =
    "用法: velkor-ocr-calibrate [--seed 种子] [--stride 间隔] 英雄表.tsv 展开的模型.onnx 输出.json\n"
    "  --seed    生成图片的随机种子（默认 101，与评测用的种子不同）\n"
    "  --stride  每隔多少张名称图片取一张（默认 12）\n";

// The plain, card-art and desktop sets, every `stride`-th name picture and as many slots without
// a hero.
std::vector<OcrSample> calibration_pictures(const QString &heroes_path, unsigned seed, int stride) {
    // The one table path feeds both the hero names and the derived other words, which
    // read_reference_other_words finds next to it.
    const auto heroes = read_reference_heroes(heroes_path);
    const QStringList words = read_reference_other_words(heroes_path, heroes);
    std::vector<OcrSample> all;
    // Moves each sample of one generated set onto the end of `all`, so the plain, card-art and
    // desktop sets follow each other in that order.
    auto take = [&all](std::vector<OcrSample> part) {
        for (OcrSample &s : part) all.push_back(std::move(s));
    };
    OcrSampleOptions plain;
    // The slots without a hero shrink with the stride as the names do: stride 12 gives 240 / 12 =
    // 20 plain ones. With integer division, a stride above 240 gives none.
    plain.seed = seed, plain.stride = stride, plain.other_words = words, plain.non_name_count = 240 / stride;
    take(generate_ocr_samples(heroes, plain));
    GameSampleOptions game;
    // The card-art and desktop sets take 400 / stride each: 33 at stride 12.
    game.seed = seed, game.stride = stride, game.other_words = words, game.non_name_count = 400 / stride;
    take(generate_game_ocr_samples(heroes, game));
    DesktopSampleOptions desktop;
    desktop.seed = seed, desktop.stride = stride, desktop.other_words = words, desktop.non_name_count = 400 / stride;
    take(generate_desktop_ocr_samples(heroes, desktop));
    return all;
}

// One entry per measured line in both vectors, so low[i] and high[i] belong to the same call of
// measure.
struct Extremes {
    std::vector<float> low, high;
};

class Measurer {
public:
    // With graph optimisation disabled and one thread, the session runs the exposed graph's nodes
    // as they are written, so the extra outputs still name the unfused tensors.
    explicit Measurer(const std::filesystem::path &exposed_model) {
        Ort::SessionOptions options;
        options.SetIntraOpNumThreads(1);
        options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_DISABLE_ALL);
        session_ = std::make_unique<Ort::Session>(env_, exposed_model.c_str(), options);
        Ort::AllocatorWithDefaultOptions allocator;
        // Only input 0 is fed. Output 0 is skipped by starting at 1, so only the extra outputs are
        // requested.
        input_ = session_->GetInputNameAllocated(0, allocator).get();
        for (std::size_t i = 1; i < session_->GetOutputCount(); ++i)
            outputs_.push_back(session_->GetOutputNameAllocated(i, allocator).get());
    }

    // One line per call: the recogniser runs the program's lines one by one.
    void measure(const float *data, const std::array<std::int64_t, 4> &shape) {
        // Element count is the product of the four dimensions: a shape {1, 3, 48, 320} gives 46080
        // floats.
        std::size_t count = 1;
        for (const std::int64_t d : shape) count *= std::size_t(d);
        Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
        // The tensor wraps the caller's buffer rather than a copy, so `data` must stay valid until
        // Run returns. The const_cast only meets the API's signature; the buffer is fed as an
        // input.
        Ort::Value tensor =
            Ort::Value::CreateTensor<float>(memory, const_cast<float *>(data), count, shape.data(), shape.size());
        const char *in_names[] = {input_.c_str()};
        std::vector<const char *> out_names;
        for (const std::string &name : outputs_) out_names.push_back(name.c_str());
        // One Run per line: the observer calls measure once for each line tensor the recogniser
        // builds.
        auto values = session_->Run(Ort::RunOptions{nullptr}, in_names, &tensor, 1, out_names.data(), out_names.size());
        // The fed input is recorded under its own name, so its range is written next to those of
        // the extra outputs.
        record(input_, data, count);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto info = values[i].GetTensorTypeAndShapeInfo();
            // values[i] pairs with outputs_[i] because Run returns the values in the order the
            // names were requested.
            record(outputs_[i], values[i].GetTensorData<float>(), info.GetElementCount());
        }
    }

    // Keys come out sorted by tensor name (std::map). Each holds "min" and "max" arrays with one
    // entry per measured line.
    Json ranges() const {
        Json out = Json::object();
        for (const auto &[name, e] : extremes_) out[name] = Json{{"min", e.low}, {"max", e.high}};
        return out;
    }

    // Read from the first tensor's length: each measure call appends one entry to the input and to
    // every output, so all lengths agree.
    std::size_t lines() const { return extremes_.empty() ? 0 : extremes_.begin()->second.low.size(); }

private:
    void record(const std::string &name, const float *data, std::size_t count) {
        // Starting at the opposite extremes, the first element replaces both. With count 0 the
        // pair stays (max, lowest).
        float low = std::numeric_limits<float>::max(), high = std::numeric_limits<float>::lowest();
        for (std::size_t i = 0; i < count; ++i) low = std::min(low, data[i]), high = std::max(high, data[i]);
        // operator[] creates the tensor's entry on its first line.
        Extremes &e = extremes_[name];
        e.low.push_back(low);
        e.high.push_back(high);
    }

    // Declared before session_, so the environment is built first and destroyed last (members are
    // destroyed in reverse order).
    Ort::Env env_{ORT_LOGGING_LEVEL_WARNING, "velkor-ocr-calibrate"};
    std::unique_ptr<Ort::Session> session_;
    std::string input_;
    std::vector<std::string> outputs_;
    std::map<std::string, Extremes> extremes_;
};

}  // namespace

int main(int argc, char **argv) {
    // Offscreen platform so fonts and painting work without a display, unless the caller already
    // chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    unsigned seed = 101;
    int stride = 12;
    bool ok = true;
    // Options are taken in pairs from the front while a value follows. A bad number or an unknown
    // option clears `ok` and ends the loop. A stride below 1 becomes 1.
    while (ok && args.size() > 2 && args[1].startsWith(QLatin1String("--"))) {
        if (args[1] == QLatin1String("--seed"))
            seed = args[2].toUInt(&ok);
        else if (args[1] == QLatin1String("--stride"))
            stride = std::max(1, args[2].toInt(&ok));
        else
            ok = false;
        args.remove(1, 2);
    }
    // After the options: program name, heroes table, exposed model and output file.
    if (!ok || args.size() != 4) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    if (const std::string problem = onnxruntime_problem(); !problem.empty()) {
        std::fprintf(stderr, "velkor-ocr-calibrate: %s\n", problem.c_str());
        return 1;
    }
    // Needed under ORT_API_MANUAL_INIT before any Ort object exists; the Measurer is only built
    // after this line.
    Ort::InitApi(OrtGetApiBase()->GetApi(ORT_API_VERSION));
    try {
        Measurer measurer(filesystem_path(args[2]));
        OCREngine engine{OCREngine::Dependencies{}};
        TextRecognizerOptions options = engine._build_rec_config();
        options.fast_model_path.clear();  // the full model's own inputs, each line once
        // Every line tensor the recogniser prepares goes to the measurer, so the ranges come from
        // the program's own preprocessing rather than from re-derived inputs.
        options.input_observer = [&measurer](const float *data, const std::array<std::int64_t, 4> &shape) {
            measurer.measure(data, shape);
        };
        TextRecognizer recognizer(options);
        const auto heroes = read_reference_heroes(args[1]);
        std::vector<std::string> words;
        words.reserve(heroes.size());
        // The candidate words passed to recognize are the hero names alone.
        for (const ReferenceHero &h : heroes) words.push_back(h.name.toStdString());
        const std::vector<OcrSample> pictures = calibration_pictures(args[1], seed, stride);
        // Pictures go to the recogniser five at a time, and the last batch may be short: 23
        // pictures give 5, 5, 5, 5, 3.
        for (std::size_t start = 0; start < pictures.size(); start += 5) {
            std::vector<PixelImage> batch;
            for (std::size_t i = start; i < std::min(pictures.size(), start + 5); ++i)
                batch.push_back(rgb_image_from_qimage(pictures[i].image));
            recognizer.recognize(batch, words);
        }
        // The JSON is written only after every picture has been measured; an exception before this
        // leaves no output file.
        write_file_atomic(args[3], dump_json_pretty(measurer.ranges()));
        std::fprintf(stderr, "velkor-ocr-calibrate: %zu 张图片，%zu 行\n", pictures.size(), measurer.lines());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "velkor-ocr-calibrate: %s\n", error.what());
        return 1;
    }
    return 0;
}
