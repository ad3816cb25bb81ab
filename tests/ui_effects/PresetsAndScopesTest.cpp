// Colour presets through the window's dialogs (answered by the test), and
// the scope views painted into images and probed.

#include "ui/effects/window/ProcAmpPresets.h"
#include "ui/effects/scopes/ProcAmpScopeViews.h"

#include "video/procamp/ProcAmpSettings.h"
#include "video/scopes/ProcAmpScopeAnalyzer.h"

#include "misolib/MISOLib.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>
#include <QCoreApplication>

#include <csignal>
#include <sys/resource.h>

using namespace mivo;
using namespace mivo::ui;
using namespace mivo::test;

namespace {

// Runs colour presets through savePreset and loadPreset, then draws the scope views into images
// and probes their pixels. The preset tests swap the process-wide dialog callbacks for lambdas:
// the save and open ones log to `asked` and hand back `answer` as the chosen path, and the alert
// one collects its texts in `alerts`. A test therefore sets `answer` first, calls the function,
// and then reads the model, the alerts and the files in a temporary directory. The scope tests
// fill the analysis data by hand or through the analyser and compare pixels with positions and
// opacities worked out from the bins.
class PresetTest : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        MISOLib::resetShared();
        out = MISOLibStreamOutput::create();
        out->destroy();
        model = std::make_unique<ProcAmpSettings>(out);
        ASSERT_TRUE(dir.isValid());
        // A reference to the shared set of callbacks, not a copy. The lambdas below capture this
        // fixture, so they must not stay installed after the test.
        auto& d = presetDialogs();
        d.save = [this](QWidget*, const QString& title, const QString& proposed) -> std::optional<QString> {
            asked << title + " " + proposed;
            return answer;
        };
        d.open = [this](QWidget*, const QString& title) -> std::optional<QString> {
            asked << title;
            return answer;
        };
        d.alert = [this](QWidget*, const QString& text) { alerts << text; };
    }
    void TearDown() override
    {
        // Comes first because the installed lambdas point into this fixture, which is about to go
        // away.
        presetDialogs() = ProcAmpPresetDialogs::standard();
        // The model goes before the output it was built on. The main thread is then drained, so
        // that work still queued there runs before the shared library state is reset.
        model.reset();
        out.reset();
        drainMainThread();
        MISOLib::resetShared();
        CoreFixture::TearDown();
    }
    // Creates or overwrites a file in the temporary directory and returns its full path, ready to
    // assign to `answer`. The bytes are flushed when the QFile closes on return. A failed open is
    // recorded, but the test goes on.
    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    // Edits the preset's own JSON, so that everything but the removed key stays as toJson wrote
    // it. A key that isn't there would leave a complete preset.
    static QByteArray withoutKey(const PACorrectionPreset& p, const char* key)
    {
        QJsonObject o = QJsonDocument::fromJson(p.toJson()).object();
        o.remove(QLatin1String(key));
        return QJsonDocument(o).toJson();
    }

    QTemporaryDir dir;
    MISOLibStreamOutputPtr out;
    std::unique_ptr<ProcAmpSettings> model;
    // The path the next dialog returns; empty means the user cancelled.
    std::optional<QString> answer;
    QStringList asked, alerts;
};

