/*
 * Builds the SRT settings page and keeps its table in step with the model. An edit goes from a
 * row's widget through that row's SRTChannelEditor. Changes come back through three subscriptions:
 * a new preset runs refreshProfile, a change of outputs runs syncRows, and a message fills the
 * label under the table. The header bar and the rows share one set of nine widths, which
 * fitColumns works out again on each resize and never takes below least_. The constructor fills
 * the page itself before its first fitColumns, and the destructor deletes the widgets while the
 * model still lives.
 */
#include "ui/outputsettings/SRTSettingsView.h"

#include "ui/controls/InfoPopover.h"
#include "ui/shell/ColumnFit.h"
#include "ui/shell/ControlBindings.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"


#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace mivo::ui {

namespace {

// Rows and header are built at these set widths, and widths_ in the view starts with the same
// values, so fitColumns may return early on a wide page without leaving anything unsized.
constexpr const SRTColumnWidths& kWidths = kSRTColumnWidths;
constexpr int kVerticalPadding = 8;
constexpr int kStandardSpace = 8; // after each field or picker
constexpr int kTableSidePadding = 10;
constexpr int kHeaderHeight = 32;

QColor tableBackground()
{
    // The fixed dark grey stands in when the theme names no table colour. The header bar derives
    // its own colour from this one.
    return Theme::hasColor(QStringLiteral("table-bg")) ? Theme::color(QStringLiteral("table-bg")) : QColor(40, 40, 42);
}

// `width` is the whole column's width. The field is made 8 narrower, so the gap to the next column
// lies inside the cell and the row's layout can keep a spacing of 0: a 180 column holds a 172
// field.
QLineEdit* field(const QString& placeholder, const QString& objectName, int width, QWidget* parent)
{
    auto* f = new QLineEdit(parent);
    f->setPlaceholderText(placeholder);
    f->setObjectName(objectName);
    f->setFixedWidth(width - kStandardSpace);
    return f;
}

// Sets a field's text unless the operator is typing in it.
void showUnlessTyping(QLineEdit* f, const QString& text)
{
    if (!f->hasFocus() && f->text() != text)
        f->setText(text);
}

// Gives the picker's index for a key length. It works because the encryption picker is filled from
// kSRTKeyLengths in order, so an array index is also an item index; sorting or filtering the
// picker's items would break that.
int keyLengthIndex(int keyLength)
{
    for (int i = 0; i < int(std::size(kSRTKeyLengths)); ++i)
        if (kSRTKeyLengths[i] == keyLength)
            return i;
    // A length that is not in the list still selects something: 0 gives the first item, any other
    // value the fourth.
    return keyLength == 0 ? 0 : 3;
}

} // namespace

// ---- a row ----

