#include "velkor/platform/recognition/text_recognizer.h"

// The C++ wrapper is initialised by hand so that a runtime library older than these headers is
// reported instead of crashing at start.
#define ORT_API_MANUAL_INIT
#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <numeric>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "velkor/platform/recognition/ctc_decoder.h"
#include "velkor/platform/utf8.h"

namespace velkor {
namespace {

std::once_flag api_once;
const OrtApi *api = nullptr;

const OrtApi *runtime_api() {
    std::call_once(api_once, [] {
        const OrtApiBase *base = OrtGetApiBase();
        api = base ? base->GetApi(ORT_API_VERSION) : nullptr;
        if (api) Ort::InitApi(api);
    });
    return api;
}

Ort::Env &runtime_env() {
    static Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "velkor");
    return env;
}

bool is_file(const std::filesystem::path &path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// The model's character list is a few tens of kilobytes; anything far larger is not one.
constexpr std::uintmax_t MAX_CHARACTER_LIST_BYTES = 4u << 20;

std::vector<std::string> read_character_list(const std::filesystem::path &path) {
    const std::string shown = utf8_path(path);
    if (!is_file(path)) throw RecognitionError("找不到文字识别字符表文件：" + shown);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) throw RecognitionError("无法读取文字识别字符表文件：" + shown);
    if (size > MAX_CHARACTER_LIST_BYTES) throw RecognitionError("文字识别字符表文件过大：" + shown);
    std::ifstream file(path, std::ios::binary);
    if (!file) throw RecognitionError("无法读取文字识别字符表文件：" + shown);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) throw RecognitionError("无法读取文字识别字符表文件：" + shown);
    std::vector<std::string> characters;
    std::size_t start = 0;
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        characters.push_back(std::move(line));
        start = end + 1;
    }
    if (!characters.empty() && characters.back().empty()) characters.pop_back();  // final line break
    if (characters.empty()) throw RecognitionError("文字识别字符表文件为空：" + shown);
    return characters;
}

// Columns [first, last] and rows [top, bottom] that hold more than background, found on grey values: the background is
// the median grey and ink is what stands clearly apart from it (light text on dark or dark on
// light alike).
struct InkSpan {
    bool any = false;
    int first = 0, last = 0;  // columns
    int top = 0, bottom = 0;  // rows
};

// Each pixel's distance from the background grey, and the distance from which it counts as ink;
// `flat` when the picture holds no writing at all.
struct InkMask {
    int width = 0, height = 0;
    std::vector<int> deviation;
    int threshold = 0;
    int strongest = 0;  // the deviation that only the strongest 0.5 % of pixels exceed
    bool flat = true;
    bool ink(int x, int y) const { return deviation[std::size_t(y) * width + x] > threshold; }
    int column_count(int x) const {
        int count = 0;
        for (int y = 0; y < height; ++y) count += ink(x, y);
        return count;
    }
};

// With `lighter_only`, only what is lighter than the background of its row (and of the whole
// picture) counts: the white of a name, not its dark outline or shadow.
InkMask ink_mask(const PixelImage &image, bool lighter_only = false) {
    const int w = image.width, h = image.height, c = image.channels;
    InkMask mask;
    mask.width = w;
    mask.height = h;
    std::vector<int> grey(std::size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *row = image.row(y);
        for (int x = 0; x < w; ++x) {
            const std::uint8_t *p = row + std::size_t(x) * c;
            grey[std::size_t(y) * w + x] = c >= 3 ? (p[0] + p[1] + p[2]) / 3 : p[0];
        }
    }
    std::vector<int> sorted = grey;
    auto middle = sorted.begin() + sorted.size() / 2;
    std::nth_element(sorted.begin(), middle, sorted.end());
    const int background = *middle;
    mask.deviation.resize(grey.size());
    if (lighter_only) {
        // Against each row's own background: card art darkens towards the card's foot.
        std::vector<int> row_grey(static_cast<std::size_t>(w));
        for (int y = 0; y < h; ++y) {
            const auto first = grey.begin() + std::ptrdiff_t(y) * w;
            std::copy(first, first + w, row_grey.begin());
            std::nth_element(row_grey.begin(), row_grey.begin() + w / 2, row_grey.end());
            const int row_background = std::max(background, row_grey[std::size_t(w / 2)]);
            for (int x = 0; x < w; ++x)
                mask.deviation[std::size_t(y) * w + x] = std::max(0, grey[std::size_t(y) * w + x] - row_background);
        }
    } else {
        for (std::size_t i = 0; i < grey.size(); ++i) mask.deviation[i] = std::abs(grey[i] - background);
    }
    sorted = mask.deviation;
    auto high = sorted.begin() + std::ptrdiff_t(double(sorted.size() - 1) * 0.995);
    std::nth_element(sorted.begin(), high, sorted.end());
    const int strongest = *high;
    mask.strongest = strongest;
    mask.flat = strongest < 28;
    mask.threshold = std::max(24, int(strongest * 0.45));
    return mask;
}

