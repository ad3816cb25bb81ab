/*
 * Builds the settings page for recording and the row with the free disk space. Each edit is
 * written straight into the shared settings object, with no apply step. The views observe those
 * settings, and a change from here or elsewhere runs refresh(), which writes the current values
 * back into the widgets. Because refresh() also runs while the user is typing, it must not disturb
 * a field being edited. The page also observes the recording manager and disables the controls in
 * locked_ while a recording is not idle.
 */
#include "ui/recording/RecordingSettingsView.h"

#include "recording/RecordingManager.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"
#include "ui/shell/ViewGuard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace mivo::ui {

namespace {

// The colour is written into the style sheet as fixed text when the label is made; later setText()
// calls keep it.
QLabel* secondary(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::secondaryLabel().name()));
    return l;
}

// One line of the page: the left widgets, a stretch that takes the spare width, then the right
// widgets. Adding a widget to the layout makes the new row its parent, whatever parent it was
// created with, so hiding the row hides everything in it.
QWidget* row(QWidget* parent, std::initializer_list<QWidget*> left, std::initializer_list<QWidget*> right)
{
    auto* w = new QWidget(parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    for (QWidget* x : left)
        h->addWidget(x);
    h->addStretch();
    for (QWidget* x : right)
        h->addWidget(x);
    return w;
}

// A number field showing and reading the locale's number format.
QLineEdit* numberField(int width, QWidget* parent)
{
    auto* f = new QLineEdit(parent);
    f->setFixedWidth(width);
    // The validator is owned by the field. With it set, QLineEdit holds back editingFinished while
    // the text is not an acceptable number, so the handlers connected to that signal do not run
    // for half-typed input.
    auto* v = new QDoubleValidator(f);
    v->setLocale(QLocale());
    f->setValidator(v);
    return f;
}

// Writes a stored value into a field unless the user is in it, since refresh() would otherwise
// replace the text under the cursor. It shows up to six significant digits: 12.5 stays 12.5, and
// 0.1234567 shows as 0.123457, with the locale's decimal sign.
void showNumber(QLineEdit* field, double value)
{
    if (!field->hasFocus())
        field->setText(QLocale().toString(value, 'g', 6));
}

} // namespace

// ---- disk space ----

DiskSpaceView::DiskSpaceView(RecordingSettings& settings, QWidget* parent) : QWidget(parent), settings_(settings)
{
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new QLabel(QStringLiteral("Available space"), this));
    h->addStretch();
    refresh_ = new QToolButton(this);
    refresh_->setAutoRaise(true);
    refresh_->setIcon(symbolIcon(QStringLiteral("arrow.clockwise"), Theme::primaryLabel(), 14));
    refresh_->setToolTip(QStringLiteral("Refresh available space"));
    // The click only asks for a new measurement. The labels change through the observers below
    // when the byte counts do.
    connect(refresh_, &QToolButton::clicked, this, [this] { settings_.refreshDiskSpace(); });
    h->addWidget(refresh_);
    free_ = new QLabel(this);
    h->addWidget(free_);
    h->addWidget(secondary(QStringLiteral("of"), this));
    total_ = secondary(QString(), this);
    h->addWidget(total_);
    // The callback accepts and ignores whatever arguments it is given, and refresh() reads both
    // values itself, because the colour depends on the two together.
    auto again = whileAlive(this, [this](const auto&...) { refresh(); });
    subscriptions_.push_back(settings.availableSpaceBytes.observe(again));
    subscriptions_.push_back(settings.totalSpaceBytes.observe(again));
    refresh();
}

// Counts in steps of 1024 but changes to TB from 1000 on: 500 * 2^30 bytes reads "500.0 GB", and
// 1536 * 2^30 bytes reads "1.5 TB" (1536 / 1024). The decimal sign is a point in every locale.
QString DiskSpaceView::byteText(std::uint64_t bytes)
{
    const double g = double(bytes) / double(1ull << 30);
    if (g < 1000)
        return QString::asprintf("%.1f GB", g);
    return QString::asprintf("%.1f TB", g / 1024.0);
}

// Colours the free space by its share of the total: red below 5 %, orange from 5 % to just under
// 15 %, green from 15 %. So 40 of 1000 is 4 % and red, while 150 of 1000 is exactly 15 % and
// green. A total of zero gets the neutral grey, which also avoids dividing by zero. These limits
// are fixed and do not follow the user's low disk warning percentage.
QColor DiskSpaceView::spaceColor(std::uint64_t available, std::uint64_t total)
{
    if (total == 0)
        return Theme::secondaryLabel();
    const double p = double(available) / double(total) * 100.0;
    if (p < 5)
        return QColor(255, 59, 48);
    if (p < 15)
        return QColor(255, 149, 0);
    return QColor(52, 199, 89);
}