SRTChannelRow::SRTChannelRow(SRTSettingsModel& model, SRTChannelEditor channel, QWidget* parent)
    : QWidget(parent), model_(model), channel_(std::move(channel))
{
    setFixedHeight(kHeight);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(kTableSidePadding, kVerticalPadding, kTableSidePadding, kVerticalPadding);
    h->setSpacing(0);
    // Wraps a widget in a fixed-width box and records the box in cells_. The stretch keeps the
    // content at the left, and calls must come in column order, since each one appends to the
    // row's layout.
    auto cell = [h, this](int column, QWidget* content) {
        auto* box = new QWidget(this);
        box->setFixedWidth(kWidths[std::size_t(column)]);
        auto* l = new QHBoxLayout(box);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(content);
        l->addStretch(1);
        h->addWidget(box);
        cells_[std::size_t(column)] = box;
    };
    name_ = field(QStringLiteral("Channel Name"), QStringLiteral("channelNameField"), kWidths[0], this);
    streamID_ = field(QString(), QStringLiteral("streamIDField"), kWidths[1], this);
    // The address field and the listener text share one cell and refresh shows one of them at a
    // time, so the columns to the right stay put when the mode changes.
    auto* addressCell = new QWidget(this);
    auto* addressLayout = new QHBoxLayout(addressCell);
    addressLayout->setContentsMargins(0, 0, 0, 0);
    address_ = field(QStringLiteral("IP Address"), QStringLiteral("destinationIPField"), kWidths[2], addressCell);
    listener_ = new QLabel(srttext::listenerAddress, addressCell);
    listener_->setObjectName(QStringLiteral("listenerAddressText"));
    listener_->setForegroundRole(QPalette::PlaceholderText);
    addressLayout->addWidget(address_);
    addressLayout->addWidget(listener_);
    port_ = field(QStringLiteral("Port"), QStringLiteral("portField"), kWidths[3], this);
    mode_ = new QComboBox(this);
    mode_->setObjectName(QStringLiteral("modePicker"));
    mode_->setAccessibleName(QStringLiteral("Mode"));
    // Each item carries the mode value as its data, so the handlers and refresh work with values
    // and not with positions in the menu.
    for (int m : kSRTModes)
        mode_->addItem(srtModeLabel(m), m);
    mode_->setFixedWidth(kWidths[4] - kStandardSpace);
    latency_ = field(QStringLiteral("Latency"), QStringLiteral("latencyField"), kWidths[5], this);
    encryption_ = new QComboBox(this);
    encryption_->setObjectName(QStringLiteral("encryptionPicker"));
    encryption_->setAccessibleName(QStringLiteral("Encryption"));
    for (int k : kSRTKeyLengths)
        encryption_->addItem(srtKeyLengthLabel(k), k);
    encryption_->setFixedWidth(kWidths[6] - kStandardSpace);
    auto* passCell = new QWidget(this);
    auto* passLayout = new QHBoxLayout(passCell);
    passLayout->setContentsMargins(0, 0, 0, 0);
    passphrase_ = field(QStringLiteral("Passphrase"), QStringLiteral("passphraseField"), kWidths[7], passCell);
    // An empty widget that takes the passphrase field's place while the channel is not encrypted.
    passphraseBlank_ = new QWidget(passCell);
    passLayout->addWidget(passphrase_);
    passLayout->addWidget(passphraseBlank_);
    delete_ = new QToolButton(this);
    delete_->setObjectName(QStringLiteral("deleteButton"));
    delete_->setAutoRaise(true);
    delete_->setIcon(symbolIcon(QStringLiteral("xmark"), Theme::secondaryLabel(), 14));
    delete_->setToolTip(srttext::deleteTooltip);

    cell(0, name_);
    cell(1, streamID_);
    cell(2, addressCell);
    cell(3, port_);
    cell(4, mode_);
    cell(5, latency_);
    cell(6, encryption_);
    cell(7, passCell);
    cell(8, delete_);
    // Contents that setColumnWidths must resize along with their boxes, by column. For the two
    // shared cells this is the field itself, and null leaves the delete button at its own size.
    contents_ = {name_, streamID_, address_, port_, mode_, latency_, encryption_, passphrase_, nullptr};
    h->addStretch(1);

    // commitName returns the text to show, so the field ends up with what the channel made of the
    // entry, not necessarily what was typed.
    connect(name_, &QLineEdit::editingFinished, this, [this] { name_->setText(channel_.commitName(name_->text())); });
    connect(streamID_, &QLineEdit::editingFinished, this, [this] {
        channel_.commitStreamIDOrKey(streamID_->text());
        streamID_->setText(channel_.streamIDOrKey());
    });
    // `f` is captured by value: it is the loop's variable, and the handler runs long after the
    // loop has ended.
    for (QLineEdit* f : {address_, port_, latency_})
        connect(f, &QLineEdit::editingFinished, this, [this, f] { commitConnectionField(f); });
    // `activated` fires for a choice made by the user and not for setCurrentIndex, so refresh can
    // set the picker without sending the value back to the channel.
    connect(mode_, &QComboBox::activated, this, [this](int i) { channel_.chooseMode(mode_->itemData(i).toInt()); });
    connect(encryption_, &QComboBox::activated, this,
            [this](int i) { channel_.chooseKeyLength(encryption_->itemData(i).toInt()); });
    // Only a rejected passphrase is put back to the stored one; with other results the field keeps
    // its text.
    connect(passphrase_, &QLineEdit::editingFinished, this, [this] {
        if (channel_.commitPassphrase(passphrase_->text()) == SRTSettingsModel::PassphraseCommit::rejected)
            passphrase_->setText(channel_.values().passphrase);
    });
    // A copy: deleting the channel deletes this row.
    connect(delete_, &QToolButton::clicked, this, [channel = channel_]() mutable { channel.deleteChannel(); });
    // Set before the first refresh, which reloads the stream ID field only when this flag differs
    // from the model's current state.
    wasKeyed_ = model_.isBlackmagic();
    streamID_->setText(channel_.streamIDOrKey()); // the first showing copies the value
    refresh();
}