// The rows of `span`'s columns that hold at least `row_needed` ink pixels.
void find_rows(const InkMask &mask, InkSpan &span, int row_needed) {
    span.top = mask.height - 1;
    span.bottom = 0;
    for (int y = 0; y < mask.height; ++y) {
        int count = 0;
        for (int x = span.first; x <= span.last; ++x) count += mask.ink(x, y);
        if (count < row_needed) continue;
        span.top = std::min(span.top, y);
        span.bottom = std::max(span.bottom, y);
    }
    if (span.top > span.bottom) span.top = 0, span.bottom = mask.height - 1;
}

InkSpan find_ink(const InkMask &mask) {
    InkSpan span;
    if (mask.flat) return span;  // a flat picture: nothing written on it
    const int needed = std::max(2, mask.height / 16);
    for (int x = 0; x < mask.width; ++x) {
        if (mask.column_count(x) < needed) continue;
        if (!span.any) span.first = x;
        span.any = true;
        span.last = x;
    }
    if (span.any) find_rows(mask, span, std::max(1, (span.last - span.first + 1) / 40));
    return span;
}

InkSpan find_ink(const PixelImage &image) { return find_ink(ink_mask(image)); }

// The leftmost run of white writing: the start of a name, measured on the whiteness of the
// picture (see `whiteness`) and only where it is lighter than the background, so that neither
// the card art, nor the name's dark outline or shadow, nor the coin and cost that a gap of a third
// of the writing's height separates from it widen it. Nothing when the picture shows no white
// writing: no more than a lighter patch of art (which stood up to 44 above its row), or dark text
// on a light ground. A white name dimmed to half stands about twice that above dimmed art.
InkSpan first_word(const PixelImage &image) {
    constexpr int MIN_WHITE_CONTRAST = 56;
    const InkMask mask = ink_mask(image, true);
    if (mask.strongest < MIN_WHITE_CONTRAST) return {};
    const InkSpan all = find_ink(mask);
    if (!all.any) return all;
    const int needed = std::max(2, mask.height / 16);
    const int gap = std::max(3, (all.bottom - all.top + 1) / 3);
    InkSpan word;
    int empty = 0;
    for (int x = all.first; x <= all.last; ++x) {
        if (mask.column_count(x) < needed) {
            if (word.any && ++empty >= gap) break;
            continue;
        }
        if (!word.any) word.first = x;
        word.any = true;
        word.last = x;
        empty = 0;
    }
    find_rows(mask, word, 1);
    return word;
}

// Bilinear resize of 8-bit pixels (pixel centres aligned, as the PP-OCR tooling resizes).
PixelImage resize_bilinear(const PixelImage &in, int x0, int x1, int y0, int y1, int out_w, int out_h) {
    const int src_w = x1 - x0, src_h = y1 - y0, c = in.channels;
    PixelImage out(out_w, out_h, c);
    const double sx = double(src_w) / out_w, sy = double(src_h) / out_h;
    std::vector<int> xa(out_w), xb(out_w);
    std::vector<float> xf(out_w);
    for (int x = 0; x < out_w; ++x) {
        double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, double(src_w - 1));
        xa[x] = int(fx);
        xb[x] = std::min(xa[x] + 1, src_w - 1);
        xf[x] = float(fx - xa[x]);
    }
    for (int y = 0; y < out_h; ++y) {
        double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, double(src_h - 1));
        int ya = int(fy), yb = std::min(ya + 1, src_h - 1);
        float wy = float(fy - ya);
        const std::uint8_t *ra = in.row(y0 + ya), *rb = in.row(y0 + yb);
        std::uint8_t *o = out.row(y);
        for (int x = 0; x < out_w; ++x) {
            const std::uint8_t *a0 = ra + std::size_t(x0 + xa[x]) * c, *a1 = ra + std::size_t(x0 + xb[x]) * c;
            const std::uint8_t *b0 = rb + std::size_t(x0 + xa[x]) * c, *b1 = rb + std::size_t(x0 + xb[x]) * c;
            for (int k = 0; k < c; ++k) {
                float top = a0[k] + (a1[k] - a0[k]) * xf[x];
                float bottom = b0[k] + (b1[k] - b0[k]) * xf[x];
                o[std::size_t(x) * c + k] = std::uint8_t(std::lround(top + (bottom - top) * wy));
            }
        }
    }
    return out;
}