TEST_F(PresetTest, SaveAndLoadRoundTripTheColourValuesOnly)
{
    answer = dir.filePath(QStringLiteral("preset.json"));
    savePreset(*model);
    ASSERT_EQ(asked, QStringList{QStringLiteral("Save Preset preset.json")});
    // The lambda keeps the QFile local, so it is closed again before the second save writes to the
    // same path.
    const QJsonObject defaults = QJsonDocument::fromJson([&] {
                                     QFile f(*answer);
                                     f.open(QIODevice::ReadOnly);
                                     return f.readAll();
                                 }())
                                     .object();
    // Pins the file format: a colour value added to or dropped from the preset changes this count,
    // and so would a crop value slipping in.
    EXPECT_EQ(defaults.size(), 29);
    // QJsonObject keeps its keys sorted, so this is the alphabetically first key, not the first
    // one written.
    EXPECT_EQ(defaults.keys().first(), QStringLiteral("contrast"));
    EXPECT_EQ(defaults.value(QStringLiteral("whiteBalanceK")).toDouble(), 6500);

    model->exposure = 0.75; // unapplied edits are saved too
    model->toneCurveP3 = QPointF(0.7, 0.9);
    model->gainB = 1.2;
    model->cropScale = 2;
    savePreset(*model);
    // Taken before the reset, as the reference the loaded values must equal exactly, including
    // after their trip through JSON text.
    const PACorrectionPreset saved = model->currentPreset();
    model->resetAll();
    // Differs from the 2 in force during the save, so a load that touched the crop would show.
    model->cropScale = 1.5;
    loadPreset(*model);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
    EXPECT_EQ(model->currentPreset(), saved);
    EXPECT_DOUBLE_EQ(model->cropScale.get(), 1.5) << "the crop is not part of a preset";
    EXPECT_TRUE(model->hasUnappliedChanges()) << "a loaded preset counts as unapplied";

    // Cancelled dialogs change nothing.
    answer.reset();
    // Differs from the 0.75 in the file, so a load that went ahead despite the cancel would show.
    model->exposure = -1;
    loadPreset(*model);
    EXPECT_DOUBLE_EQ(model->exposure.get(), -1.0);
    savePreset(*model);
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(PresetTest, StrictReadsLeaveTheModelUnchanged)
{
    PACorrectionPreset p;
    p.exposure = 0.5;
    struct Case {
        const char* what;
        QByteArray bytes;
        bool loads;
    };
    // Starts from a complete preset and makes two changes a load must tolerate: a whole number
    // where a fraction could stand, and an unknown key.
    QJsonObject ints = QJsonDocument::fromJson(p.toJson()).object();
    ints.insert(QStringLiteral("contrast"), 1);
    ints.insert(QStringLiteral("extra"), QStringLiteral("ignored"));
    // Copied from the object that loads, so the string in place of a number is the one possible
    // reason for a refusal.
    QJsonObject text = ints;
    text.insert(QStringLiteral("tint"), QStringLiteral("0"));
    const Case cases[] = {
        {"no gainB", withoutKey(p, "gainB"), false},
        {"a text value", QJsonDocument(text).toJson(), false},
        {"not JSON", "{ contrast: 1", false},
        {"an array", "[1, 2]", false},
        {"integers and an extra key", QJsonDocument(ints).toJson(QJsonDocument::Compact), true},
    };
    for (const auto& c : cases) {
        // Saturation 1.3 is the marker. The preset holds saturation 1.0 and exposure 0.5, so a
        // load must give 1.0 and 0.5, while a refusal must leave 1.3 and 0.0. A preset applied
        // halfway fails one of the two checks.
        model->resetAll();
        model->saturation = 1.3;
        alerts.clear();
        answer = write(QStringLiteral("case.json"), c.bytes);
        loadPreset(*model);
        EXPECT_EQ(alerts.isEmpty(), c.loads) << c.what;
        EXPECT_DOUBLE_EQ(model->saturation.get(), c.loads ? 1.0 : 1.3) << c.what;
        EXPECT_DOUBLE_EQ(model->exposure.get(), c.loads ? 0.5 : 0.0) << c.what;
    }
    // The missing key once more, this time to check that the alert names it.
    model->resetAll();
    answer = write(QStringLiteral("gainB.json"), withoutKey(p, "gainB"));
    alerts.clear();
    loadPreset(*model);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].contains(QStringLiteral("gainB"))) << alerts[0].toStdString();

    // Over 1 MiB: refused before it is read.
    QByteArray big = p.toJson();
    // Trailing spaces are valid JSON whitespace, so the content would still parse and size alone
    // decides. The file exceeds the limit by the length of the preset text.
    big.append(QByteArray(int(kMaxPresetBytes), ' '));
    answer = write(QStringLiteral("big.json"), big);
    alerts.clear();
    loadPreset(*model);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].contains(QStringLiteral("too large")));
    EXPECT_DOUBLE_EQ(model->exposure.get(), 0.0);

    // Nothing was written under this name, so the read fails at opening the file and must still
    // end in one alert.
    answer = dir.filePath(QStringLiteral("missing.json"));
    alerts.clear();
    loadPreset(*model);
    EXPECT_EQ(alerts.size(), 1);
}