void DiskSpaceView::refresh()
{
    free_->setText(byteText(settings_.availableSpaceBytes.get()));
    free_->setStyleSheet(QStringLiteral("color: %1;")
                             .arg(spaceColor(settings_.availableSpaceBytes.get(), settings_.totalSpaceBytes.get()).name()));
    total_->setText(byteText(settings_.totalSpaceBytes.get()));
}

// ---- the page ----

RecordingSettingsView::RecordingSettingsView(RecordingSettings& settings, RecordingManager& manager, QWidget* parent)
    : QWidget(parent), settings_(settings), manager_(manager)
{
    auto* v = new QVBoxLayout(this);
    v->setSpacing(8);
    auto section = [&](const QString& title) {
        auto* header = new QLabel(title, this);
        settingHeaderStyle(header);
        v->addSpacing(6);
        v->addWidget(header);
    };

    section(QStringLiteral("Selection"));
    autoSelect_ = new QCheckBox(QStringLiteral("Auto-select newly added outputs for recording"), this);
    bindToggle(autoSelect_, settings_.selectNewOutputsByDefault, autoSelect_->text());
    v->addWidget(autoSelect_);

    section(QStringLiteral("Save location"));
    auto* pathColumn = new QWidget(this);
    auto* pc = new QVBoxLayout(pathColumn);
    pc->setContentsMargins(0, 0, 0, 0);
    pc->setSpacing(4);
    directory_ = new QLabel(pathColumn);
    directory_->setMinimumWidth(120);
    // Stays empty and hidden until refresh() finds an error for the directory.
    directoryError_ = new QLabel(pathColumn);
    directoryError_->setStyleSheet(QStringLiteral("color: #ff3b30; font-size: 11px;"));
    pc->addWidget(directory_);
    pc->addWidget(directoryError_);
    browse_ = new QPushButton(QStringLiteral("Browse..."), this);
    connect(browse_, &QPushButton::clicked, this, [this] { browseForDirectory(); });
    reveal_ = new QToolButton(this);
    reveal_->setIcon(symbolIcon(QStringLiteral("folder"), Theme::primaryLabel(), 14));
    reveal_->setToolTip(QStringLiteral("Show in File Manager"));
    connect(reveal_, &QToolButton::clicked, this,
            [this] { settings_.revealOutputDirectory(); });
    v->addWidget(row(this, {pathColumn}, {browse_, reveal_}));
    disk_ = new DiskSpaceView(settings, this);
    v->addWidget(disk_);
    lowDisk_ = numberField(60, this);
    // Text that does not parse leaves the setting alone, so no observer runs; the explicit
    // showNumber() is what puts the stored value back. After Return the field still has the focus
    // and keeps its text until the focus leaves.
    connect(lowDisk_, &QLineEdit::editingFinished, this, [this] {
        bool ok = false;
        const double value = QLocale().toDouble(lowDisk_->text(), &ok);
        if (ok)
            settings_.lowDiskWarningPercent.set(value);
        showNumber(lowDisk_, settings_.lowDiskWarningPercent.get());
    });
    v->addWidget(row(this, {new QLabel(QStringLiteral("Low disk warning at"), this)},
                     {lowDisk_, secondary(QStringLiteral("% free"), this)}));

    section(QStringLiteral("File naming"));
    prefix_ = new QLineEdit(this);
    suffix_ = new QLineEdit(this);
    // Typed text is stored as it is; it is cleaned when the editing ends.
    connect(prefix_, &QLineEdit::textEdited, this, [this](const QString& t) { settings_.fileNamePrefix.set(t); });
    // textEdited is emitted for the user's typing but not for setText(), so refresh() can write
    // these fields without storing the text a second time.
    connect(suffix_, &QLineEdit::textEdited, this, [this](const QString& t) { settings_.fileNameSuffix.set(t); });
    connect(prefix_, &QLineEdit::editingFinished, this, [this] { settings_.finishEditingFileNamePrefix(); });
    connect(suffix_, &QLineEdit::editingFinished, this, [this] { settings_.finishEditingFileNameSuffix(); });
    v->addWidget(row(this, {new QLabel(QStringLiteral("Prefix"), this), prefix_}, {}));
    v->addWidget(row(this, {new QLabel(QStringLiteral("Suffix"), this), suffix_}, {}));
    auto* previewLabel = secondary(QStringLiteral("Preview:"), this);
    QFont caption = previewLabel->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    previewLabel->setFont(caption);
    v->addWidget(previewLabel);
    preview_ = secondary(QString(), this);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(caption.pointSizeF());
    preview_->setFont(mono);
    v->addWidget(preview_);

    section(QStringLiteral("Recording format"));
    format_ = new QComboBox(this);
    // The enum value is stored as the item's data, so the binding does not depend on the order of
    // the entries.
    for (RecordingFormat f : {RecordingFormat::mov, RecordingFormat::mp4, RecordingFormat::mxf})
        format_->addItem(recordingFormatDisplayText(f), int(f));
    // A container the picker does not offer (mkv from a document) shows no entry.
    bindPickerByData(format_, settings_.format, QStringLiteral("Container Format"));
    v->addWidget(row(this, {new QLabel(QStringLiteral("Container Format"), this)}, {format_}));
    codec_ = new QComboBox(this);
    // The codecs offered depend on the container: the list is filled again
    // each time the codec is shown.
    codecBinding_ = bindPicker<RecordingVideoCodec>(
        codec_, settings_.videoCodec, QStringLiteral("Video codec"),
        [this](int i) { return RecordingVideoCodec(codec_->itemData(i).toInt()); },
        [this](const RecordingVideoCodec& codec) {
            // The index is looked up after the refill, because a codec's position can differ
            // between containers. findData() gives -1 when the list lacks the stored codec.
            codec_->clear();
            for (RecordingVideoCodec c : settings_.availableCodecs())
                codec_->addItem(recordingVideoCodecDisplayText(c), int(c));
            return codec_->findData(int(codec));
        });
    v->addWidget(row(this, {new QLabel(QStringLiteral("Video codec"), this)}, {codec_}));
    bitrate_ = numberField(80, this);
    connect(bitrate_, &QLineEdit::editingFinished, this, [this] {
        bool ok = false;
        const double value = QLocale().toDouble(bitrate_->text(), &ok);
        if (ok)
            settings_.videoBitrateMbps.set(value);
        showNumber(bitrate_, settings_.videoBitrateMbps.get());
    });
    // Kept as a member so that refresh() can hide the label, the field and the unit together.
    bitrateRow_ = row(this, {new QLabel(QStringLiteral("Video bitrate"), this)}, {bitrate_, secondary(QStringLiteral("Mbps"), this)});
    v->addWidget(bitrateRow_);

    bufferBlock_ = new QWidget(this);
    auto* bb = new QVBoxLayout(bufferBlock_);
    bb->setContentsMargins(0, 0, 0, 0);
    bb->setSpacing(8);
    bufferValue_ = secondary(QString(), bufferBlock_);
    bb->addWidget(row(bufferBlock_, {new QLabel(QStringLiteral("Recording buffer"), bufferBlock_)}, {bufferValue_}));
    buffer_ = new QSlider(Qt::Horizontal, bufferBlock_);
    buffer_->setRange(1, 12);
    // Arrow keys and clicks beside the handle both move by one frame; the default page step of 10
    // would nearly cross the range of 1 to 12.
    buffer_->setSingleStep(1);
    buffer_->setPageStep(1);
    bindSlider(buffer_, settings_.pipelineDepth, QStringLiteral("Recording buffer"));
    bb->addWidget(buffer_);
    auto* explain = secondary(QStringLiteral("How many frames this recording can encode before writing them to disk. "
                                             "Increase this if recordings stutter when many outputs are recording at "
                                             "once. Higher values use more memory, especially at 4K."),
                              bufferBlock_);
    explain->setWordWrap(true);
    explain->setFont(caption);
    bb->addWidget(explain);
    v->addWidget(bufferBlock_);
    v->addStretch();

    // The controls that are disabled during a recording. Auto-select, the low disk warning and the
    // button that shows the folder are left out and stay usable. A new control that must not
    // change during a recording has to be added here.
    for (QWidget* w : std::initializer_list<QWidget*>{browse_, prefix_, suffix_, format_, codec_, bitrate_, buffer_})
        locked_.push_back(w);

    auto again = whileAlive(this, [this](const auto&...) { refresh(); });
    subscriptions_.push_back(settings.outputDirectory.observe(again));
    subscriptions_.push_back(settings.directoryError.observe(again));
    subscriptions_.push_back(settings.lowDiskWarningPercent.observe(again));
    subscriptions_.push_back(settings.fileNamePrefix.observe(again));
    subscriptions_.push_back(settings.fileNameSuffix.observe(again));
    subscriptions_.push_back(settings.format.observe(again));
    subscriptions_.push_back(settings.videoCodec.observe(again));
    subscriptions_.push_back(settings.videoBitrateMbps.observe(again));
    subscriptions_.push_back(settings.pipelineDepth.observe(again));
    subscriptions_.push_back(manager.state.observe(again));
    // Fills the page once at the end, when every widget and the codec binding that refresh() uses
    // exist.
    refresh();
}

