#include "velkor/core/shop/shop_finder.h"

#include <algorithm>
#include <cmath>

#include "velkor/core/base/user_error.h"
#include "velkor/core/shop/name_strip.h"
#include "velkor/core/shop/ocr_engine.h"
#include "velkor/platform/game_window.h"

namespace velkor {
namespace {

// The layout at 1920 × 1080: name strips (the dark band at the bottom of each card, ending in the
// coin and cost) and the cards around them, relative to the horizontal centre.
constexpr double STRIP_X[5] = {482 - 960, 685 - 960, 886 - 960, 1088 - 960, 1289 - 960};
constexpr double STRIP_Y = 1040, STRIP_W = 146, STRIP_H = 25;
// The dark band begins a little above the name strip.
constexpr double BAND_TOP = 1037;
constexpr double CARD_LEFT = -8, CARD_RIGHT = 186, CARD_TOP = 930, CARD_BOTTOM = 1070;
constexpr double BUY_X = 89, BUY_Y = 985;

// Sums over rectangles of one value per pixel.
class Integral {
public:
    Integral(const PixelImage &image, int (*value)(const std::uint8_t *)) : w_(image.width), h_(image.height) {
        sums_.assign(std::size_t(w_ + 1) * (h_ + 1), 0);
        for (int y = 0; y < h_; ++y) {
            long long row = 0;
            const std::uint8_t *p = image.row(y);
            for (int x = 0; x < w_; ++x) {
                row += value(p + std::size_t(x) * image.channels);
                at(x + 1, y + 1) = at(x + 1, y) + row;
            }
        }
    }
    // The mean over the rectangle clipped to the picture; -1 when nothing of it is inside.
    double mean(int x0, int y0, int x1, int y1) const {
        x0 = std::clamp(x0, 0, w_), x1 = std::clamp(x1, 0, w_), y0 = std::clamp(y0, 0, h_), y1 = std::clamp(y1, 0, h_);
        if (x1 <= x0 || y1 <= y0) return -1;
        const long long s = get(x1, y1) - get(x0, y1) - get(x1, y0) + get(x0, y0);
        return double(s) / (double(x1 - x0) * (y1 - y0));
    }

private:
    long long &at(int x, int y) { return sums_[std::size_t(y) * (w_ + 1) + x]; }
    long long get(int x, int y) const { return sums_[std::size_t(y) * (w_ + 1) + x]; }
    int w_, h_;
    std::vector<long long> sums_;
};

int grey(const std::uint8_t *p) { return (p[0] + p[1] + p[2]) / 3; }
int saturation(const std::uint8_t *p) { return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}); }

PixelImage crop(const PixelImage &image, const QRect &r) {
    const QRect inside = r.intersected(QRect(0, 0, image.width, image.height));
    PixelImage out(std::max(0, inside.width()), std::max(0, inside.height()), image.channels);
    for (int y = 0; y < out.height; ++y)
        std::copy_n(image.row(inside.y() + y) + std::size_t(inside.x()) * image.channels,
                    std::size_t(out.width) * image.channels, out.row(y));
    return out;
}

struct Fit {
    double score = -1e18;
    double scale = 1;
    int dx = 0, dy = 0;
};

// How well the layout at (scale, dx, dy) lies on the picture: the strips darker than the art
// above them, and the cards' frames brighter and more colourful than the gaps beside them.
double fit_score(const Integral &light, const Integral &colour, const QRect &game, double s, int dx, int dy) {
    const double cx = game.x() + game.width() / 2.0 + dx, top = game.y() + dy;
    const int band = std::max(2, int(std::lround(STRIP_H * s))), edge = std::max(2, int(std::lround(3 * s)));
    double score = 0;
    for (double rel : STRIP_X) {
        const int x0 = int(std::lround(cx + rel * s)), x1 = int(std::lround(cx + (rel + STRIP_W) * s));
        const int y0 = int(std::lround(top + BAND_TOP * s));
        const double strip = light.mean(x0, y0, x1, y0 + band), art = light.mean(x0, y0 - band, x1, y0);
        if (strip < 0 || art < 0) return -1e18;
        score += art - strip;
        const int c0 = int(std::lround(top + CARD_TOP * s)), c1 = int(std::lround(top + CARD_BOTTOM * s));
        // The frame lies just inside the card's edge, the gap between cards just outside.
        for (double side : {CARD_LEFT, CARD_RIGHT}) {
            const int fx = int(std::lround(cx + (rel + side) * s));
            const int inward = side < 0 ? 1 : -1;
            const int f0 = std::min(fx, fx + inward * edge), g0 = std::min(fx - inward, fx - inward * (edge + 1));
            const double frame = light.mean(f0, c0, f0 + edge, c1) + colour.mean(f0, c0, f0 + edge, c1);
            const double gap = light.mean(g0, c0, g0 + edge, c1) + colour.mean(g0, c0, g0 + edge, c1);
            if (frame >= 0 && gap >= 0) score += (frame - gap) * 0.5;
        }
    }
    return score;
}

}  // namespace

