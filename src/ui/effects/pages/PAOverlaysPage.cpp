/*
 * Shows the overlay layers as a list of sections, topmost first, and handles adding, moving,
 * replacing and deleting images. refresh() takes in model changes: it compares a text key of the
 * page's structure, rebuilds the sections only when that key differs, and then lets the controls
 * re-read their values. Images and their stacking order are two separate lists joined by the
 * image's id, so adding and removing must change both. Dialogs go through overlayDialogs(), and
 * what is confirmed in a delete or replace dialog is applied later, from the event loop.
 */
#include "ui/effects/pages/PAOverlaysPage.h"

#include "ui/effects/pages/PANameTagSection.h"
#include "ui/effects/pages/ProcAmpControlsPanel.h"

#include "ui/shell/DefaultsBinding.h"
#include "ui/shell/Symbols.h"

#include "streams/MISOStream.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace mivo::ui {

namespace {

const QString kImageFilter = QStringLiteral("Images (*.png *.jpg *.jpeg *.tiff *.tif *.gif)");

bool warnOnDeletion() { return defaultBool(QString::fromLatin1(keys::warnOnOverlayImageDeletion), true); }

void stopWarning() { setDefaultBool(QString::fromLatin1(keys::warnOnOverlayImageDeletion), false); }

// Checks the disk at each call, and shapeKey() calls it for the listed images at each refresh. A
// URL that is not a local file yields an empty path and so counts as missing.
bool fileMissing(const CustomImageOverlayItem& item)
{
    return !QFileInfo::exists(item.url.toLocalFile());
}

} // namespace

PAOverlayDialogs PAOverlayDialogs::standard()
{
    PAOverlayDialogs d;
    d.openImages = [](QWidget* parent) -> std::optional<QList<QUrl>> {
        const QList<QUrl> urls = QFileDialog::getOpenFileUrls(parent, QString(), QUrl(), kImageFilter);
        // A cancelled dialog returns an empty list, which callers see as no answer.
        if (urls.isEmpty())
            return std::nullopt;
        return urls;
    };
    d.openImage = [](QWidget* parent, const QString& message) -> std::optional<QUrl> {
        const QUrl url = QFileDialog::getOpenFileUrl(parent, message, QUrl(), kImageFilter);
        if (url.isEmpty())
            return std::nullopt;
        return url;
    };
    d.confirm = [](QWidget* parent, const QString& message, const QString& informative, const QString& destructive) {
        QMessageBox box(QMessageBox::Warning, message, message, QMessageBox::NoButton, parent);
        box.setInformativeText(informative);
        auto* suppress = new QCheckBox(QStringLiteral("Don't show again"));
        // The message box takes ownership of the check box, so its state has to be read before the
        // box goes out of scope.
        box.setCheckBox(suppress);
        QPushButton* first = box.addButton(destructive, QMessageBox::DestructiveRole);
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        // Return confirms the deletion, since the destructive button is the default one.
        box.setDefaultButton(first);
        box.exec();
        // The check box is reported even when the user cancels; the callers in this file ignore it
        // in that case.
        return Answer{box.clickedButton() == first, suppress->isChecked()};
    };
    d.alert = [](QWidget* parent, const QString& text) { QMessageBox::warning(parent, text, text); };
    return d;
}

// One shared set, built on first use. The reference is mutable, so replacing a member changes the
// dialog for later calls.
PAOverlayDialogs& overlayDialogs()
{
    static PAOverlayDialogs dialogs = PAOverlayDialogs::standard();
    return dialogs;
}

const std::set<QString>& PAOverlaysPage::supportedImageExtensions()
{
    static const std::set<QString> set = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                          QStringLiteral("tiff"), QStringLiteral("tif"), QStringLiteral("gif")};
    return set;
}

// Judges the URL by its text alone; the file is neither opened nor required to exist.
bool PAOverlaysPage::acceptsImageURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return false;
    const QString path = url.toLocalFile();
    // Matches two dots anywhere in the path, so a file named "a..b.png" is refused too.
    if (path.contains(QStringLiteral("..")))
        return false;
    // Uses the part after the last dot in lower case: "photo.PNG" passes as "png", while
    // "photo.png.zip" is refused as "zip".
    return supportedImageExtensions().count(QFileInfo(path).suffix().toLower()) > 0;
}