// Every state other than idle counts as recording, so a state added to the manager later locks the
// page unless this test is changed.
bool RecordingSettingsView::isRecording() const { return manager_.state.get() != RecordingManagerState::idle; }

// Uses the settings' own name generator with a sample output name, then adds a dot and the
// extension of the chosen container. The time is read at each call, so the preview shows the
// moment of the last refresh().
QString RecordingSettingsView::previewFileName() const
{
    return settings_.generateFileName(QStringLiteral("Output 1"), Clock::shared().currentDateTime()) + QLatin1Char('.') +
           recordingFormatFileExtension(settings_.format.get());
}

// NaN and infinity are dropped, as converting them to int is undefined. Other values go to the
// nearest whole frame: 4.4 gives 4, 4.5 gives 5.
void RecordingSettingsView::setPipelineDepthFromSlider(double value)
{
    if (std::isfinite(value))
        settings_.pipelineDepth.set(int(std::round(value))); // halves away from zero
}

// If chooseDirectory is set, it is called in place of the file dialog. Cancelling, or an empty
// path from either source, leaves the settings as they were.
void RecordingSettingsView::browseForDirectory()
{
    std::optional<QString> chosen;
    if (chooseDirectory) {
        chosen = chooseDirectory();
    } else {
        QFileDialog dialog(this, QStringLiteral("Choose a directory for recording output files"),
                           settings_.outputDirectory.get());
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().front();
    }
    if (!chosen || chosen->isEmpty())
        return;
    // The directory is stored before the space is measured again, since the new folder may lie on
    // another volume.
    settings_.outputDirectory.set(*chosen);
    settings_.refreshDiskSpace();
}

