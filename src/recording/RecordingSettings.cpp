/*
 * Holds the disk recording choices, keeps them within bounds and derives the codec list, the
 * volume figures and the file names from them. Observers set up in the constructor do the
 * enforcing: a new directory is measured and checked, a new format may change the codec, and a
 * number out of range is stored again corrected. loadSettings() writes through the same fields, so
 * these rules hold for stored values too. The selection lives as stream ids but is stored as
 * names, so resolveStreamIDsFromNames() has to run once both the names and the output list are
 * there.
 */
#include "recording/RecordingSettings.h"

#include "streams/StreamManagerModel.h"

#include "core/Logging.h"
#include "core/settings/SettingsStores.h"
#include "core/settings/StoredValues.h"

#include "system/Workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTextBoundaryFinder>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cmath>

namespace mivo {

// The list is written out by hand, so a new enumerator has to be added here too. It is built on
// the first call, and the reference stays valid after that.
const std::vector<RecordingFormat>& allRecordingFormats()
{
    static const std::vector<RecordingFormat> all{RecordingFormat::mov, RecordingFormat::mp4, RecordingFormat::mkv,
                                                  RecordingFormat::mxf};
    return all;
}

// Holds the codecs whatever the container; availableCodecs() narrows them to the chosen format.
const std::vector<RecordingVideoCodec>& allRecordingVideoCodecs()
{
    static const std::vector<RecordingVideoCodec> all{RecordingVideoCodec::h264, RecordingVideoCodec::hevc,
                                                      RecordingVideoCodec::proRes422LT};
    return all;
}

// Without a default case the compiler can point out an enumerator that has no text; a value
// outside the enumeration gives an empty string.
QString recordingFormatDisplayText(RecordingFormat format)
{
    switch (format) {
    case RecordingFormat::mov:
        return QStringLiteral("QuickTime (.mov)");
    case RecordingFormat::mp4:
        return QStringLiteral("MPEG-4 (.mp4)");
    case RecordingFormat::mkv:
        return QStringLiteral("Matroska (.mkv)");
    case RecordingFormat::mxf:
        return QStringLiteral("MXF (.mxf)");
    }
    return {};
}

// The extension comes without its dot, which the caller has to add.
QString recordingFormatFileExtension(RecordingFormat format)
{
    switch (format) {
    case RecordingFormat::mov:
        return QStringLiteral("mov");
    case RecordingFormat::mp4:
        return QStringLiteral("mp4");
    case RecordingFormat::mkv:
        return QStringLiteral("mkv");
    case RecordingFormat::mxf:
        return QStringLiteral("mxf");
    }
    return {};
}

QString recordingVideoCodecDisplayText(RecordingVideoCodec codec)
{
    switch (codec) {
    case RecordingVideoCodec::h264:
        return QStringLiteral("H.264");
    case RecordingVideoCodec::hevc:
        return QStringLiteral("H.265 (HEVC)");
    case RecordingVideoCodec::proRes422LT:
        return QStringLiteral("ProRes 422 LT");
    }
    return {};
}

namespace {

// The first `n` user-perceived characters of `text`.
QString firstCharacters(const QString& text, int n)
{
    // QString positions count UTF-16 units, so the cut is made at a grapheme boundary. A flag
    // emoji takes four units but counts once: for a flag followed by "abc" and n = 2, pos goes to
    // 4, then 5, and the flag with "a" is returned.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype pos = 0;
    while (count < n) {
        const qsizetype next = finder.toNextBoundary();
        // The finder gives -1 past the last boundary, so a text with fewer than n characters comes
        // back whole.
        if (next < 0)
            return text;
        pos = next;
        ++count;
    }
    return text.left(pos);
}

// The longest run of whole characters of `text` whose UTF-8 form fits `bytes`.
QString fitUtf8(const QString& text, int bytes)
{
    if (text.toUtf8().size() <= bytes)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype pos = 0;
    for (;;) {
        // Measures the whole prefix in UTF-8 and stops before the first boundary that is too long.
        // For "aéb" and 2 bytes, "a" takes 1 and fits, "aé" takes 3 and does not, so "a" is
        // returned. With 0 bytes the result is empty.
        const qsizetype next = finder.toNextBoundary();
        if (next < 0 || text.left(next).toUtf8().size() > bytes)
            break;
        pos = next;
    }
    return text.left(pos);
}

template <class T>
void clampInPlace(Observable<T>& field, T lo, T hi)
{
    // std::clamp cannot order NaN, so a non-finite number, infinity included, first becomes the
    // lower bound. The field is written only when the value changes, which ends the recursion: an
    // observer calling this for a bitrate of 250 stores 100, is notified again, finds 100 in range
    // and stops.
    const T v = field.get();
    T fixed = v;
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(v))
            fixed = lo;
    fixed = std::clamp(fixed, lo, hi);
    if (fixed != v)
        field.set(fixed);
}

} // namespace