PAOverlaysPage::PAOverlaysPage(ProcAmpSettings& settings, Expansion expansion, QWidget* parent)
    : QWidget(parent), settings_(settings), expansion_(std::move(expansion))
{
    setObjectName(QStringLiteral("paOverlaysPage"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    // rebuild() adds sections to this host only, so the divider and the buttons below it are never
    // recreated.
    listHost_ = new QWidget(this);
    list_ = new QVBoxLayout(listHost_);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(12);
    v->addWidget(listHost_);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(255,255,255,30);"));
    v->addWidget(divider);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    add_ = new QPushButton(symbolIcon(QStringLiteral("plus"), paSecondaryText(), 11), QStringLiteral("Add Image"), this);
    add_->setStyleSheet(QStringLiteral("QPushButton { color: rgba(255,255,255,140); background: rgba(255,255,255,15);"
                                       " border: none; border-radius: 6px; padding: 5px 10px; }"));
    connect(add_, &QPushButton::clicked, this, &PAOverlaysPage::addImageOverlay);
    buttons->addWidget(add_);
    buttons->addStretch(1);
    deleteAll_ = new QPushButton(symbolIcon(QStringLiteral("trash"), QColor(255, 69, 58), 11),
                                 QStringLiteral("Delete All Images"), this);
    deleteAll_->setStyleSheet(QStringLiteral("QPushButton { color: rgb(255,69,58); background: rgba(255,69,58,30);"
                                             " border: none; border-radius: 6px; padding: 5px 10px; }"));
    connect(deleteAll_, &QPushButton::clicked, this, &PAOverlaysPage::deleteAllImages);
    buttons->addWidget(deleteAll_);
    v->addLayout(buttons);
    refresh();
}

QString PAOverlaysPage::shapeKey() const
{
    // What decides which rows exist: the layers, each image's title, file,
    // visibility and presence on disk, and each section's expansion.
    QString key;
    const auto& items = settings_.customImageOverlays.get();
    // Walking the layers in order makes a swap change the key. For an expanded layer with id X
    // whose visible image a.png exists, the entry is "X+a.png|", the URL, "vf" and a semicolon. A
    // layer without a matching image adds only its id and the sign.
    for (const OverlayLayer& layer : settings_.overlayLayerOrder.get()) {
        key += layer.id() + (expansion_.get(layer.id()) ? QLatin1Char('+') : QLatin1Char('-'));
        for (const auto& it : items)
            if (layer.isCustomImage(it.id)) {
                key += it.filename + QLatin1Char('|') + it.url.toString() + (it.isVisible ? u'v' : u'h') +
                       (fileMissing(it) ? u'm' : u'f');
                break;
            }
        key += QLatin1Char(';');
    }
    return key;
}

void PAOverlaysPage::refresh()
{
    const QString shape = shapeKey();
    // Slider values are not part of the key, so dragging a slider does not replace the widget
    // being dragged. Showing or hiding an image, or its file vanishing, does lead to new rows.
    if (shape != shape_) {
        shape_ = shape;
        rebuild();
    }
    if (nameTag_)
        nameTag_->refresh();
    for (auto* s : sliders_)
        s->refresh();
    for (auto* t : toggles_)
        t->refresh();
    deleteAll_->setVisible(!settings_.customImageOverlays.get().empty());
}

// Exchanges two entries of the stacking order. An index outside the list leaves it unchanged. The
// work is done on a copy that is assigned back whole, so the model never holds a half-swapped
// order.
void PAOverlaysPage::swapLayers(int i, int j)
{
    auto order = settings_.overlayLayerOrder.get();
    const int n = int(order.size());
    if (i < 0 || j < 0 || i >= n || j >= n)
        return;
    std::swap(order[std::size_t(i)], order[std::size_t(j)]);
    settings_.overlayLayerOrder = std::move(order);
}

void PAOverlaysPage::rebuild()
{
    for (PAOverlaySection* s : sections_)
        s->deleteLater(); // a button inside may be running the change that got here
    for (PAOverlaySection* s : sections_)
        s->hide();
    // These lists point into the sections just scheduled for deletion; refresh() walks them, so
    // none may keep an old pointer.
    sections_.clear();
    strips_.clear();
    sliders_.clear();
    toggles_.clear();
    nameTag_ = nullptr;
    const auto order = settings_.overlayLayerOrder.get();
    const auto& items = settings_.customImageOverlays.get();
    const int count = int(order.size());
    for (int n = 0; n < count; ++n) {
        // With three layers, n = 0 takes index 2, the last and topmost entry, and n = 2 takes
        // index 0.
        const int i = count - 1 - n; // the list shows the top layer first
        const OverlayLayer& layer = order[std::size_t(i)];
        const QString key = layer.id();
        PAOverlaySectionSpec spec;
        spec.isExpanded = [this, key] { return expansion_.get(key); };
        spec.setExpanded = [this, key](bool on) {
            expansion_.set(key, on);
            // Queued so that PAOverlaySection::toggle() can finish its own refresh first; the
            // changed expansion alters the key, and the page then replaces that very section.
            QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
        };
        // Up means a higher index, so the topmost layer gets no callback. The captured index stays
        // right because any change of order changes the key and brings a rebuild.
        if (i < count - 1)
            spec.moveUp = [this, i] { swapLayers(i, i + 1); };
        if (i >= 1)
            spec.moveDown = [this, i] { swapLayers(i, i - 1); };
        QWidget* content = nullptr;
        if (layer.isNameTag()) {
            spec.title = QStringLiteral("Name tag");
            nameTag_ = new PANameTagSection(settings_);
            content = nameTag_;
            // strips_ takes one entry for each section, null here, so that missingStrip() can use
            // the section's row number.
            strips_.push_back(nullptr);
        } else {
            const auto it = std::find_if(items.begin(), items.end(), [&](const auto& x) { return layer.isCustomImage(x.id); });
            // Happens between the two assignments in performOverlayRemoval(), when the image is
            // gone but its layer is not. Skipping before anything is pushed keeps strips_ and
            // sections_ aligned.
            if (it == items.end())
                continue;
            const int index = int(it - items.begin());
            spec.title = it->filename;
            spec.fileMissing = fileMissing(*it);
            spec.fileMissingPath = it->url.toLocalFile();
            // The callback keeps the id, not the position, so it still finds the right image after
            // others have been added or removed.
            const QUuid id = it->id;
            spec.removeImageOverlay = [this, id] {
                if (warnOnDeletion())
                    presentOverlayDeletionAlert(id);
                else
                    performOverlayRemoval(id);
            };
            content = imageContent(index);
        }
        auto* section = new PAOverlaySection(std::move(spec), content, listHost_);
        list_->addWidget(section);
        sections_.push_back(section);
    }
}

// Builds the rows of one image and registers its controls in toggles_ and sliders_ for refresh().
// The widget has no parent until the section takes it over. The index must be valid, since it is
// not checked.
QWidget* PAOverlaysPage::imageContent(int index)
{
    const CustomImageOverlayItem item = settings_.customImageOverlays.get()[std::size_t(index)];
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(14);
    QWidget* strip = nullptr;
    if (fileMissing(item)) {
        strip = new QWidget(content);
        strip->setObjectName(QStringLiteral("paMissingFileStrip"));
        strip->setAttribute(Qt::WA_StyledBackground);
        strip->setStyleSheet(QStringLiteral("#paMissingFileStrip { background: rgba(255,255,0,15);"
                                            " border: 1px solid rgba(255,255,0,38); border-radius: 6px; }"));
        auto* h = new QHBoxLayout(strip);
        h->setContentsMargins(8, 6, 8, 6);
        auto* icon = new QLabel(strip);
        icon->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 11, QColor(Qt::yellow)));
        h->addWidget(icon);
        h->addWidget(new QLabel(QStringLiteral("Image file not found"), strip));
        h->addStretch(1);
        auto* locate = new QPushButton(QStringLiteral("Locate\u2026"), strip);
        locate->setToolTip(QStringLiteral("Browse for the replacement image"));
        connect(locate, &QPushButton::clicked, this, [this, index] { relocateImageOverlay(index); });
        h->addWidget(locate);
        v->addWidget(strip);
    }
    // Pushed even when null, to keep one entry for each section.
    strips_.push_back(strip);
    ProcAmpSettings& s = settings_;
    const QUuid id = item.id;
    // Fields of the item with this id, wherever it stands in the list now.
    auto field = [&s, id](double CustomImageOverlayItem::*member) -> PADoubleBinding {
        return {[&s, id, member] {
                    for (const auto& it : s.customImageOverlays.get())
                        if (it.id == id)
                            return it.*member;
                    // Returned when the image has been removed but its row still exists, as
                    // between a removal and the next rebuild.
                    return 0.0;
                },
                [&s, id, member](double value) {
                    // Copies the list, changes the matching item and assigns the whole list back.
                    // If the id is gone, the list goes back with its items unchanged.
                    auto items = s.customImageOverlays.get();
                    for (auto& it : items)
                        if (it.id == id)
                            it.*member = value;
                    s.customImageOverlays = std::move(items);
                }};
    };
    auto* show = new PAControlToggle(
        QStringLiteral("Show"),
        [&s, id] {
            for (const auto& it : s.customImageOverlays.get())
                if (it.id == id)
                    return it.isVisible;
            return false;
        },
        [&s, id](bool on) {
            auto items = s.customImageOverlays.get();
            for (auto& it : items)
                if (it.id == id)
                    it.isVisible = on;
            s.customImageOverlays = std::move(items);
        },
        {}, content);
    toggles_.push_back(show);
    v->addWidget(show);
    // A hidden image shows only its toggle. Switching it flips the visibility letter in
    // shapeKey(), so the next refresh rebuilds the section with or without the sliders.
    if (item.isVisible) {
        auto* divider = new QFrame(content);
        divider->setFrameShape(QFrame::HLine);
        divider->setStyleSheet(QStringLiteral("color: rgba(255,255,255,30);"));
        v->addWidget(divider);
        auto editing = [&s, id](bool begins) {
            // Only the press records which overlay is being edited; the release leaves the
            // recorded id in place.
            if (begins)
                s.editingOverlayID = id;
        };
        struct Row {
            const char* label;
            double CustomImageOverlayItem::*member;
            double lower, upper, def, multiplier;
            const char* suffix;
        };
        // The multiplier affects the display only: a stored position of 0.5 reads "50%" and a
        // rotation of 90 reads "90°". Scale starts at 0.01, so its slider ends at "1%" and cannot
        // shrink an image to nothing.
        static const Row rows[] = {{"Position X", &CustomImageOverlayItem::positionX, 0, 1, 0.5, 100, "%"},
                                   {"Position Y", &CustomImageOverlayItem::positionY, 0, 1, 0.5, 100, "%"},
                                   {"Scale", &CustomImageOverlayItem::scale, 0.01, 2, 1, 100, "%"},
                                   {"Rotation", &CustomImageOverlayItem::rotation, -180, 180, 0, 1, "\u00b0"},
                                   {"Opacity", &CustomImageOverlayItem::opacity, 0, 1, 1, 100, "%"}};
        for (const Row& r : rows) {
            auto* row = new PAOverlaySliderRow(QString::fromUtf8(r.label), field(r.member), r.lower, r.upper, r.def,
                                               r.multiplier, QString::fromUtf8(r.suffix), editing, content);
            sliders_.push_back(row);
            v->addWidget(row);
        }
    }
    return content;
}

