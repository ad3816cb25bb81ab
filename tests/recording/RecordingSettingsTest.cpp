// The recording settings: corrections, naming, the store and the selection.

#include "recording/RecordingSettings.h"

#include "streams/StreamManagerModel.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

using namespace mivo;
using namespace mivo::test;

namespace {

// Exercises the recording settings through their public fields: name cleaning, number limits, the
// container and codec pairing, base file names, the JSON store, the stream selection and the
// folder checks. Corrections run inside the field's own set call, so a test sets a value and reads
// the same field back straight away. The exceptions are the prefix and suffix, which wait for
// their finish calls, and the stored selection, which becomes stream ids only when names are
// resolved against a stream model. Each test gets its own settings object and temporary folder;
// the folder is declared first, so it outlives the fixture's hold on the settings.
class RecordingSettingsTest : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        settings = std::make_shared<RecordingSettings>();
        // Changing the directory runs a refresh that creates a missing folder, so the path is kept
        // inside the temporary one.
        settings->outputDirectory.set(dir.filePath(QStringLiteral("rec")));
    }
    QTemporaryDir dir;
    std::shared_ptr<RecordingSettings> settings;
};

TEST_F(RecordingSettingsTest, SanitisingReplacesTheNineCharactersAndTrimsOnlySpacesAndTabs)
{
    // Together the rows cover all nine characters: slash and colon in the first two, the other
    // seven in the third. Each becomes one underscore and inner spaces stay, so "A/B: C" gives
    // "A_B_ C".
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"  My/Show  ", "My_Show"},
        {"A/B: C", "A_B_ C"},
        {"a\\b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
        {"\t tab \t", "tab"},
        {"line\n", "line\n"}, // line breaks stay
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecordingSettings::sanitizeFileNameComponent(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(RecordingSettingsTest, NumbersAreClampedInPlaceAfterEveryChange)
{
    // NaN compares false with everything, so a plain pair of limit checks would let it through; it
    // has to end at the lower limit, 1.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        Observable<double>* field;
        double in, out;
    } doubles[] = {
        {&settings->videoBitrateMbps, 0, 1},     {&settings->videoBitrateMbps, 250, 100},
        {&settings->videoBitrateMbps, 12.5, 12.5}, {&settings->videoBitrateMbps, nan, 1},
        {&settings->lowDiskWarningPercent, 0.5, 1}, {&settings->lowDiskWarningPercent, 30, 25},
    };
    // The rows share one settings object and run in order; each writes its own input first, so no
    // result depends on the row before.
    for (const auto& c : doubles) {
        c.field->set(c.in);
        EXPECT_EQ(c.field->get(), c.out) << c.in;
    }
    // The depth is held to 1 through 12: 0 rises to 1, 20 drops to 12 and 8 is left alone.
    for (const auto& [in, out] : {std::pair{0, 1}, std::pair{20, 12}, std::pair{8, 8}}) {
        settings->pipelineDepth.set(in);
        EXPECT_EQ(settings->pipelineDepth.get(), out);
    }
}

TEST_F(RecordingSettingsTest, TheCodecFollowsTheContainerOnlyWhereItCannotBeHeld)
{
    using F = RecordingFormat;
    using C = RecordingVideoCodec;
    const struct {
        C codec;
        F format;
        C after;
    } cases[] = {
        {C::proRes422LT, F::mp4, C::h264}, {C::proRes422LT, F::mkv, C::proRes422LT},
        {C::proRes422LT, F::mxf, C::proRes422LT}, {C::hevc, F::mxf, C::h264},
        {C::hevc, F::mp4, C::hevc},
    };
    for (const auto& c : cases) {
        // Going back to mov first keeps the previous row's container from influencing the codec
        // about to be set. The switch in the last step is then what decides the result: hevc turns
        // into h264 under mxf but survives mp4.
        settings->format.set(F::mov);
        settings->videoCodec.set(c.codec);
        settings->format.set(c.format);
        EXPECT_EQ(settings->videoCodec.get(), c.after) << int(c.format) << " " << int(c.codec);
    }
    settings->format.set(F::mxf);
    // The comparison includes the order of the list, with h264 first for both containers.
    EXPECT_EQ(settings->availableCodecs(), (std::vector<C>{C::h264, C::proRes422LT}));
    settings->format.set(F::mp4);
    EXPECT_EQ(settings->availableCodecs(), (std::vector<C>{C::h264, C::hevc}));
}

// Typing never changes the field under the cursor; the end of editing does.
TEST_F(RecordingSettingsTest, PrefixAndSuffixAreCleanedWhenEditingEndsNotPerKeystroke)
{
    settings->fileNamePrefix.set(QStringLiteral("  My/Show  "));
    EXPECT_EQ(settings->fileNamePrefix.get(), QStringLiteral("  My/Show  "));
    settings->finishEditingFileNamePrefix();
    EXPECT_EQ(settings->fileNamePrefix.get(), QStringLiteral("My_Show"));
    settings->fileNameSuffix.set(QString(80, QLatin1Char('x')));
    settings->finishEditingFileNameSuffix();
    EXPECT_EQ(settings->fileNameSuffix.get(), QString(64, QLatin1Char('x')));
    // 64 user-perceived characters: a letter with a combining accent counts once.
    settings->fileNameSuffix.set(QString(70, QChar(0x65)).replace(QStringLiteral("e"), QStringLiteral("e\u0301")));
    settings->finishEditingFileNameSuffix();
    // Each accented letter takes two UTF-16 units, so 64 kept letters make 128 units. A limit
    // counted in units would have left 32 letters.
    EXPECT_EQ(settings->fileNameSuffix.get().size(), 128);
}

TEST_F(RecordingSettingsTest, BaseFileNamesFollowThePatternAndFitTheFileSystem)
{
    // Local time keeps the expected digits the same in every time zone; single digits are padded
    // to two, as in 03-01 and 05-09.
    const QDateTime start(QDate(2025, 3, 1), QTime(14, 5, 9), Qt::LocalTime);
    settings->fileNamePrefix.set(QStringLiteral("Show"));
    EXPECT_EQ(settings->generateFileName(QStringLiteral("Cam A/B"), start),
              QStringLiteral("Show-2025-03-01_14-05-09-Cam A_B"));
    // An empty prefix takes its hyphen with it, so the name starts at the date.
    settings->fileNamePrefix.set(QString());
    EXPECT_EQ(settings->generateFileName(QStringLiteral("A/B: C"), start), QStringLiteral("2025-03-01_14-05-09-A_B_ C"));
    settings->fileNameSuffix.set(QStringLiteral("end"));
    // A long name of three-byte characters is cut, whole characters only, and the suffix stays.
    const QString name = settings->generateFileName(QString(200, QChar(0x4E2D)), start);
    EXPECT_TRUE(name.endsWith(QStringLiteral("-end")));
    // The limit is in bytes, not characters: the 200 characters alone take 600 bytes. The lower
    // bound that follows makes sure the cut does not throw away far more than it must.
    EXPECT_LE(name.toUtf8().size(), RecordingSettings::kMaxFileNameBytes - RecordingSettings::kRecorderNameReserveBytes);
    EXPECT_GT(name.toUtf8().size(), 230);
    EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name);
}