// The default directory is in place before any observer exists, so construction neither measures
// nor creates it; that waits for a change of directory, loadSettings() or a direct call.
RecordingSettings::RecordingSettings() : outputDirectory(defaultOutputDirectory())
{
    rules_.push_back(outputDirectory.observe([this](const QString&, const QString&) { refreshDiskSpace(); }));
    // Only the format has this rule attached. A codec set afterwards is not corrected, which
    // loadSettings() relies on.
    rules_.push_back(format.observe([this](RecordingFormat, RecordingFormat) { applyCodecRule(); }));
    rules_.push_back(videoBitrateMbps.observe([this](double, double) { clampInPlace(videoBitrateMbps, 1.0, 100.0); }));
    rules_.push_back(
        lowDiskWarningPercent.observe([this](double, double) { clampInPlace(lowDiskWarningPercent, 1.0, 25.0); }));
    rules_.push_back(pipelineDepth.observe([this](int, int) { clampInPlace(pipelineDepth, 1, 12); }));
}

// Qt gives an empty path when it cannot determine a movies folder; the result is then
// "Videos/MivoISO" under the home directory. The path is only built here, and validateDirectory()
// creates it.
QString RecordingSettings::defaultOutputDirectory()
{
    QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (movies.isEmpty())
        movies = QDir::home().filePath(QStringLiteral("Videos"));
    return QDir(movies).filePath(QStringLiteral("MivoISO"));
}

void RecordingSettings::setStreamModel(const std::shared_ptr<StreamManagerModel>& model)
{
    streamModel_ = model;
    if (!model)
        return;
    // The callback holds a bare `this`, so these settings must outlive the model's use of it. The
    // id set is copied, extended and stored back in one go, because changing it outside set()
    // would notify nobody. Passing a null model only drops the reference.
    model->selectNewOutputForRecording = [this](const MISOStreamPtr& stream) {
        if (!stream || !selectNewOutputsByDefault.get())
            return;
        auto ids = selectedStreamIDs.get();
        ids.insert(stream->id);
        selectedStreamIDs.set(std::move(ids));
    };
}

// H.264 is the fallback because it is the one codec that availableCodecs() offers for every
// format. The two pairs refused here must match what that method leaves out: ProRes in MP4 and
// HEVC in MXF.
void RecordingSettings::applyCodecRule()
{
    const RecordingFormat f = format.get();
    const RecordingVideoCodec c = videoCodec.get();
    if ((c == RecordingVideoCodec::proRes422LT && f == RecordingFormat::mp4) ||
        (c == RecordingVideoCodec::hevc && f == RecordingFormat::mxf))
        videoCodec.set(RecordingVideoCodec::h264);
}

std::vector<RecordingVideoCodec> RecordingSettings::availableCodecs() const
{
    switch (format.get()) {
    case RecordingFormat::mp4:
        return {RecordingVideoCodec::h264, RecordingVideoCodec::hevc};
    case RecordingFormat::mxf:
        return {RecordingVideoCodec::h264, RecordingVideoCodec::proRes422LT};
    case RecordingFormat::mov:
    case RecordingFormat::mkv:
        break;
    }
    return allRecordingVideoCodecs();
}

void RecordingSettings::revealOutputDirectory() const
{
    Workspace::shared().openURL(QUrl::fromLocalFile(outputDirectory.get()));
}