// Rows count from the top of the displayed list. The result is null for the name tag, for an image
// whose file exists and for a row outside the list.
QWidget* PAOverlaysPage::missingStrip(int row) const
{
    return row >= 0 && std::size_t(row) < strips_.size() ? strips_[std::size_t(row)] : nullptr;
}

void PAOverlaysPage::addImageOverlay()
{
    const auto urls = overlayDialogs().openImages(this);
    if (!urls || urls->isEmpty())
        return;
    QStringList refused;
    // Computed once and counted down for each image added. With room for two and three usable
    // files, the third is refused.
    int room = int(kMISOLibMaxImageOverlays) - int(settings_.customImageOverlays.get().size());
    for (const QUrl& url : *urls) {
        if (!acceptsImageURL(url))
            continue; // silently, as the dialog's filter would have
        // Measures the whole URL text, scheme included, since that is what gets compared with the
        // archive's limit. Such a file does not use up room.
        if (url.toString().size() > kMISOLibMaxArchivedText) {
            // Passing both arguments in one call fills the markers in a single pass, so a "%2"
            // within a file name is not mistaken for a marker.
            refused << QStringLiteral("%1: its path is longer than %2 characters").arg(url.fileName(), QString::number(kMISOLibMaxArchivedText));
            continue;
        }
        if (room <= 0) {
            refused << QStringLiteral("%1: an output holds at most %2 image overlays").arg(url.fileName(), QString::number(kMISOLibMaxImageOverlays));
            continue;
        }
        addValidatedImageURL(url);
        --room;
    }
    // One message lists the refused files together, after the accepted ones have been added.
    if (!refused.isEmpty())
        overlayDialogs().alert(this, QStringLiteral("Some images were not added:\n") + refused.join(QLatin1Char('\n')));
}