// The whiteness of each pixel, the least of its red, green and blue: white writing and its dark
// outline keep their contrast while every saturated colour (card art, the gold coin beside the
// cost) turns dark.
PixelImage whiteness(const PixelImage &rgb) {
    PixelImage out(rgb.width, rgb.height, 1);
    for (int y = 0; y < rgb.height; ++y) {
        const std::uint8_t *in = rgb.row(y);
        std::uint8_t *o = out.row(y);
        for (int x = 0; x < rgb.width; ++x, in += rgb.channels) o[x] = std::min({in[0], in[1], in[2]});
    }
    return out;
}

// The picture with its edges raised: each value moved away from the mean of its 3 × 3
// neighbourhood by `amount` times the difference (an unsharp mask).
PixelImage sharpened(const PixelImage &in, double amount) {
    const int w = in.width, h = in.height, c = in.channels;
    PixelImage out = in;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < c; ++k) {
                int sum = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    const std::uint8_t *row = in.row(std::clamp(y + dy, 0, h - 1));
                    for (int dx = -1; dx <= 1; ++dx) sum += row[std::size_t(std::clamp(x + dx, 0, w - 1)) * c + k];
                }
                const double v = in.row(y)[std::size_t(x) * c + k];
                out.row(y)[std::size_t(x) * c + k] = std::uint8_t(std::clamp(v + amount * (v - sum / 9.0), 0.0, 255.0));
            }
    return out;
}

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it; false when no such
// thread could be made. std::thread has no say over its stack, so this uses the system's own
// threads.
#ifdef _WIN32
DWORD WINAPI run_work(LPVOID work) {
    (*static_cast<const std::function<void()> *>(work))();
    return 0;
}
#else
void *run_work(void *work) {
    (*static_cast<const std::function<void()> *>(work))();
    return nullptr;
}
#endif

bool run_on_own_stack(std::size_t stack_bytes, const std::function<void()> &work) {
    void *arg = const_cast<std::function<void()> *>(&work);
#ifdef _WIN32
    HANDLE thread = CreateThread(nullptr, stack_bytes, run_work, arg, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) return false;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
#else
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_t thread;
    const bool started = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                         pthread_create(&thread, &attributes, run_work, arg) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) return false;
    pthread_join(thread, nullptr);
    return true;
#endif
}