// Resizes box and content together. Changing only the box would leave a field wider than its
// column or short of it: at 150 the address box is 150 and its field 142.
void SRTChannelRow::setColumnWidths(const SRTColumnWidths& widths)
{
    for (std::size_t i = 0; i < widths.size(); ++i) {
        cells_[i]->setFixedWidth(widths[i]);
        if (contents_[i])
            contents_[i]->setFixedWidth(widths[i] - kStandardSpace);
    }
}

void SRTChannelRow::commitConnectionField(QLineEdit* field)
{
    // What a running channel connects with is taken whole, on Return or on
    // leaving the field, never keystroke by keystroke: "70000" typed over
    // "2000" must not put the channel on port 7000 on the way. The field
    // then shows what is stored (a refused text does not stay).
    if (field == address_)
        channel_.editAddress(field->text());
    else if (field == port_)
        channel_.editPort(field->text());
    else
        channel_.editLatency(field->text());
    // Read again after the edit, so the field shows the stored value whether the text was taken or
    // refused. After Return the field still has focus and showUnlessTyping would skip it, which is
    // why the text is set directly here.
    const SRTChannelValues v = channel_.values();
    field->setText(field == address_ ? v.address : QString::number(field == port_ ? v.port : v.latency));
}

// Shows the channel's current values without disturbing a field that has focus. It runs on a
// change of preset as well as of outputs, because the stream ID's placeholder and the mode picker
// depend on the preset.
void SRTChannelRow::refresh()
{
    const SRTChannelValues v = channel_.values();
    const bool keyed = model_.isBlackmagic();
    showUnlessTyping(name_, v.name);
    streamID_->setPlaceholderText(keyed ? QStringLiteral("BMD Stream Key") : QStringLiteral("Stream ID"));
    // The same field shows either a stream ID or a key, so its text is reloaded when the model
    // moves from one to the other. Other refreshes leave the text alone.
    if (keyed != wasKeyed_ && !streamID_->hasFocus())
        streamID_->setText(channel_.streamIDOrKey());
    wasKeyed_ = keyed;
    address_->setVisible(!v.listener);
    listener_->setVisible(v.listener);
    showUnlessTyping(address_, v.address);
    showUnlessTyping(port_, QString::number(v.port));
    showUnlessTyping(latency_, QString::number(v.latency));
    // The pickers take the operator's choice from `activated` only, so
    // showing the channel's values sends nothing back.
    const int i = mode_->findData(v.mode);
    // A mode missing from the menu gives index -1, which clears the selection; the placeholder
    // then names the mode, so the picker is not blank.
    mode_->setCurrentIndex(i);
    if (i < 0)
        mode_->setPlaceholderText(srtModeLabel(v.mode));
    // With a stream key in use the mode is shown but cannot be changed.
    mode_->setEnabled(!keyed);
    // Unlike the mode, an unlisted key length is shown as one of the listed items, chosen by
    // keyLengthIndex.
    encryption_->setCurrentIndex(keyLengthIndex(v.keyLength));
    passphrase_->setVisible(v.encrypted);
    passphraseBlank_->setVisible(!v.encrypted);
    showUnlessTyping(passphrase_, v.passphrase);
}

// ---- header bar ----

