#pragma once
// What the operator chooses for disk recording: where files go, container
// and codec, bitrate, file-name prefix and suffix, the outputs recorded,
// the low-disk threshold, whether new outputs join the selection, and the
// recorder's frame queue depth. It also keeps the free and total space of
// the target volume and whether the directory is usable, builds each
// recording's base file name, and is the settings document's store
// "diskRecordingStore".
//
// Main thread only. Every field is observable; a value out of its range is
// corrected in place right after it is stored (one more notification).
// Prefix and suffix are cleaned when their editing ends
// (`finishEditingFileNamePrefix`/`Suffix`) and on load, not per keystroke,
// so a field being typed into never jumps under the cursor.

#include "core/Observable.h"
#include "core/SharedInstance.h"

#include <QDateTime>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <utility>
#include <memory>
#include <optional>
#include <vector>

namespace mivo {

class StreamManagerModel;

enum class RecordingFormat : int { mov = 0, mp4 = 1, mkv = 2, mxf = 3 };
enum class RecordingVideoCodec : int { h264 = 0, hevc = 1, proRes422LT = 2 };

const std::vector<RecordingFormat>& allRecordingFormats();
const std::vector<RecordingVideoCodec>& allRecordingVideoCodecs();
QString recordingFormatDisplayText(RecordingFormat format);
QString recordingFormatFileExtension(RecordingFormat format);
QString recordingVideoCodecDisplayText(RecordingVideoCodec codec);

class RecordingSettings : public SharedInstance<RecordingSettings> {
public:
    static constexpr int kMaxNameComponentCharacters = 64;
    // Bytes of a file name kept free for what the recorder adds ("-12345.mov").
    static constexpr int kRecorderNameReserveBytes = 10;
    static constexpr int kMaxFileNameBytes = 255;

    RecordingSettings();
    RecordingSettings(const RecordingSettings&) = delete;
    RecordingSettings& operator=(const RecordingSettings&) = delete;

    // ---- fields, in declaration order ----
    Observable<QString> outputDirectory;
    Observable<RecordingFormat> format{RecordingFormat::mov};
    Observable<RecordingVideoCodec> videoCodec{RecordingVideoCodec::h264};
    Observable<double> videoBitrateMbps{8.0};
    Observable<QString> fileNamePrefix{QString()};
    Observable<QString> fileNameSuffix{QString()};
    Observable<QSet<QUuid>> selectedStreamIDs{QSet<QUuid>{}};
    Observable<double> lowDiskWarningPercent{5.0};
    Observable<bool> selectNewOutputsByDefault{true};
    Observable<int> pipelineDepth{6};
    QSet<QString> persistedSelectedStreamNames; // not observable
    bool isFirstLaunchSelection = true;          // not observable
    Observable<std::uint64_t> availableSpaceBytes{0};
    Observable<std::uint64_t> totalSpaceBytes{0};
    Observable<bool> directoryIsWritable{true};
    Observable<std::optional<QString>> directoryError{std::nullopt};

    // The output list the selection refers to (held weakly). New outputs of
    // that list join the selection while `selectNewOutputsByDefault` holds.
    void setStreamModel(const std::shared_ptr<StreamManagerModel>& model);
    std::shared_ptr<StreamManagerModel> streamModel() const { return streamModel_.lock(); }

    // Free and total bytes of the volume holding `path`; none when unknown.
    // Tests replace it (a nearly full disk); unset, the file system is asked.
    std::function<std::optional<std::pair<std::uint64_t, std::uint64_t>>(const QString& path)> volumeQuery;

    // ---- operations ----
    std::vector<RecordingVideoCodec> availableCodecs() const;
    void refreshDiskSpace();
    // Shows the output directory in the desktop's file manager.
    void revealOutputDirectory() const;
    void validateDirectory();
    // Base name (no extension) of one output's recording.
    QString generateFileName(const QString& outputName, const QDateTime& startTime) const;
    QStringList selectedStreamNamesForPersistence() const;
    void resolveStreamIDsFromNames();
    QJsonObject encode() const;
    void loadSettings(const QJsonObject& store);

    // The text field's editing ended: clean and cut the stored text.
    void finishEditingFileNamePrefix();
    void finishEditingFileNameSuffix();

    static QString sanitizeFileNameComponent(const QString& text);
    // Sanitised, then cut to its first 64 user-perceived characters.
    static QString cleanNameComponent(const QString& text);
    static QString defaultOutputDirectory();

private:
    void applyCodecRule();
    std::vector<Subscription> rules_;
    std::weak_ptr<StreamManagerModel> streamModel_;
};

// Names the settings as the owner of "diskRecordingStore" in the settings document.
void registerRecordingSettingsStore();

} // namespace mivo