// Building the session walks the model graph recursively and needs more stack than some threads
// have (the main thread of a process started with a long command line overflowed), so it runs on
// a helper thread with a generous stack of its own.
std::unique_ptr<Ort::Session> create_session(const std::filesystem::path &model_path,
                                             const Ort::SessionOptions &options) {
    std::unique_ptr<Ort::Session> session;
    std::exception_ptr failure;
    const bool ran = run_on_own_stack(64u * 1024 * 1024, [&] {
        try {
            // ORTCHAR_T is the path's own character type: wide on Windows, bytes elsewhere.
            session = std::make_unique<Ort::Session>(runtime_env(), model_path.c_str(), options);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (!ran) throw RecognitionError("无法创建加载文字识别模型的线程");
    if (failure) std::rethrow_exception(failure);
    return session;
}

GraphOptimizationLevel graph_optimization_level(int level) {
    switch (level) {
        case 0: return GraphOptimizationLevel::ORT_DISABLE_ALL;
        case 1: return GraphOptimizationLevel::ORT_ENABLE_BASIC;
        case 2: return GraphOptimizationLevel::ORT_ENABLE_EXTENDED;
        case 3: return GraphOptimizationLevel::ORT_ENABLE_LAYOUT;
        default: return GraphOptimizationLevel::ORT_ENABLE_ALL;
    }
}

}  // namespace

std::string utf8_path(const std::filesystem::path &path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string onnxruntime_problem() {
    if (runtime_api()) return {};
    const OrtApiBase *base = OrtGetApiBase();
    const char *version = base && base->GetVersionString ? base->GetVersionString() : "?";
    return std::string("ONNX Runtime ") + version + " 过旧，需要接口版本 " + std::to_string(ORT_API_VERSION);
}

// What a line's writing looks like before the model reads it.
struct LineShape {
    // Its writing, or the white writing at its start, is narrower than a character is tall: a
    // piece of a name still drawing in, from which no one-character name is read.
    bool sliver = false;
    // A colour picture shows white writing (names are white on the cards). Without any, a line
    // the model reads as nothing stays nothing and gets no second look at its whiteness: card art
    // alone came within reach of 易 as a faint lone name there.
    bool white_writing = true;
    // Rows of ink (0 when the line shows nothing).
    int ink_rows = 0;
    // The scaled writing is narrower than twice the model's rows: a lone character, set in the
    // middle of a line of that width.
    bool lone = false;
};

struct TextRecognizer::Impl {
    TextRecognizerOptions options;
    CtcDecoder decoder;
    struct Model {
        std::unique_ptr<Ort::Session> session;
        std::string input_name, output_name;
    };
    Model full, fast;            // `fast` is loaded only with a fast_model_path
    const Model *model = &full;  // the one the current reading runs
    // The expected words last spelled and for how many classes, so that an unchanged list is
    // spelled once rather than for every line.
    std::vector<std::string> spelled_from;
    std::int64_t spelled_classes = -1;
    std::vector<SpelledWord> spelled;

    const std::vector<SpelledWord> &spelled_words(const std::vector<std::string> &words, std::int64_t classes) {
        if (classes != spelled_classes || words != spelled_from) {
            spelled = decoder.spell(words, classes);
            spelled_from = words;
            spelled_classes = classes;
        }
        return spelled;
    }

    // A line scaled to the input height, in red, green, blue order; empty when it shows nothing.
    // `shape` receives what the writing looks like (see LineShape). Writing narrower than twice
    // the height stands in the middle of a line of that width, or at its start with `at_start`.
    PixelImage scaled_line(const PixelImage &image, LineShape *shape = nullptr, bool at_start = false) const {
        if (shape) *shape = {};
        if (image.empty() || image.channels < 1) return {};
        int x0 = 0, x1 = image.width, y0 = 0, y1 = image.height;
        const int h = options.input_height;
        if (!options.trim_margins) return resize_bilinear(image, x0, x1, y0, y1, line_width(x1 - x0, y1 - y0), h);
        InkSpan span = find_ink(image);
        if (!span.any) return {};
        if (shape) {
            const InkSpan letters = first_word(image.channels >= 3 ? whiteness(image) : image);
            shape->sliver = is_sliver(span) || is_sliver(letters);
            shape->white_writing = image.channels < 3 || letters.any;
            shape->ink_rows = span.bottom - span.top + 1;
        }
        // Keep some background around the ink, as the line boxes the model was trained on do:
        // 30 % of the ink height above and below (the text then has about the scale the whole
        // name area gives it), 15 % of the line height left and right.
        if (options.trim_rows) {
            const int ink = span.bottom - span.top + 1;
            const int m = std::max(1, ink * 30 / 100);
            y0 = std::max(0, span.top - m);
            y1 = std::min(image.height, span.bottom + 1 + m);
        }
        const int margin = std::max(2, (y1 - y0) * 15 / 100);
        x0 = std::max(0, span.first - margin);
        x1 = std::min(image.width, span.last + 1 + margin);
        const int width = line_width(x1 - x0, y1 - y0);
        if (shape) shape->lone = width < 2 * h;
        return widened(resize_bilinear(image, x0, x1, y0, y1, width, h), 2 * h, at_start);
    }

    int line_width(int width, int height) const {
        const int h = options.input_height;
        return std::clamp(int(std::ceil(double(h) * width / height)), 1, h * 40);
    }

    // A line narrower than `width` centred on that width of its own background (the median of
    // its first and last columns), or set at its start with `at_start`. The model reads a lone
    // character more reliably with some room around it: on the generated shop set this read 7
    // more of 1890 names right, nearly all of them single characters.
    static PixelImage widened(PixelImage line, int width, bool at_start = false) {
        if (line.width >= width) return line;
        const int c = line.channels;
        std::vector<std::uint8_t> background(static_cast<std::size_t>(c));
        std::vector<std::uint8_t> edge;
        for (int k = 0; k < c; ++k) {
            edge.clear();
            for (int y = 0; y < line.height; ++y) {
                edge.push_back(line.row(y)[k]);
                edge.push_back(line.row(y)[std::size_t(line.width - 1) * c + k]);
            }
            std::nth_element(edge.begin(), edge.begin() + std::ptrdiff_t(edge.size() / 2), edge.end());
            background[std::size_t(k)] = edge[edge.size() / 2];
        }
        PixelImage out(width, line.height, c);
        const int offset = at_start ? 0 : (width - line.width) / 2;
        for (int y = 0; y < line.height; ++y) {
            std::uint8_t *o = out.row(y);
            for (int x = 0; x < width; ++x) std::copy(background.begin(), background.end(), o + std::size_t(x) * c);
            std::copy(line.row(y), line.row(y) + std::size_t(line.width) * c, o + std::size_t(offset) * c);
        }
        return out;
    }

    // Writes a scaled line into one [3, H, W] slot of the input tensor: blue, green, red planes
    // (the order the model was trained on), scaled to −1 … 1; columns beyond the line stay 0.
    void fill_tensor(const PixelImage &line, float *planes, int tensor_width) const {
        const int h = options.input_height, c = line.channels;
        static const std::array<int, 3> rgb_to_bgr = {2, 1, 0};
        for (int plane = 0; plane < 3; ++plane) {
            const int channel = c >= 3 ? rgb_to_bgr[plane] : 0;
            float *out = planes + std::size_t(plane) * h * tensor_width;
            for (int y = 0; y < h; ++y) {
                const std::uint8_t *row = line.row(y);
                float *o = out + std::size_t(y) * tensor_width;
                for (int x = 0; x < line.width; ++x) o[x] = (row[std::size_t(x) * c + channel] / 255.0f - 0.5f) / 0.5f;
            }
        }
    }

    LexiconPrior lexicon_prior() const {
        return {options.lexicon_prior, options.lexicon_runner_up_margin, options.lexicon_reading_margin};
    }

    // Second readings of lines that named no expected word (see their definitions).
    void whiteness_look(const std::vector<PixelImage> &rgb_images, const std::vector<std::string> &expected_words,
                        std::vector<TextLine> &results, std::vector<PixelImage> &lines, std::vector<LineShape> &shapes);
    void small_line_look(const std::vector<PixelImage> &rgb_images, const std::vector<std::string> &expected_words,
                         std::vector<TextLine> &results, std::vector<PixelImage> &lines,
                         std::vector<LineShape> &shapes);
    void lone_character_look(const std::vector<PixelImage> &rgb_images, const std::vector<std::string> &expected_words,
                             std::vector<TextLine> &results, std::vector<PixelImage> &lines,
                             std::vector<LineShape> &shapes);

    static Model load_model(const std::filesystem::path &path, const Ort::SessionOptions &so, const CtcDecoder &decoder,
                            const std::filesystem::path &keys_path);

    // Reads the lines named by `again` once more; a reading replaces the first only when it is an
    // expected word, so a second look never turns a name into nothing or into another text.
    void read_again(const std::vector<PixelImage> &lines, const std::vector<std::size_t> &again,
                    const std::vector<std::string> &expected_words, const std::vector<LineShape> &shapes,
                    std::vector<TextLine> &results);

    // Reads the lines named by `which` into their places in `results`.
    void read_lines(const std::vector<PixelImage> &lines, const std::vector<std::size_t> &which,
                    std::vector<TextLine> &results, const std::vector<std::string> &expected_words,
                    bool words_from_blank_readings, const std::vector<LineShape> &shapes);

    // A Chinese character is about as wide as it is tall. Writing narrower than this share of its
    // height is a piece of one (a name caught drawing in), which may look like a whole character
    // of another name (the left of 泰 like 易): no one-character word is read from it.
    static constexpr double SLIVER_SHARE = 0.7;
    static constexpr double SURE_SLIVER_READING = 0.5;

    static bool is_word(const std::string &text, const std::vector<SpelledWord> &words) {
        return std::any_of(words.begin(), words.end(), [&](const SpelledWord &word) { return word.text == text; });
    }

    // Whether `text` holds the character of a one-character word.
    static bool holds_single_character_word(const std::string &text, const std::vector<SpelledWord> &words) {
        if (text.empty()) return false;
        const std::u32string reading = platform::code_points_of_utf8(text);
        for (const SpelledWord &word : words) {
            if (word.labels.size() != 1) continue;
            const std::u32string character = platform::code_points_of_utf8(word.text);
            if (character.size() == 1 && reading.find(character[0]) != std::u32string::npos) return true;
        }
        return false;
    }

    static bool is_sliver(const InkSpan &span) {
        return span.any && double(span.last - span.first + 1) < SLIVER_SHARE * double(span.bottom - span.top + 1);
    }

    void run_batch(const std::vector<const PixelImage *> &lines, std::vector<TextLine *> &results,
                   const std::vector<std::string> &expected_words, bool words_from_blank_readings,
                   const std::vector<LineShape> &shapes) {
        int width = options.min_input_width;
        for (const PixelImage *line : lines) width = std::max(width, line->width);
        const int h = options.input_height;
        const std::size_t per_image = std::size_t(3) * h * width;
        std::vector<float> input(per_image * lines.size(), 0.0f);
        for (std::size_t i = 0; i < lines.size(); ++i) fill_tensor(*lines[i], input.data() + i * per_image, width);
        const std::array<std::int64_t, 4> shape = {std::int64_t(lines.size()), 3, h, width};
        if (options.input_observer) options.input_observer(input.data(), shape);
        Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
        Ort::Value tensor =
            Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), shape.data(), shape.size());
        const char *in_names[] = {model->input_name.c_str()};
        const char *out_names[] = {model->output_name.c_str()};
        auto outputs = model->session->Run(Ort::RunOptions{nullptr}, in_names, &tensor, 1, out_names, 1);
        const auto out_shape = outputs[0].GetTensorTypeAndShapeInfo().GetShape();
        if (out_shape.size() != 3 || out_shape[0] != std::int64_t(lines.size())) return;
        const float *data = outputs[0].GetTensorData<float>();
        const std::vector<SpelledWord> &words = spelled_words(expected_words, out_shape[2]);
        std::vector<SpelledWord> longer_words;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const LineShape line_shape = i < shapes.size() ? shapes[i] : LineShape{};
            const bool sliver = line_shape.sliver;
            if (sliver && longer_words.empty())
                for (const SpelledWord &word : words)
                    if (word.labels.size() > 1) longer_words.push_back(word);
            *results[i] = decoder.decode({data + i * out_shape[1] * out_shape[2], out_shape[1], out_shape[2]},
                                         sliver ? longer_words : words, options.expected_word_margin,
                                         words_from_blank_readings && line_shape.white_writing, lexicon_prior());
            // A sliver is offered no one-character word, and the model's own reading of it names
            // one only when the model holds it more likely than not: the left of 泰 read as 易 at
            // 17 %, while narrow whole characters (易, 劫) and characters their area cuts into read
            // at 59 % (a small 慎 as JPEG) and more.
            if (sliver && results[i]->confidence < SURE_SLIVER_READING &&
                holds_single_character_word(results[i]->text, words))
                *results[i] = {};
            // Names are white on the cards: in a colour picture without white writing the model
            // reads card art, a trait or the interface, or at best dark writing that it reads whole.
            // A piece of a name read there is the art's texture (a lone 美 at 4 % in the dark art
            // of a card, which would name 娜美), so only a whole expected word is kept from it.
            if (!line_shape.white_writing && !words.empty() && !is_word(results[i]->text, words)) *results[i] = {};
        }
    }
};