void RecordingSettings::refreshDiskSpace()
{
    // A directory that does not exist has no volume to ask about, so the root volume is measured
    // in its place. Figures that cannot be had are stored as 0.
    const QString dir = outputDirectory.get();
    const QString measured = QFileInfo::exists(dir) ? dir : QStringLiteral("/");
    // The replacement supplies only the figures; validateDirectory() still works on the real
    // directory.
    if (volumeQuery) {
        const auto figures = volumeQuery(measured);
        availableSpaceBytes.set(figures ? figures->first : 0);
        totalSpaceBytes.set(figures ? figures->second : 0);
        validateDirectory();
        return;
    }
    QStorageInfo storage(measured);
    if (storage.isValid()) {
        // Qt reports -1 for an unknown size. Cast straight to an unsigned type that would read as
        // an enormous free space, so it is raised to 0 first.
        availableSpaceBytes.set(std::uint64_t(std::max<qint64>(0, storage.bytesAvailable())));
        totalSpaceBytes.set(std::uint64_t(std::max<qint64>(0, storage.bytesTotal())));
    } else {
        availableSpaceBytes.set(0);
        totalSpaceBytes.set(0);
    }
    validateDirectory();
}

// Checking can also create: a missing directory is made together with its parents, so that a fresh
// default path becomes usable without the operator's help. The flag and the error text are set
// together on each path, so they agree once this returns.
void RecordingSettings::validateDirectory()
{
    const QString dir = outputDirectory.get();
    if (!QFileInfo::exists(dir)) {
        std::error_code ec;
        // This overload reports through ec instead of throwing. isDir() also catches a path that
        // gave no error and still is no directory.
        std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(dir).toStdString()), ec);
        if (ec || !QFileInfo(dir).isDir()) {
            directoryIsWritable.set(false);
            directoryError.set(QStringLiteral("Cannot create directory: ") +
                               QString::fromLocal8Bit(ec ? ec.message() : std::string("not a directory")));
            return;
        }
        directoryIsWritable.set(true);
        directoryError.set(std::nullopt);
    }
    // A directory just created passes through this check too. Adding a file needs both write and
    // search permission on the directory, hence W_OK with X_OK.
    const bool writable = QFileInfo(dir).isDir() && ::access(QFile::encodeName(dir).constData(), W_OK | X_OK) == 0;
    directoryIsWritable.set(writable);
    if (writable)
        directoryError.set(std::nullopt);
    else
        directoryError.set(QStringLiteral("Directory is not writable. Check permissions."));
}

// Each forbidden character becomes one underscore, and then spaces and tabs are cut from both ends
// only. " A/B: " turns into " A_B_ " and then "A_B_". A text of nothing but blanks ends up empty.
QString RecordingSettings::sanitizeFileNameComponent(const QString& text)
{
    QString out = text;
    for (const QChar c : {QChar('/'), QChar('\\'), QChar(':'), QChar('*'), QChar('?'), QChar('"'), QChar('<'),
                          QChar('>'), QChar('|')})
        out.replace(c, QLatin1Char('_'));
    qsizetype start = 0, end = out.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(out.at(start)))
        ++start;
    while (end > start && blank(out.at(end - 1)))
        --end;
    return out.mid(start, end - start);
}

// Cleaning comes before cutting, so leading blanks do not use up any of the 64 characters.
QString RecordingSettings::cleanNameComponent(const QString& text)
{
    return firstCharacters(sanitizeFileNameComponent(text), kMaxNameComponentCharacters);
}

void RecordingSettings::finishEditingFileNamePrefix() { fileNamePrefix.set(cleanNameComponent(fileNamePrefix.get())); }

void RecordingSettings::finishEditingFileNameSuffix() { fileNameSuffix.set(cleanNameComponent(fileNameSuffix.get())); }