// Free space changes while the page is hidden, so it is measured again each time the page appears.
void RecordingSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    settings_.refreshDiskSpace();
}

// Rewrites the whole page from the settings, whichever value changed. It runs on every observed
// change, including those the page's own fields cause.
void RecordingSettingsView::refresh()
{
    const QString dir = settings_.outputDirectory.get();
    // The floor of 320 covers calls made before the layout has given the label its width. Eliding
    // in the middle keeps the start of the path and the last folder readable, and the tooltip
    // holds the full path.
    directory_->setText(directory_->fontMetrics().elidedText(dir, Qt::ElideMiddle, std::max(320, directory_->width())));
    directory_->setToolTip(dir);
    const auto& error = settings_.directoryError.get();
    directoryError_->setVisible(error.has_value());
    directoryError_->setText(error ? QStringLiteral("\u26A0 ") + *error : QString());
    showNumber(lowDisk_, settings_.lowDiskWarningPercent.get());
    // setText() moves the cursor to the end. Each typed character is stored and can lead back
    // here, so without the comparison the cursor would jump away while someone edits the middle of
    // the text. When the stored text differs, for instance after cleaning, the field is replaced.
    if (prefix_->text() != settings_.fileNamePrefix.get())
        prefix_->setText(settings_.fileNamePrefix.get());
    if (suffix_->text() != settings_.fileNameSuffix.get())
        suffix_->setText(settings_.fileNameSuffix.get());
    preview_->setText(previewFileName());

    codecBinding_->reshow(); // the container may offer other codecs now
    // ProRes 422 LT has no bitrate to choose: its data rate follows from the profile, the frame
    // size and the frame rate.
    bitrateRow_->setVisible(settings_.videoCodec.get() != RecordingVideoCodec::proRes422LT);
    showNumber(bitrate_, settings_.videoBitrateMbps.get());
    // The buffer applies to mkv and mxf here and is hidden for mov and mp4. The picker does not
    // list mkv, but a document can bring it in, so it is tested too.
    bufferBlock_->setVisible(settings_.format.get() == RecordingFormat::mkv ||
                             settings_.format.get() == RecordingFormat::mxf);
    bufferValue_->setText(QStringLiteral("%1 frames").arg(settings_.pipelineDepth.get()));
    const bool recording = isRecording();
    // The tooltip tells why a control is disabled and is cleared once the manager is idle. Any
    // tooltip of its own given to a widget in this list would therefore be lost at the first
    // refresh().
    for (QWidget* w : locked_) {
        w->setEnabled(!recording);
        w->setToolTip(recording ? QLatin1String(kRecordingLockTooltip) : QString());
    }
}

} // namespace mivo::ui