TextRecognizer::TextRecognizer(const TextRecognizerOptions &options) : impl_(std::make_unique<Impl>()) {
    impl_->options = options;
    impl_->options.batch_size = std::max(1, options.batch_size);
    impl_->options.input_height = std::max(8, options.input_height);
    if (const std::string problem = onnxruntime_problem(); !problem.empty()) throw RecognitionError(problem);
    if (!is_file(options.model_path))
        throw RecognitionError("找不到文字识别模型文件：" + utf8_path(options.model_path));
    impl_->decoder = CtcDecoder(read_character_list(options.keys_path));
    try {
        Ort::SessionOptions so;
        so.SetIntraOpNumThreads(options.intra_threads);
        so.SetInterOpNumThreads(options.inter_threads);
        so.SetExecutionMode(ExecutionMode::ORT_SEQUENTIAL);
        so.SetGraphOptimizationLevel(graph_optimization_level(options.graph_optimization_level));
        if (options.cpu_memory_arena)
            so.EnableCpuMemArena();
        else
            so.DisableCpuMemArena();
        if (options.memory_pattern)
            so.EnableMemPattern();
        else
            so.DisableMemPattern();
        for (const auto &[key, value] : options.session_config) so.AddConfigEntry(key.c_str(), value.c_str());
        impl_->full = Impl::load_model(options.model_path, so, impl_->decoder, options.keys_path);
        if (!options.fast_model_path.empty())
            impl_->fast = Impl::load_model(options.fast_model_path, so, impl_->decoder, options.keys_path);
    } catch (const Ort::Exception &error) {
        throw RecognitionError("无法加载文字识别模型 " + utf8_path(options.model_path) + "：" + error.what());
    }
}

