#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "shop/fake_shop.h"
#include "support/temp_dir.h"
#include "velkor/core/shop/ocr_engine.h"

using namespace velkor;

namespace {

// A damaged 8-bit copy of the model beside the real one: the engine's real recogniser cannot load
// it, and the shop is read by the full model alone instead of not at all.
TEST(OcrEngineModels, AnUnloadableFastModelLeavesTheFullModelToRead) {
    QTemporaryDir resources;
    const QDir source(QStringLiteral(VELKOR_SOURCE_RESOURCE_ROOT "/models"));
    ASSERT_TRUE(QDir(resources.path()).mkpath(QStringLiteral("models")));
    const QDir models(resources.filePath(QStringLiteral("models")));
    for (const char *name : {"ch_PP-OCRv4_rec_mobile.onnx", "ppocr_keys_v1.txt"})
        ASSERT_TRUE(QFile::link(source.filePath(QLatin1String(name)), models.filePath(QLatin1String(name))));
    test::write_test_file(models.filePath(QStringLiteral("ch_PP-OCRv4_rec_mobile_int8.onnx")), "not a model");
    qputenv("VELKOR_RESOURCE_ROOT", resources.path().toUtf8());
    test::TempDataDir dir;  // the configuration now names these resources
    qunsetenv("VELKOR_RESOURCE_ROOT");

    test::FakeShop shop;
    OCREngine::Dependencies deps = shop.dependencies();
    std::vector<bool> with_fast_model;
    deps.make_recognizer = [&](const TextRecognizerOptions &options) {
        with_fast_model.push_back(!options.fast_model_path.empty());
        return OCREngine::system_dependencies().make_recognizer(options);
    };
    OCREngine engine(deps);
    shop.show_all({QStringLiteral("金克丝"), QStringLiteral("劫")});
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(engine.recognize_all_details(shop.config.resolved_ocr_rects_for_target(screen)).size(), 5u);
    EXPECT_EQ(with_fast_model, (std::vector<bool>{true, false}));
}

}  // namespace