// Expects a URL that has already passed the type, length and count checks, as it makes none
// itself.
void PAOverlaysPage::addValidatedImageURL(const QUrl& url)
{
    const CustomImageOverlayItem item = CustomImageOverlayItem::make(url);
    auto items = settings_.customImageOverlays.get();
    items.push_back(item);
    // The image is stored before its layer, so the order never names an image that is not there
    // yet.
    settings_.customImageOverlays = std::move(items);
    auto order = settings_.overlayLayerOrder.get();
    // The end of the order is the top of the stack, so a new image appears first in the list.
    order.push_back(OverlayLayer::customImage(item.id));
    settings_.overlayLayerOrder = std::move(order);
}

void PAOverlaysPage::relocateImageOverlay(int index)
{
    const auto& items = settings_.customImageOverlays.get();
    if (index < 0 || std::size_t(index) >= items.size())
        return;
    // The text is complete before the dialog opens, because items refers into the model and the
    // list may change while the dialog runs.
    const QString message = QStringLiteral("Select a replacement image for \"%1\"").arg(items[std::size_t(index)].filename);
    const auto url = overlayDialogs().openImage(this, message);
    // Both a cancelled dialog and an unsupported file end here without a message.
    if (!url || !acceptsImageURL(*url))
        return;
    if (url->toString().size() > kMISOLibMaxArchivedText) {
        overlayDialogs().alert(this, QStringLiteral("%1 was not used: its path is longer than %2 characters")
                                         .arg(url->fileName(), QString::number(kMISOLibMaxArchivedText)));
        return;
    }
    const QUrl chosen = *url;
    // Queued because the change removes the missing-file strip, and with it the button whose click
    // is still being handled. The call is dropped if the page is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, index, chosen] {
            auto list = settings_.customImageOverlays.get();
            if (index < 0 || std::size_t(index) >= list.size())
                return; // the overlay went while the dialog was open
            // Only the file's data is replaced. The id stays, so the layer order still matches,
            // and position, scale, rotation and opacity are kept.
            auto& it = list[std::size_t(index)];
            it.url = chosen;
            it.filename = chosen.fileName();
            it.imageAspectRatio = CustomImageOverlayItem::loadAspectRatio(chosen);
            settings_.customImageOverlays = std::move(list);
        },
        Qt::QueuedConnection);
}