TextRecognizer::Impl::Model TextRecognizer::Impl::load_model(const std::filesystem::path &path,
                                                             const Ort::SessionOptions &so, const CtcDecoder &decoder,
                                                             const std::filesystem::path &keys_path) {
    if (!is_file(path)) throw RecognitionError("找不到文字识别模型文件：" + utf8_path(path));
    Model loaded;
    try {
        loaded.session = create_session(path, so);
        Ort::AllocatorWithDefaultOptions allocator;
        loaded.input_name = loaded.session->GetInputNameAllocated(0, allocator).get();
        loaded.output_name = loaded.session->GetOutputNameAllocated(0, allocator).get();
        auto out_shape = loaded.session->GetOutputTypeInfo(0).GetTensorTypeAndShapeInfo().GetShape();
        if (out_shape.size() == 3 && out_shape[2] > 0 && out_shape[2] < std::int64_t(decoder.character_count()) + 1)
            throw RecognitionError("文字识别模型与字符表不匹配：" + utf8_path(keys_path));
    } catch (const Ort::Exception &error) {
        throw RecognitionError("无法加载文字识别模型 " + utf8_path(path) + "：" + error.what());
    }
    return loaded;
}

TextRecognizer::~TextRecognizer() = default;

const TextRecognizerOptions &TextRecognizer::options() const { return impl_->options; }