FoundShop shop_layout(const QRect &game, double s, QPoint offset) {
    FoundShop shop;
    const double cx = game.x() + game.width() / 2.0 + offset.x(), top = game.y() + offset.y();
    for (double rel : STRIP_X) {
        const int x = int(std::lround(cx + rel * s)), y = int(std::lround(top + STRIP_Y * s));
        shop.name_rects.emplace_back(x, y, int(std::lround(STRIP_W * s)), int(std::lround(STRIP_H * s)));
        shop.buy_points.emplace_back(int(std::lround(cx + (rel + BUY_X) * s)), int(std::lround(top + BUY_Y * s)));
    }
    return shop;
}

std::optional<FoundShop> find_shop(const PixelImage &screen, QRect game) {
    if (screen.empty() || screen.channels < 3) return std::nullopt;
    if (!game.isValid()) game = QRect(0, 0, screen.width, screen.height);
    if (game.height() < 300 || game.width() < 400) return std::nullopt;
    const Integral light(screen, grey), colour(screen, saturation);
    const double s0 = game.height() / 1080.0;
    const int reach = int(std::lround(24 * s0));
    Fit best;
    // Coarse steps over scale and position, then single pixels around the best.
    for (int k = -16; k <= 16; ++k) {
        const double s = s0 * (1 + k * 0.003);
        for (int dy = -reach; dy <= reach; dy += 2)
            for (int dx = -reach; dx <= reach; dx += 2) {
                const double score = fit_score(light, colour, game, s, dx, dy);
                if (score > best.score) best = {score, s, dx, dy};
            }
    }
    const Fit coarse = best;
    for (int dy = coarse.dy - 2; dy <= coarse.dy + 2; ++dy)
        for (int dx = coarse.dx - 2; dx <= coarse.dx + 2; ++dx) {
            const double score = fit_score(light, colour, game, coarse.scale, dx, dy);
            if (score > best.score) best = {score, coarse.scale, dx, dy};
        }
    FoundShop shop = shop_layout(game, best.scale, QPoint(best.dx, best.dy));
    // Every card of the shop ends its strip in the coin; art or a desktop does not. An empty slot
    // (bought) shows none, so three of five are enough.
    for (const QRect &r : shop.name_rects)
        if (find_cost_marker(crop(screen, r))) ++shop.coins_seen;
    if (shop.coins_seen < 3) return std::nullopt;
    return shop;
}

std::optional<FoundShop> find_shop_on_screen(const QString &screen_name, const QRect &logical,
                                             const std::vector<ScreenInfo> &screens) {
    CapturedFrame frame;
    QRect native = logical;
    try {
        std::unique_ptr<ScreenCapture> capture = open_screen_capture();
        const std::vector<MonitorRect> monitors = capture->monitors();
        if (!monitors.empty()) native = native_target_rect(screen_name, logical, screens, monitors);
        frame = capture->grab(native.x(), native.y(), native.width(), native.height());
    } catch (const CaptureError &error) {
        throw UserError(QString::fromUtf8(error.what()));
    }
    if (frame.width <= 0 || frame.height <= 0 || frame.bgra.size() < std::size_t(frame.width) * frame.height * 4)
        throw UserError(QStringLiteral("截取屏幕失败：截图数据不完整"));
    PixelImage image(frame.width, frame.height, 3);
    for (std::size_t i = 0, n = std::size_t(frame.width) * frame.height; i < n; ++i)
        std::copy_n(frame.bgra.data() + 4 * i, 3, image.pixels.data() + 3 * i);
    // The grab's pixels per device pixel of `native` (1 but on a high-density X11 display).
    const double gx = double(frame.width) / std::max(1, native.width());
    const double gy = double(frame.height) / std::max(1, native.height());
    QRect game;
    if (const std::optional<MonitorRect> window = game_window_client_rect()) {
        const QRect client = QRect(window->left, window->top, window->width, window->height).intersected(native);
        if (client.height() >= 300)
            game = QRect(int(std::lround((client.x() - native.x()) * gx)),
                         int(std::lround((client.y() - native.y()) * gy)), int(std::lround(client.width() * gx)),
                         int(std::lround(client.height() * gy)));
    }
    std::optional<FoundShop> shop = find_shop(image, game);
    if (!shop) return shop;
    const double sx = double(logical.width()) / frame.width, sy = double(logical.height()) / frame.height;
    for (QRect &r : shop->name_rects)
        r = QRect(int(std::lround(r.x() * sx)), int(std::lround(r.y() * sy)), int(std::lround(r.width() * sx)),
                  int(std::lround(r.height() * sy)));
    for (QPoint &p : shop->buy_points) p = QPoint(int(std::lround(p.x() * sx)), int(std::lround(p.y() * sy)));
    return shop;
}

}  // namespace velkor