TEST_F(PresetTest, AFailedSaveKeepsTheFileItWouldReplace)
{
    PACorrectionPreset old;
    old.tint = 42;
    answer = write(QStringLiteral("keep.json"), old.toJson());
    // Differs from the 42 on disk, so the tint read back tells which of the two presets the file
    // holds.
    model->tint = -10;
    // Writes stop at 64 bytes: the new text cannot be completed.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // Passing the file size limit raises SIGXFSZ, which ends the process by default. Once ignored,
    // the write fails with an error that savePreset can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    // Just the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    rlimit small = before;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    savePreset(*model);
    // Put back before the assertions: the limit holds for the whole process, and a failing ASSERT
    // would leave the test with it still in force.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);

    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("The preset could not be saved"))) << alerts[0].toStdString();
    QString error;
    // The file must still parse as a whole preset, which a truncated or partly overwritten one
    // would not.
    const auto kept = readPresetFile(*answer, &error);
    ASSERT_TRUE(kept) << error.toStdString();
    EXPECT_EQ(kept->tint, 42.0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "no half-written file left behind";
}

// ---- scope views ----

QImage paint(ProcAmpScopeType type, const ProcAmpScopeData& data, QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    // Magenta marks the pixels the scope leaves unpainted, such as those outside its rounded
    // corners.
    img.fill(Qt::magenta);
    QPainter p(&img);
    paintProcAmpScope(p, type, data, QSizeF(size));
    return img;
}

TEST(ScopeViewsTest, HistogramBinsReachNinetyFivePercent)
{
    ProcAmpScopeData data;
    // Two neighbouring full bins give a bar that stays at full height between them, so the probe
    // doesn't land on a slope.
    data.histogramR[128] = 1.0f;
    data.histogramR[129] = 1.0f;
    const QImage img = paint(ProcAmpScopeType::histogram, data, {512, 200});
    // At 512 pixels for 256 bins each bin takes 2 pixels: bin 128 lies at 256 and bin 129 at 258,
    // so x = 257 is between them.
    const int x = 512 * 128 / 256 + 1;
    // Row 10, as rows count from the top. The probes at rows 13 and 7 keep clear of the smoothed
    // edge.
    const int top = 200 - 190; // 0.95 of the height
    EXPECT_GT(qRed(img.pixel(x, top + 3)), 80) << "inside the full bin";
    EXPECT_LT(qRed(img.pixel(x, top - 3)), 30) << "above 95 %: background";
    EXPECT_EQ(qRed(img.pixel(x, top - 3)), qGreen(img.pixel(x, top - 3)));
    EXPECT_LT(qRed(img.pixel(40, 100)), 30) << "an empty bin stays on the bottom edge";
    EXPECT_EQ(img.pixel(0, 199), QColor(Qt::magenta).rgb()) << "rounded corners clip";
    EXPECT_EQ(qRed(img.pixel(3, 100)), 13) << "the panel's grey elsewhere";
}

TEST(ScopeViewsTest, WaveformCellsFallIntoThreeShapesAtTheEdges)
{
    // One column of red: bins just around the 0.35 and 0.08 edges.
    ProcAmpScopeData data;
    // The outer vector holds the columns, the inner one 256 bins. Green and blue stay at zero so
    // that they add nothing to the sums below.
    data.waveformR = {std::vector<float>(256, 0.0f)};
    data.waveformG = {std::vector<float>(256, 0.0f)};
    data.waveformB = {std::vector<float>(256, 0.0f)};
    const std::pair<int, float> bins[] = {{40, 0.36f}, {80, 0.35f}, {120, 0.08f}, {160, 0.01f}, {200, 0.081f}};
    for (auto [i, v] : bins)
        data.waveformR[0][std::size_t(i)] = v;
    // A height of 255 gives one point per bin step, so bin 40 lies at row 215.
    const QSize size(122, 255);
    const QImage img = paint(ProcAmpScopeType::waveform, data, size);
    const int x = 72; // the one column spans 22 … 122
    // The red added over the background around a bin's row: 242 × opacity for a 1-point cell.
    const auto added = [&](int bin) {
        // Four rows are summed because a 1-point cell may be smoothed across two of them. Opaque
        // red lifts the background's 13 to 255, which is 242 more. At opacity 0.5 the rows
        // together gain 121, and 121 / 242 = 0.5 however the cell is split.
        const int y = 255 - bin;
        double sum = 0;
        for (int row = y - 2; row <= y + 1; ++row)
            sum += qRed(img.pixel(x, row)) - 13;
        return sum / 242;
    };
    EXPECT_NEAR(added(40), 0.5, 0.03) << "above 0.35: dense";
    EXPECT_NEAR(added(80), 0.28, 0.03) << "exactly 0.35: medium";
    EXPECT_NEAR(added(200), 0.28, 0.03) << "above 0.08: medium";
    EXPECT_NEAR(added(120), 0.12, 0.03) << "exactly 0.08: faint";
    EXPECT_NEAR(added(160), 0.0, 0.02) << "0.01 is not drawn";
}