int TextRecognizer::character_count() const { return int(impl_->decoder.character_count()); }

void TextRecognizer::Impl::read_lines(const std::vector<PixelImage> &lines, const std::vector<std::size_t> &which,
                                      std::vector<TextLine> &results, const std::vector<std::string> &expected_words,
                                      bool words_from_blank_readings, const std::vector<LineShape> &shapes) {
    std::vector<std::size_t> order;
    for (const std::size_t i : which)
        if (!lines[i].empty()) order.push_back(i);
    // Without a minimum width every line runs through the model on its own at its own width: no
    // column is padding, and on one thread five calls of one line cost less than one call of five
    // lines of the same width (at 320 columns about 22 against 29 ms a line). With a minimum
    // width, lines are padded to it (or to the widest of their batch) and run `batch_size` at a
    // time, the usual PP-OCR way.
    const bool padded = options.min_input_width > 0;
    if (padded)
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return lines[a].width < lines[b].width; });
    const std::size_t batch = padded ? std::size_t(options.batch_size) : 1;
    for (std::size_t start = 0; start < order.size(); start += batch) {
        std::vector<const PixelImage *> chunk;
        std::vector<TextLine *> out;
        std::vector<LineShape> chunk_shapes;
        for (std::size_t k = start; k < std::min(order.size(), start + batch); ++k) {
            chunk.push_back(&lines[order[k]]);
            out.push_back(&results[order[k]]);
            chunk_shapes.push_back(order[k] < shapes.size() ? shapes[order[k]] : LineShape{});
        }
        try {
            run_batch(chunk, out, expected_words, words_from_blank_readings, chunk_shapes);
        } catch (const Ort::Exception &error) {
            throw RecognitionError(std::string("文字识别失败：") + error.what());
        }
    }
}

std::vector<TextLine> TextRecognizer::recognize(const std::vector<PixelImage> &rgb_images,
                                                const std::vector<std::string> &expected_words) {
    impl_->model = &impl_->full;
    if (!impl_->fast.session || expected_words.empty()) return recognize_with_model(rgb_images, expected_words);
    // The fast model reads first; only the expected words it reads as they stand and with
    // confidence are kept, and every other line is read again by the full model, so that what the
    // fast model misses or doubts costs time, not answers.
    impl_->model = &impl_->fast;
    std::vector<TextLine> results = recognize_with_model(rgb_images, expected_words);
    impl_->model = &impl_->full;
    std::vector<PixelImage> again;
    std::vector<std::size_t> where;
    for (std::size_t i = 0; i < rgb_images.size(); ++i) {
        const TextLine &fast = results[i];
        const bool word = std::find(expected_words.begin(), expected_words.end(), fast.text) != expected_words.end();
        if (word && fast.as_read && fast.confidence >= impl_->options.fast_model_min_confidence) continue;
        again.push_back(rgb_images[i]);
        where.push_back(i);
    }
    if (again.empty()) return results;
    std::vector<TextLine> second = recognize_with_model(again, expected_words);
    for (std::size_t k = 0; k < where.size(); ++k) results[where[k]] = std::move(second[k]);
    return results;
}

std::vector<TextLine> TextRecognizer::recognize_with_model(const std::vector<PixelImage> &rgb_images,
                                                           const std::vector<std::string> &expected_words) {
    std::vector<TextLine> results(rgb_images.size());
    std::vector<PixelImage> lines(rgb_images.size());
    std::vector<std::size_t> all(rgb_images.size());
    std::vector<LineShape> shapes(rgb_images.size());
    for (std::size_t i = 0; i < rgb_images.size(); ++i) {
        lines[i] = impl_->scaled_line(rgb_images[i], &shapes[i]);
        all[i] = i;
    }
    impl_->read_lines(lines, all, results, expected_words, true, shapes);
    if (expected_words.empty()) return results;
    if (impl_->options.whiteness_second_look) impl_->whiteness_look(rgb_images, expected_words, results, lines, shapes);
    if (impl_->options.small_line_second_look)
        impl_->small_line_look(rgb_images, expected_words, results, lines, shapes);
    if (impl_->options.lone_character_second_look)
        impl_->lone_character_look(rgb_images, expected_words, results, lines, shapes);
    return results;
}