SRTTableColumnHeaderBar::SRTTableColumnHeaderBar(SRTSettingsModel& model, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SRTTableColumnHeaderBar"));
    setFixedHeight(kHeaderHeight);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(kTableSidePadding, 0, kTableSidePadding, 0);
    h->setSpacing(0);
    auto title = [this](const QString& text) {
        auto* l = new QLabel(text, this);
        QFont f = l->font();
        f.setWeight(QFont::DemiBold);
        f.setPointSizeF(f.pointSizeF() * 0.92);
        l->setFont(f);
        l->setForegroundRole(QPalette::PlaceholderText);
        return l;
    };
    // The second title is left empty because it depends on the preset. Its label is kept in
    // streamIDTitle_ and filled at the end of this constructor.
    const QString titles[] = {QStringLiteral("Channel Name"), QString(), QStringLiteral("Destination IP"),
                              QStringLiteral("Port"), QStringLiteral("Mode"), QStringLiteral("Latency (ms)")};
    for (int i = 0; i < 6; ++i) {
        QLabel* l = title(titles[i]);
        l->setFixedWidth(kWidths[std::size_t(i)]);
        if (i == 1)
            streamIDTitle_ = l;
        h->addWidget(l);
        cells_[std::size_t(i)] = l;
    }
    // Makes a title with an information icon 4 points to its right. The icon is also handed back
    // through `icon`, because leastWidths needs its size and the accessors return it.
    auto withInfo = [this, &title](const QString& text, const QString& info, int width, InfoPopoverIcon** icon) {
        auto* cell = new QWidget(this);
        cell->setFixedWidth(width);
        auto* l = new QHBoxLayout(cell);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(4);
        l->addWidget(title(text));
        *icon = new InfoPopoverIcon(info, 360, 12, cell);
        (*icon)->setObjectName(text + QStringLiteral("Info"));
        l->addWidget(*icon);
        l->addStretch(1);
        return cell;
    };
    cells_[6] = withInfo(QStringLiteral("Encryption"), srttext::encryptionInfo, kWidths[6], &encryptionInfo_);
    cells_[7] = withInfo(QStringLiteral("Passphrase"), srttext::passphraseInfo, kWidths[7], &passphraseInfo_);
    h->addWidget(cells_[6]);
    h->addWidget(cells_[7]);
    // The delete column has no title, only this fixed gap. That is why cells_ holds eight entries
    // against nine widths, and why the last width must not shrink.
    h->addSpacing(kWidths[8]);
    h->addStretch(1);
    passphraseInfo_->followForced(model.passphraseInfoForced);
    setStreamIDTitle(model.streamIDTitle());
}

void SRTTableColumnHeaderBar::setStreamIDTitle(const QString& title) { streamIDTitle_->setText(title); }

void SRTTableColumnHeaderBar::setColumnWidths(const SRTColumnWidths& widths)
{
    // Runs over the eight cells, so the ninth width is ignored here.
    for (std::size_t i = 0; i < cells_.size(); ++i)
        cells_[i]->setFixedWidth(widths[i]);
}

// Measures the titles in the header's own font, which is smaller and bolder than the page's, and
// adds the 8-point gap to each. Both titles of the second column are measured, so a change of
// preset cannot cut off the text or call for new widths.
SRTColumnWidths SRTTableColumnHeaderBar::leastWidths() const
{
    SRTColumnWidths least{};
    const QFontMetrics fm = streamIDTitle_->fontMetrics();
    const QString titles[] = {QStringLiteral("Channel Name"), QStringLiteral("BMD Stream Key"), QStringLiteral("Destination IP"),
                              QStringLiteral("Port"), QStringLiteral("Mode"), QStringLiteral("Latency (ms)"),
                              QStringLiteral("Encryption"), QStringLiteral("Passphrase")};
    for (std::size_t i = 0; i < 8; ++i)
        least[i] = fm.horizontalAdvance(titles[i]) + kStandardSpace;
    // The two titles with their information mark beside them.
    least[1] = std::max(least[1], fm.horizontalAdvance(QStringLiteral("Stream ID")) + kStandardSpace);
    // The 4 is the spacing that withInfo puts between title and icon; the two must change
    // together.
    least[6] += 4 + encryptionInfo_->sizeHint().width();
    least[7] += 4 + passphraseInfo_->sizeHint().width();
    // With its least equal to its set width, the delete column has nothing to give up when the
    // columns shrink.
    least[8] = kWidths[8];
    return least;
}

void SRTTableColumnHeaderBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Rounded top corners, square bottom ones.
    QPainterPath path;
    const QRectF r = rect();
    path.moveTo(r.left(), r.bottom() + 1);
    path.lineTo(r.left(), r.top() + 10);
    path.quadTo(r.left(), r.top(), r.left() + 10, r.top());
    path.lineTo(r.right() - 10, r.top());
    path.quadTo(r.right() + 1, r.top(), r.right() + 1, r.top() + 10);
    path.lineTo(r.right() + 1, r.bottom() + 1);
    path.closeSubpath();
    // Fifteen percent lighter than the table, so the bar stands out from the rows whatever the
    // theme's colour is.
    p.fillPath(path, tableBackground().lighter(115));
}