TEST(ScopeViewsTest, SaturatedRedPlotsOnItsTarget)
{
    // Pure red through the analyser, then onto the vectorscope.
    std::vector<std::uint8_t> rgba(64 * 36 * 4, 0);
    // Four bytes per pixel. The buffer starts at zero, so red and alpha are all that need setting.
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 255;
        rgba[i + 3] = 255;
    }
    const ProcAmpScopeData data = ProcAmpScopeAnalyzer::computeScopes(rgba.data(), 64, 36);
    // Without this check the loop below would pass on an empty list.
    ASSERT_FALSE(data.vectorscopePoints.empty());
    const auto& red = procAmpScopeTargets()[0];
    ASSERT_STREQ(red.label, "R");
    for (const auto& [cb, cr] : data.vectorscopePoints) {
        EXPECT_NEAR(cb, red.cb, 0.01);
        EXPECT_NEAR(cr, red.cr, 0.01);
    }
    // The BT.709 value for pure red: -0.2126 / 1.8556 = -0.1146. Cyan is white minus red and white
    // has no chroma, so its value is the same with the sign turned.
    EXPECT_NEAR(red.cb, -0.1146, 1e-4);
    EXPECT_NEAR(procAmpScopeTargets()[4].cb, 0.1146, 1e-4) << "cyan opposite red";
    const QPointF at = vectorscopePosition(red.cb, red.cr, {200, 200});
    // A chroma of 0.55 lies 90 points from the centre. Red's Cr of 0.5 is therefore 81.8 points
    // up, at y = 18.2; the minus sign is there because y grows downwards.
    EXPECT_NEAR(at.y(), 100 - 90 * 0.5 / 0.55, 1e-9);

    const QImage img = paint(ProcAmpScopeType::vectorscope, data, {200, 200});
    const QPoint px = at.toPoint();
    EXPECT_GT(qGreen(img.pixel(px)), qGreen(img.pixel(px + QPoint(0, 30)))) << "the points pile up on the target";

    // Before any analysis: an empty waveform shows only its panel.
    const QImage empty = paint(ProcAmpScopeType::waveform, ProcAmpScopeData{}, {200, 100});
    EXPECT_EQ(qRed(empty.pixel(100, 60)), 13);
}

// Every target letter and axis name of the vectorscope can be read: none
// runs into another ("B" beside "Cb" read "CbB") and none leaves the panel,
// at the sizes the window gives a scope.
TEST(ScopeViewsTest, VectorscopeLabelsNeitherMeetNorLeaveThePanel)
{
    for (const QSizeF size : {QSizeF(160, 120), QSizeF(240, 160), QSizeF(320, 240), QSizeF(420, 236), QSizeF(600, 400)}) {
        const auto labels = vectorscopeScaleLabels(size);
        ASSERT_EQ(labels.size(), 8u);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            EXPECT_TRUE(QRectF(QPointF(0, 0), size).contains(labels[i].rect))
                << labels[i].text.toStdString() << " at " << size.width() << "x" << size.height();
            // Starting at i + 1 compares each pair once, 28 pairs for eight labels.
            for (std::size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE(labels[i].rect.intersects(labels[j].rect))
                    << labels[i].text.toStdString() << " and " << labels[j].text.toStdString() << " at " << size.width()
                    << "x" << size.height();
        }
    }
}