QString RecordingSettings::generateFileName(const QString& outputName, const QDateTime& startTime) const
{
    // Local time, written with hyphens because a colon is among the characters that names may not
    // hold. Prefix and suffix are cleaned again here, since a field still being edited holds raw
    // text.
    const QString stamp = startTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    const QString prefix = cleanNameComponent(fileNamePrefix.get());
    const QString suffix = cleanNameComponent(fileNameSuffix.get());
    const QString head = (prefix.isEmpty() ? QString() : prefix + QLatin1Char('-')) + stamp + QLatin1Char('-');
    const QString tail = suffix.isEmpty() ? QString() : QLatin1Char('-') + suffix;
    // The output's name gives way so that the whole file name, with what the
    // recorder adds, stays within what a file system takes.
    const int room = kMaxFileNameBytes - kRecorderNameReserveBytes - int(head.toUtf8().size()) -
                     int(tail.toUtf8().size());
    // With prefix "A" and suffix "B", head takes 2 + 19 + 1 = 22 bytes and tail 2, which leaves
    // 255 - 10 - 22 - 2 = 221 for the output's name. A negative room counts as 0, which drops that
    // name entirely.
    return head + fitUtf8(sanitizeFileNameComponent(outputName), std::max(0, room)) + tail;
}

QStringList RecordingSettings::selectedStreamNamesForPersistence() const
{
    QStringList names;
    const auto model = streamModel();
    if (!model) {
        // No output list to resolve against (yet): what was read is written back.
        names = QStringList(persistedSelectedStreamNames.begin(), persistedSelectedStreamNames.end());
        // A QSet has no fixed order; sorting keeps the stored list the same from one save to the
        // next.
        names.sort();
        return names;
    }
    // Ids whose output is no longer in the list drop out here, and the names follow the order of
    // the list.
    for (const auto& s : model->streams.get())
        if (selectedStreamIDs.get().contains(s->id))
            names << s->name.get();
    return names;
}

// Replaces the whole selection. On a first launch every output is taken; otherwise outputs are
// matched by name, so several with the same stored name are all selected. Without a model the
// selection becomes empty, so the output list has to be set first.
void RecordingSettings::resolveStreamIDsFromNames()
{
    QSet<QUuid> ids;
    if (const auto model = streamModel())
        for (const auto& s : model->streams.get())
            if (isFirstLaunchSelection || persistedSelectedStreamNames.contains(s->name.get()))
                ids.insert(s->id);
    selectedStreamIDs.set(std::move(ids));
}

// Enumerations are stored as their integer values, so the enumerators must keep their numbers. The
// directory is made absolute so that it does not depend on the working directory of a later run.
// Disk figures and the directory's state are left out, being measured anew.
QJsonObject RecordingSettings::encode() const
{
    QJsonObject o;
    o.insert(QStringLiteral("outputDirectory"), QFileInfo(outputDirectory.get()).absoluteFilePath());
    o.insert(QStringLiteral("format"), int(format.get()));
    o.insert(QStringLiteral("videoCodec"), int(videoCodec.get()));
    o.insert(QStringLiteral("videoBitrateMbps"), videoBitrateMbps.get());
    o.insert(QStringLiteral("fileNamePrefix"), fileNamePrefix.get());
    o.insert(QStringLiteral("fileNameSuffix"), fileNameSuffix.get());
    o.insert(QStringLiteral("selectedStreamNames"), QJsonArray::fromStringList(selectedStreamNamesForPersistence()));
    o.insert(QStringLiteral("lowDiskWarningPercent"), lowDiskWarningPercent.get());
    o.insert(QStringLiteral("selectNewOutputsByDefault"), selectNewOutputsByDefault.get());
    o.insert(QStringLiteral("pipelineDepth"), pipelineDepth.get());
    return o;
}