void PAOverlaysPage::presentOverlayDeletionAlert(const QUuid& id)
{
    // Used when no image has this id any more.
    QString informative = QStringLiteral("this overlay");
    for (const auto& it : settings_.customImageOverlays.get())
        if (it.id == id) {
            informative = it.filename;
            break;
        }
    const auto answer = overlayDialogs().confirm(this, QStringLiteral("Are you sure you want to delete this overlay image?"),
                                                 informative, QStringLiteral("Delete"));
    // Cancelling also discards the check box, so the warning can only be switched off together
    // with a confirmed deletion.
    if (!answer.confirmed)
        return;
    const bool stop = answer.dontShowAgain;
    QMetaObject::invokeMethod(
        this,
        [this, id, stop] {
            performOverlayRemoval(id);
            if (stop)
                stopWarning();
        },
        Qt::QueuedConnection);
}

// Removes the image and then its layer, each by assigning a changed copy. An id that is in neither
// list removes nothing.
void PAOverlaysPage::performOverlayRemoval(const QUuid& id)
{
    auto items = settings_.customImageOverlays.get();
    std::erase_if(items, [&](const auto& it) { return it.id == id; });
    settings_.customImageOverlays = std::move(items);
    auto order = settings_.overlayLayerOrder.get();
    std::erase(order, OverlayLayer::customImage(id));
    settings_.overlayLayerOrder = std::move(order);
}

// A count of 1 gives "1 image will be removed."; 0 and 3 give "0 images" and "3 images".
QString PAOverlaysPage::deleteAllText(std::size_t count)
{
    return QStringLiteral("%1 image%2 will be removed.").arg(QString::number(count),
                                                             count == 1 ? QString() : QStringLiteral("s"));
}

// Asks first unless the warning has been switched off; that setting is shared with the deletion of
// a single image.
void PAOverlaysPage::deleteAllImages()
{
    if (warnOnDeletion())
        presentDeleteAllOverlaysAlert();
    else
        settings_.removeAllImageOverlays();
}

void PAOverlaysPage::presentDeleteAllOverlaysAlert()
{
    const auto answer = overlayDialogs().confirm(this, QStringLiteral("Are you sure you want to delete all overlay images?"),
                                                 deleteAllText(settings_.customImageOverlays.get().size()),
                                                 QStringLiteral("Delete All"));
    if (!answer.confirmed)
        return;
    const bool stop = answer.dontShowAgain;
    // Runs once the click handler and the dialog have returned. The warning is switched off only
    // after the removal.
    QMetaObject::invokeMethod(
        this,
        [this, stop] {
            settings_.removeAllImageOverlays();
            if (stop)
                stopWarning();
        },
        Qt::QueuedConnection);
}

} // namespace mivo::ui