// ---- the page ----

SRTSettingsView::SRTSettingsView(QWidget* parent) : QWidget(parent), model_(std::make_unique<SRTSettingsModel>())
{
    setObjectName(QStringLiteral("SRTSettingsView"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    auto* column = new QWidget(this);
    column_ = column;
    // Caps the content at 1210 points; a wider window leaves the rest empty.
    column->setMaximumWidth(kColumnWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    outer->addWidget(column, 1);
    outer->addStretch(0);
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);

    auto* title = new QLabel(srttext::title, column);
    title->setObjectName(QStringLiteral("srtTitle"));
    QFont tf = title->font();
    tf.setBold(true);
    title->setFont(tf);
    v->addWidget(title);

    // Top row: the encoding profile, its hints, and the auto-accept switch.
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(srttext::profileLabel, column));
    profile_ = new QComboBox(column);
    profile_->setObjectName(QStringLiteral("encodingProfilePicker"));
    // The menu has its own order, so the preset travels as item data and refreshProfile finds its
    // item with findData.
    for (int preset : kSRTPresetMenuOrder)
        profile_->addItem(srtEncodingPresetLabel(preset), preset);
    profile_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    top->addWidget(profile_);
    hevcWarning_ = new QLabel(srttext::hevcWarning, column);
    hevcWarning_->setObjectName(QStringLiteral("hevcWarning"));
    hevcWarning_->setStyleSheet(QStringLiteral("color: orange;"));
    hevcWarning_->setWordWrap(true); // beside the picker in a narrow window, on two lines
    top->addWidget(hevcWarning_, 1);
    keyHints_ = new QWidget(column);
    keyHints_->setObjectName(QStringLiteral("keyHints"));
    auto* hints = new QHBoxLayout(keyHints_);
    hints->setContentsMargins(0, 0, 0, 0);
    auto* keyInfo = new InfoPopoverIcon(srttext::keyInfo, 360, 12, keyHints_);
    keyInfo->setObjectName(QStringLiteral("keyInfo"));
    auto* keyWarning = new InfoPopoverIcon(srttext::keyWarning, 360, 12, keyHints_);
    keyWarning->setObjectName(QStringLiteral("keyWarning"));
    keyWarning->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 14,
                                       Theme::color(QString::fromLatin1(colors::fillGlobalWarning))));
    hints->addWidget(keyInfo);
    hints->addWidget(keyWarning);
    top->addWidget(keyHints_);
    top->addStretch(1);
    autoAccept_ = new QCheckBox(srttext::autoAccept, column);
    autoAccept_->setObjectName(QStringLiteral("autoAcceptCallerConnections"));
    autoAccept_->setEnabled(SRTSettingsModel::autoAcceptEditable());
    autoAccept_->setToolTip(srttext::autoAcceptNote);
    top->addWidget(autoAccept_);
    v->addLayout(top);

    // The table: the header bar over its top, one row per channel.
    table_ = new QWidget(column);
    table_->setObjectName(QStringLiteral("srtTable"));
    table_->setAutoFillBackground(true);
    QPalette tp = table_->palette();
    tp.setColor(QPalette::Window, tableBackground());
    table_->setPalette(tp);
    auto* tableLayout = new QVBoxLayout(table_);
    // The 18 points under the last row are counted again in the fixed height that syncRows sets.
    tableLayout->setContentsMargins(0, 0, 0, 18);
    tableLayout->setSpacing(0);
    header_ = new SRTTableColumnHeaderBar(*model_, table_);
    tableLayout->addWidget(header_);
    // Rows have a layout of their own, so a row's position in it can be compared directly with its
    // channel's index, with no header to allow for.
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setSpacing(0);
    tableLayout->addLayout(rowsLayout_);
    tableLayout->addStretch(1);
    v->addWidget(table_);

    message_ = new QLabel(column);
    message_->setObjectName(QStringLiteral("srtMessage"));
    message_->setWordWrap(true);
    message_->setStyleSheet(QStringLiteral("color: #FF6961;"));
    v->addWidget(message_);

    add_ = new QPushButton(symbolIcon(QStringLiteral("plus.circle.fill"), Theme::primaryLabel(), 16),
                           srttext::addChannel, column);
    add_->setObjectName(QStringLiteral("addChannelButton"));
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(add_);
    addRow->addStretch(1);
    v->addLayout(addRow);
    v->addStretch(1);

    connect(profile_, &QComboBox::activated, this,
            [this](int i) { model_->setEncodingPreset(profile_->itemData(i).toInt()); });
    presetSub_ = model_->presetChanges.observe([this](int, int) { refreshProfile(); });
    bindToggle(autoAccept_, model_->manager().autoAcceptCallerConnections, autoAccept_->text());
    // Adds no row here: rows are made in syncRows, which the outputs subscription below runs.
    connect(add_, &QPushButton::clicked, this, [this] { model_->addNewOutput(); });
    outputsSub_ = model_->manager().outputs.observe([this](const auto&, const auto&) { syncRows(); });
    messageSub_ = model_->message.observe([this](const QString& text, const QString&) {
        message_->setText(text);
        message_->setVisible(!text.isEmpty());
    });
    // Hidden by hand, as the handler above acts on changes of the message and none has come yet.
    message_->setVisible(false);

    // Showing the page mends passphrases SRT would refuse.
    model_->fillMissingPassphrases();
    // Called directly because the subscriptions report later changes only. It comes after the
    // passphrases are filled in, so the rows made next start with the mended values.
    refreshProfile();
    syncRows();
    // Needs the finished header, whose titles and icons it measures, and must precede fitColumns,
    // which uses it as the lower limit.
    least_ = leastWidths();
    int leastTable = 2 * kTableSidePadding;
    for (int w : least_)
        leastTable += w;
    // The narrowest page that still shows the columns at their least: the sum of the leasts, 10
    // points on each side of the row and the page's 20-point margins. Below this fitColumns would
    // have too little room to share out.
    setMinimumWidth(outer->contentsMargins().left() + leastTable + outer->contentsMargins().right());
    fitColumns();
}