void RecordingSettings::loadSettings(const QJsonObject& store)
{
    // A value that cannot be read leaves the setting as it is, and says so.
    const StoredValues r(QStringLiteral("diskRecordingStore"), store);
    const auto value = [&](const char* key) { return store.value(QLatin1String(key)); };
    // A missing key is normal and stays silent; a key that is present with the wrong type, JSON
    // null included, is reported.
    const auto refuseUnlessAbsent = [&](const char* key, const QString& used) {
        if (!value(key).isUndefined())
            r.refuse(key, used);
    };
    const auto stays = [](double current) { return QString::number(current, 'g', 12) + QStringLiteral(" stays"); };
    const auto staysText = [](const QString& current) {
        return QStringLiteral("\"%1\" stays").arg(cutForLog(current, kShownStoredCharacters));
    };

    if (const QJsonValue v = value("outputDirectory"); v.isString())
        outputDirectory.set(v.toString());
    else
        refuseUnlessAbsent("outputDirectory", staysText(outputDirectory.get()));
    // The format has to be read before the codec. With MP4 and ProRes stored, the rule runs on the
    // old codec first and the stored ProRes is set after it; the other way round it would be
    // turned into H.264.
    if (const auto f = r.whole("format", 0, 3, stays(int(format.get())))) {
        format.set(RecordingFormat(int(*f)));
        applyCodecRule(); // also when the format did not change
    }
    // Kept as stored, even where the container cannot hold it: the start refuses it then.
    if (const auto c = r.whole("videoCodec", 0, 2, stays(int(videoCodec.get()))))
        videoCodec.set(RecordingVideoCodec(int(*c)));
    // A number outside its range is brought within it, and that is said too.
    const auto clamped = [&](const char* key, Observable<double>& field, double lo, double hi) {
        // A stored bitrate of 250 ends up as 100 and is reported with the value used; a text or a
        // non-finite number leaves the field untouched.
        const QJsonValue v = value(key);
        if (!v.isDouble() || !std::isfinite(v.toDouble())) {
            refuseUnlessAbsent(key, stays(field.get()));
            return;
        }
        field.set(v.toDouble());
        clampInPlace(field, lo, hi);
        if (field.get() != v.toDouble())
            r.refuse(key, StoredValues::used(field.get()));
    };
    clamped("videoBitrateMbps", videoBitrateMbps, 1.0, 100.0);
    for (auto [key, field] : {std::pair{"fileNamePrefix", &fileNamePrefix}, {"fileNameSuffix", &fileNameSuffix}}) {
        if (const QJsonValue v = value(key); v.isString())
            field->set(cleanNameComponent(v.toString()));
        else
            refuseUnlessAbsent(key, staysText(field->get()));
    }
    if (const QJsonValue v = value("selectedStreamNames"); v.isArray()) {
        QSet<QString> names;
        const QJsonArray list = v.toArray();
        for (qsizetype k = 0; k < list.size(); ++k) {
            if (list[k].isString())
                names.insert(list[k].toString());
            else
                r.refuse(QStringLiteral("selectedStreamNames[%1]").arg(k), list[k], QStringLiteral("it is left out"));
        }
        // Only the names are kept here; selectedStreamIDs does not change until they are resolved.
        // An empty list counts as a first launch.
        persistedSelectedStreamNames = names;
        isFirstLaunchSelection = list.isEmpty();
    } else {
        refuseUnlessAbsent("selectedStreamNames", QStringLiteral("the selection stays as it is"));
    }
    clamped("lowDiskWarningPercent", lowDiskWarningPercent, 1.0, 25.0);
    if (const QJsonValue v = value("selectNewOutputsByDefault"); v.isBool())
        selectNewOutputsByDefault.set(v.toBool());
    else
        refuseUnlessAbsent("selectNewOutputsByDefault", selectNewOutputsByDefault.get() ? QStringLiteral("on stays")
                                                                                        : QStringLiteral("off stays"));
    // The fraction is cut and the number limited before the cast, as converting a double outside
    // int's range is undefined. The field's own rule then brings it to 1..12: 7.9 gives 7, and
    // 1e12 gives 1000000 and then 12.
    if (const QJsonValue v = value("pipelineDepth"); v.isDouble() && std::isfinite(v.toDouble()))
        pipelineDepth.set(int(std::clamp(std::trunc(v.toDouble()), -1e6, 1e6)));
    else
        refuseUnlessAbsent("pipelineDepth", stays(pipelineDepth.get()));
    // Called explicitly so that the disk is looked at even when the store held no directory.
    refreshDiskSpace();
}

// The owner is given as a function, so shared() is called when that function runs and not at
// registration.
void registerRecordingSettingsStore()
{
    SettingsStoreRegistry::shared().registerOwner(QStringLiteral("diskRecordingStore"),
                                                  [] { return &RecordingSettings::shared(); });
}

} // namespace mivo