TEST_F(RecordingSettingsTest, AStoreRoundTripsAndUnusableValuesAreIgnored)
{
    auto model = StreamManagerModel::create();
    settings->setStreamModel(model);
    // Turned off before the streams are appended, so that the selection holds only what is set by
    // hand below.
    settings->selectNewOutputsByDefault.set(false);
    auto a = MISOStream::create(QStringLiteral("Alpha"));
    auto b = MISOStream::create(QStringLiteral("Beta"));
    model->append(a);
    model->append(b);
    settings->selectedStreamIDs.set({b->id});
    settings->format.set(RecordingFormat::mxf);
    settings->videoCodec.set(RecordingVideoCodec::proRes422LT);
    settings->pipelineDepth.set(9);
    const QJsonObject stored = settings->encode();
    EXPECT_EQ(stored.keys().size(), 10);
    // The selection is stored by name, not by id.
    EXPECT_EQ(stored.value(QStringLiteral("selectedStreamNames")).toArray(), QJsonArray{QStringLiteral("Beta")});

    auto other = std::make_shared<RecordingSettings>();
    other->setStreamModel(model);
    other->loadSettings(stored);
    // Loading brings in the names; this step looks them up in the model, which therefore has to be
    // set beforehand.
    other->resolveStreamIDsFromNames();
    EXPECT_EQ(other->encode(), stored);
    EXPECT_EQ(other->selectedStreamIDs.get(), QSet<QUuid>{b->id});

    // A pairing the container cannot hold is kept as stored (the start refuses it).
    QJsonObject odd = stored;
    odd.insert(QStringLiteral("format"), 1);
    odd.insert(QStringLiteral("videoCodec"), 2);
    // The fraction is dropped, not rounded: 7.9 loads as 7.
    odd.insert(QStringLiteral("pipelineDepth"), 7.9);
    odd.insert(QStringLiteral("fileNamePrefix"), QStringLiteral("  a/b  "));
    odd.insert(QStringLiteral("videoBitrateMbps"), QStringLiteral("fast")); // wrong type: ignored
    other->loadSettings(odd);
    EXPECT_EQ(other->format.get(), RecordingFormat::mp4);
    EXPECT_EQ(other->videoCodec.get(), RecordingVideoCodec::proRes422LT);
    EXPECT_EQ(other->pipelineDepth.get(), 7);
    // A loaded prefix is cleaned at once, unlike a typed one.
    EXPECT_EQ(other->fileNamePrefix.get(), QStringLiteral("a_b"));
    EXPECT_EQ(other->videoBitrateMbps.get(), 8.0);
    // Numbers outside the known formats leave the field as it was, here mp4 from the load before.
    for (const int bad : {7, -1}) {
        other->loadSettings(QJsonObject{{QStringLiteral("format"), bad}});
        EXPECT_EQ(other->format.get(), RecordingFormat::mp4);
    }

    // No names, or an empty list: every output; renamed outputs drop out.
    for (const QJsonObject& doc : {QJsonObject{}, QJsonObject{{QStringLiteral("selectedStreamNames"), QJsonArray{}}}}) {
        auto fresh = std::make_shared<RecordingSettings>();
        fresh->setStreamModel(model);
        fresh->loadSettings(doc);
        fresh->resolveStreamIDsFromNames();
        EXPECT_EQ(fresh->selectedStreamIDs.get(), (QSet<QUuid>{a->id, b->id}));
    }
    b->name.set(QStringLiteral("Gamma"));
    // The names held are still those loaded earlier, Beta alone, since the format-only documents
    // did not clear them. Names that match no stream select nothing, unlike an empty list, which
    // selects everything.
    other->resolveStreamIDsFromNames();
    EXPECT_TRUE(other->selectedStreamIDs.get().isEmpty());
}