// The set widths add up to 1185. With 1190 points of room the amount passed to shrinkColumns is -5
// and nothing has to shrink; with 1040 the columns must give up 145 between them.
SRTColumnWidths srtColumnWidths(int room, const SRTColumnWidths& least)
{
    std::vector<int> widths(kSRTColumnWidths.begin(), kSRTColumnWidths.end());
    int sum = 0;
    for (int w : widths)
        sum += w;
    shrinkColumns(widths, std::vector<int>(least.begin(), least.end()), sum - room);
    SRTColumnWidths out{};
    std::copy(widths.begin(), widths.end(), out.begin());
    return out;
}

// Takes the larger of what the header and the cells need, column by column. The second column has
// only its titles to satisfy, so a long stream ID scrolls within its field.
SRTColumnWidths SRTSettingsView::leastWidths() const
{
    // A column's title whole, and what its cells must show: an address
    // "255.255.255.255", a port, a latency, the longest mode and key length.
    SRTColumnWidths least = header_->leastWidths();
    const auto fieldFor = [](const QWidget* sample, const QString& text) {
        return sample->fontMetrics().horizontalAdvance(text) + 16 + kStandardSpace; // the field's frame and margins
    };
    // Never shown; it only lends its font for measuring. The pickers further down are measured in
    // the same way.
    QLineEdit sampleField;
    least[0] = std::max(least[0], fieldFor(&sampleField, QStringLiteral("SRT Device 10")));
    // This cell shows either a field or plain text, so it must fit the longest address with its
    // frame and also the listener text, which has no frame.
    least[2] = std::max({least[2], fieldFor(&sampleField, QStringLiteral("255.255.255.255")),
                         QFontMetrics(font()).horizontalAdvance(srttext::listenerAddress) + kStandardSpace});
    least[3] = std::max(least[3], fieldFor(&sampleField, QStringLiteral("65535")));
    least[5] = std::max(least[5], fieldFor(&sampleField, QStringLiteral("100000")));
    least[7] = std::max(least[7], fieldFor(&sampleField, QStringLiteral("AbCdEfGhIj")));
    // Filled with the same items as the pickers in the rows, so their size hints cover the longest
    // label along with the arrow and frame.
    QComboBox modes, keyLengths;
    for (int m : kSRTModes)
        modes.addItem(srtModeLabel(m));
    for (int k : kSRTKeyLengths)
        keyLengths.addItem(srtKeyLengthLabel(k));
    least[4] = std::max(least[4], modes.sizeHint().width() + kStandardSpace);
    least[6] = std::max(least[6], keyLengths.sizeHint().width() + kStandardSpace);
    // Never past the set widths.
    for (std::size_t i = 0; i < least.size(); ++i)
        least[i] = std::min(least[i], kSRTColumnWidths[i]);
    return least;
}