// A view given data twice between two display ticks draws once, on the
// tick; a tick without new data draws nothing; the kept panel follows the
// view's size, and what it shows is what a fresh drawing of the data shows.
TEST(ScopeViewsTest, AViewRedrawsOnceATickAfterNewDataAndKeepsItsPanelPerSize)
{
    // Builds a separate data object on each call. The bin must stay below 255, because its
    // right-hand neighbour is set too.
    const auto withBin = [](std::size_t bin) {
        ProcAmpScopeData d;
        d.histogramG[bin] = d.histogramG[bin + 1] = 1.0f; // a full-height bar between them
        return std::make_shared<const ProcAmpScopeData>(d);
    };
    QWidget host;
    host.resize(420, 220);
    // Declared after its parent, so it is destroyed first and leaves the host's child list;
    // otherwise the host would try to delete an object on the stack.
    ProcAmpScopeView view(ProcAmpScopeType::histogram, &host);
    view.setGeometry(0, 0, 300, 150);
    host.show();
    // Several rounds, because handling a show or resize event can post further events, the paint
    // among them.
    const auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };
    settle();
    const auto first = view.redraws();
    EXPECT_EQ(first, 1u) << "the first paint draws the empty scope";

    // Bin 40 is replaced by bin 200 before any tick, so it must never reach the screen; the pixel
    // checks at the end rely on this.
    view.setData(withBin(40));
    view.setData(withBin(200));
    settle();
    EXPECT_EQ(view.redraws(), first) << "new data alone draws nothing";
    // The first call takes up the new data, and the second finds nothing new.
    view.redrawIfNew();
    view.redrawIfNew();
    settle();
    EXPECT_EQ(view.redraws(), first + 1) << "one drawing for two analyses";
    view.redrawIfNew();
    settle();
    EXPECT_EQ(view.redraws(), first + 1) << "a tick without new data draws nothing";

    // The first size is the one already set, so the kept panel is shown; the second makes the view
    // build a new one.
    for (const QSize size : {QSize(300, 150), QSize(400, 200)}) {
        view.resize(size);
        const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QImage fresh(size, QImage::Format_RGB32);
        fresh.fill(host.palette().window().color());
        QPainter p(&fresh);
        paintProcAmpScope(p, ProcAmpScopeType::histogram, view.data(), QSizeF(size));
        // Ends the painting before the image's pixels are read.
        p.end();
        // Away from the rounded corners (where the host's background shows through) the two agree.
        const QRect inside = QRect(QPoint(0, 0), size).adjusted(5, 5, -5, -5);
        int differing = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                differing += shown.pixel(x, y) != fresh.pixel(x, y);
        EXPECT_EQ(differing, 0) << size.width() << " x " << size.height();
        // Aims at the right-hand bin of the bar, 201: column 235 at a width of 300 and 314 at 400.
        // The check for bin 40 uses 41 in the same way.
        const int column = int(size.width() * 201.0 / 256);
        EXPECT_GT(qGreen(shown.pixel(column, size.height() / 2)), 80) << "the latest data: bin 200";
        EXPECT_LT(qGreen(shown.pixel(int(size.width() * 41.0 / 256), size.height() / 2)), 40) << "not bin 40";
    }
}

} // namespace

// The waveform's level labels stay whole: "100" and "0" belong to lines on
// the panel's top and bottom edges, where a label centred on its line would
// be cut in half. The others sit centred on their lines, top to bottom.
TEST(ScopeViewsTest, WaveformLevelLabelsStayWholeInsideThePanel)
{
    for (const QSizeF size : {QSizeF(160, 120), QSizeF(240, 160), QSizeF(420, 236), QSizeF(600, 400)}) {
        const auto labels = waveformScaleLabels(size);
        ASSERT_EQ(labels.size(), 5u);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const ScopeLabel& l = labels[i];
            // The labels follow the order of the levels, lowest first, which the comparison with
            // the previous label depends on.
            EXPECT_EQ(l.text, QString::number(kWaveformLevels[i]));
            EXPECT_TRUE(QRectF(QPointF(0, 0), size).contains(l.rect))
                << l.text.toStdString() << " at " << size.width() << "x" << size.height();
            if (i > 0) {
                // y grows downwards, so a higher level must end above the top of the one before
                // it. This also keeps neighbours from overlapping by more than half a point.
                EXPECT_LT(l.rect.bottom(), labels[i - 1].rect.top() + 0.5) << "above the level below it";
            }
        }
        // The third of five labels, whose level of 50 belongs at half the panel's height.
        const ScopeLabel& middle = labels[2];
        EXPECT_NEAR(middle.rect.center().y(), size.height() / 2, 0.5) << "50 on its line";
    }
}