TEST_F(RecordingSettingsTest, NewOutputsJoinTheSelectionOnlyWhenAskedTo)
{
    auto model = StreamManagerModel::create();
    settings->setStreamModel(model);
    auto a = MISOStream::create(QStringLiteral("A"));
    model->append(a);
    EXPECT_TRUE(settings->selectedStreamIDs.get().contains(a->id));
    // The switch is consulted when a stream is appended; it starts out on, which is why the first
    // stream was selected.
    settings->selectNewOutputsByDefault.set(false);
    auto b = MISOStream::create(QStringLiteral("B"));
    model->append(b);
    EXPECT_FALSE(settings->selectedStreamIDs.get().contains(b->id));
}

TEST_F(RecordingSettingsTest, DiskSpaceIsMeasuredWhereTheFolderIsAndTheFolderIsMadeWhenMissing)
{
    QStringList measured;
    settings->volumeQuery = [&](const QString& path) -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
        measured << path;
        return std::pair<std::uint64_t, std::uint64_t>{100, 1000};
    };
    const QString target = dir.filePath(QStringLiteral("new/deeper"));
    settings->outputDirectory.set(target); // runs a refresh
    // The query ran before the folder existed and so fell back to the root, not to the nearest
    // existing parent. The same refresh then made the folder, and the next one measures it
    // directly.
    EXPECT_EQ(measured.last(), QStringLiteral("/"));
    EXPECT_TRUE(QDir(target).exists());
    EXPECT_TRUE(settings->directoryIsWritable.get());
    settings->refreshDiskSpace();
    EXPECT_EQ(measured.last(), target);
    EXPECT_EQ(settings->availableSpaceBytes.get(), 100u);
    EXPECT_EQ(settings->totalSpaceBytes.get(), 1000u);

    // A file where the folder should be: it cannot be made.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    settings->outputDirectory.set(dir.filePath(QStringLiteral("file/sub")));
    EXPECT_FALSE(settings->directoryIsWritable.get());
    // Stops the test here if there is no message, because the next line dereferences it.
    ASSERT_TRUE(settings->directoryError.get());
    EXPECT_TRUE(settings->directoryError.get()->startsWith(QStringLiteral("Cannot create directory: ")));
    // Root may write regardless of permission bits, so the case would not fail as expected there.
    if (::geteuid() != 0) {
        const QString locked = dir.filePath(QStringLiteral("locked"));
        QDir().mkpath(locked);
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        settings->outputDirectory.set(locked);
        EXPECT_EQ(settings->directoryError.get(), QStringLiteral("Directory is not writable. Check permissions."));
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

} // namespace