void SRTSettingsView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    fitColumns();
}

// Shares the available room among the columns and passes the result to the header and to every
// row, so that titles stay above their cells.
void SRTSettingsView::fitColumns()
{
    const QMargins m = layout()->contentsMargins();
    // A page 1260 wide has 1220 inside its margins, is capped at 1210 and leaves 1190 for the
    // columns after the side padding. At 1100 wide the room is 1040.
    const int room = std::min(kColumnWidth, width() - m.left() - m.right()) - 2 * kTableSidePadding;
    const SRTColumnWidths widths = srtColumnWidths(room, least_);
    // Most resizes of a wide window end here, since the cap gives the same widths again.
    if (widths == widths_)
        return;
    widths_ = widths;
    header_->setColumnWidths(widths_);
    for (auto& [key, row] : rows_)
        row->setColumnWidths(widths_);
}

SRTSettingsView::~SRTSettingsView()
{
    // The cells call the model until they go: they go first.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

// Returns null for a channel that has no row. The pointer serves only as a key and is not
// followed.
SRTChannelRow* SRTSettingsView::rowFor(const void* channel) const
{
    const auto it = rows_.find(channel);
    return it == rows_.end() ? nullptr : it->second;
}

// Brings everything that depends on the preset up to date: picker, warning, key hints, the second
// column's title and the rows.
void SRTSettingsView::refreshProfile()
{
    const int preset = model_->encodingPreset();
    profile_->setCurrentIndex(profile_->findData(preset)); // the picker takes `activated` only
    hevcWarning_->setVisible(model_->showsHEVCWarning());
    keyHints_->setVisible(model_->isBlackmagic());
    header_->setStreamIDTitle(model_->streamIDTitle());
    for (auto& [key, row] : rows_)
        row->refresh();
}

// Matches the rows to the channels in three steps: drop rows whose channel is gone, then make or
// refresh one for each channel in list order, then set the table's height. Three channels give 3 *
// 52 + 32 + 18 = 206 points, and an empty list 102, the same as one channel.
void SRTSettingsView::syncRows()
{
    const std::vector<SRTChannelEditor> channels = channelEditors(*model_);
    // Rows of channels that left go; the others stay, refreshed in place.
    for (auto it = rows_.begin(); it != rows_.end();) {
        const bool kept = std::any_of(channels.begin(), channels.end(),
                                      [&](const SRTChannelEditor& c) { return c.key() == it->first; });
        if (kept) {
            ++it;
        } else {
            // Deleted later and not at once, because this can run inside a click on that row's own
            // delete button. Until then the row is hidden, so it does not show beside the
            // remaining ones.
            it->second->deleteLater();
            it->second->hide();
            it = rows_.erase(it);
        }
    }
    int index = 0;
    for (const auto& c : channels) {
        // For a new channel the lookup inserts a null entry, and the reference lets the new row be
        // stored straight into the map.
        SRTChannelRow*& row = rows_[c.key()];
        if (!row) {
            row = new SRTChannelRow(*model_, c, table_);
            // A new row is built at the set widths, while the page may be narrow at that moment
            // and fitColumns does nothing as long as widths_ is unchanged.
            row->setColumnWidths(widths_);
        } else
            row->refresh();
        // Moves only rows that are out of place. Dropped rows stay in the layout until they are
        // deleted: if A leaves A, B, C, then B moves from 1 to 0 and C from 2 to 1, and A ends up
        // last. A new row has index -1 and is simply inserted.
        if (rowsLayout_->indexOf(row) != index) {
            rowsLayout_->removeWidget(row);
            rowsLayout_->insertWidget(index, row);
        }
        row->show();
        ++index;
    }
    // As tall as its rows (one when there is none), the header and the margin.
    table_->setFixedHeight(SRTChannelRow::kHeight * std::max<int>(1, int(channels.size())) + kHeaderHeight + 18);
}

} // namespace mivo::ui