void TextRecognizer::Impl::whiteness_look(const std::vector<PixelImage> &rgb_images,
                                          const std::vector<std::string> &expected_words,
                                          std::vector<TextLine> &results, std::vector<PixelImage> &lines,
                                          std::vector<LineShape> &shapes) {
    // A colour picture that names none of the expected words gets a second look at its
    // whiteness: names are written in white over coloured card art, and the art's colours can
    // outweigh a character the model barely knows (a lone 烬 over art). Only a word read there
    // replaces the first reading, and only where the whiteness reads as writing: art or interface
    // that lost its colour and reads as nothing is not rescued as a faint name (a pink button
    // became a grey blob within reach of 易). The second look costs nothing for names read at once.
    std::vector<std::size_t> again;
    for (std::size_t i = 0; i < rgb_images.size(); ++i) {
        if (rgb_images[i].channels < 3 || lines[i].empty() || !shapes[i].white_writing) continue;
        if (std::find(expected_words.begin(), expected_words.end(), results[i].text) != expected_words.end()) continue;
        LineShape again_shape;
        lines[i] = scaled_line(whiteness(rgb_images[i]), &again_shape);
        shapes[i].sliver = shapes[i].sliver || again_shape.sliver;
        again.push_back(i);
    }
    read_again(lines, again, expected_words, shapes, results);
}

void TextRecognizer::Impl::read_again(const std::vector<PixelImage> &lines, const std::vector<std::size_t> &again,
                                      const std::vector<std::string> &expected_words,
                                      const std::vector<LineShape> &shapes, std::vector<TextLine> &results) {
    if (again.empty()) return;
    std::vector<TextLine> second(lines.size());
    read_lines(lines, again, second, expected_words, false, shapes);
    for (const std::size_t i : again)
        if (std::find(expected_words.begin(), expected_words.end(), second[i].text) != expected_words.end())
            results[i] = second[i];
}

// A small name (ink of at most SMALL_LINE_ROWS rows, the 11 and 13 px names of laptop screens) is
// enlarged about three to four times to the model's rows, and the enlargement blurs the strokes of
// rare characters together (烬 read as 流 or 蕊). A small line that still names no expected word
// is read once more from a slightly sharpened copy, and that reading is taken only when it is an
// expected word; a line read as nothing there stays nothing. Names read at once cost nothing.
void TextRecognizer::Impl::small_line_look(const std::vector<PixelImage> &rgb_images,
                                           const std::vector<std::string> &expected_words,
                                           std::vector<TextLine> &results, std::vector<PixelImage> &lines,
                                           std::vector<LineShape> &shapes) {
    constexpr int SMALL_LINE_ROWS = 13;
    constexpr double SHARPENING = 0.6;
    std::vector<std::size_t> again;
    for (std::size_t i = 0; i < rgb_images.size(); ++i) {
        if (lines[i].empty() || shapes[i].ink_rows == 0 || shapes[i].ink_rows > SMALL_LINE_ROWS) continue;
        if (std::find(expected_words.begin(), expected_words.end(), results[i].text) != expected_words.end()) continue;
        LineShape again_shape;
        lines[i] = scaled_line(sharpened(rgb_images[i], SHARPENING), &again_shape);
        // What the first look saw of the writing holds for the copy too.
        again_shape.sliver = again_shape.sliver || shapes[i].sliver;
        again_shape.white_writing = shapes[i].white_writing;
        shapes[i] = again_shape;
        again.push_back(i);
    }
    read_again(lines, again, expected_words, shapes, results);
}

// A lone character is read in the middle of a line twice its height wide. The model reads some
// large ones there as look-alikes that it reads right where the character stands at the start of
// its line, as a name stands before the coin and the cost (烬 at 4K in Droid Sans Fallback as 炭, in
// Noto Sans CJK as 蕊, from a name area that leaves the coin out). Such a line that still names
// no expected word is read once more so placed, and that reading is taken only when it is an
// expected word; a line read as nothing there stays nothing. Names read at once cost nothing.
void TextRecognizer::Impl::lone_character_look(const std::vector<PixelImage> &rgb_images,
                                               const std::vector<std::string> &expected_words,
                                               std::vector<TextLine> &results, std::vector<PixelImage> &lines,
                                               std::vector<LineShape> &shapes) {
    std::vector<std::size_t> again;
    for (std::size_t i = 0; i < rgb_images.size(); ++i) {
        if (lines[i].empty() || !shapes[i].lone) continue;
        if (std::find(expected_words.begin(), expected_words.end(), results[i].text) != expected_words.end()) continue;
        lines[i] = scaled_line(rgb_images[i], nullptr, true);
        again.push_back(i);
    }
    read_again(lines, again, expected_words, shapes, results);
}

}  // namespace velkor
