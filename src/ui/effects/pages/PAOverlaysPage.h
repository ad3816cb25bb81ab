#pragma once
// The Overlays page of the effects panel: the overlay layers, top layer
// first (the name tag and each image overlay, each a collapsible section
// with move up and down), then "Add Image" and, while there are images,
// "Delete All Images".
//
// Adding takes several files at once; only local files without ".." whose
// lower-cased extension is png, jpg, jpeg, tiff, tif or gif are taken (the
// others are skipped silently), each new image on top, the last chosen
// topmost. The output's archive keeps at most `kMISOLibMaxImageOverlays`
// images and `kMISOLibMaxArchivedText` characters of a file URL: files
// beyond those are refused with a message, never dropped unsaid.
//
// Deletions ask first unless the operator ticked "Don't show again" in a
// confirmed deletion ("warnOnOverlayImageDeletion"); the removal runs on
// the next turn, after the alert has closed. The dialogs are a seam that
// tests answer. The page edits only the model; it never talks to the output.

#include "ui/effects/pages/PAOverlayRows.h"

#include "video/procamp/ProcAmpSettings.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>

class QPushButton;
class QVBoxLayout;

namespace mivo::ui {

class PANameTagSection;

struct PAOverlayDialogs {
    // Files to add, none when cancelled.
    std::function<std::optional<QList<QUrl>>(QWidget* parent)> openImages;
    // One replacement file, with the panel's message; none when cancelled.
    std::function<std::optional<QUrl>(QWidget* parent, const QString& message)> openImage;
    struct Answer {
        bool confirmed = false;
        bool dontShowAgain = false;
    };
    // A warning alert with "Don't show again", the destructive button first, then "Cancel".
    std::function<Answer(QWidget* parent, const QString& message, const QString& informative, const QString& destructive)>
        confirm;
    std::function<void(QWidget* parent, const QString& text)> alert;

    static PAOverlayDialogs standard();
};
PAOverlayDialogs& overlayDialogs();

class PAOverlaysPage : public QWidget {
    Q_OBJECT
public:
    static const std::set<QString>& supportedImageExtensions();
    // A file URL the page takes: local, no "..", a supported extension in any case.
    static bool acceptsImageURL(const QUrl& url);

    struct Expansion {
        std::function<bool(const QString& key)> get;
        std::function<void(const QString& key, bool)> set;
    };
    PAOverlaysPage(ProcAmpSettings& settings, Expansion expansion, QWidget* parent = nullptr);
    // Rebuilds the list when its shape changed, else reads the values again.
    void refresh();

    void addImageOverlay();
    void addValidatedImageURL(const QUrl& url);
    void relocateImageOverlay(int index);
    void presentOverlayDeletionAlert(const QUuid& id);
    void performOverlayRemoval(const QUuid& id);
    void presentDeleteAllOverlaysAlert();
    void deleteAllImages();

    // ---- parts (tests) ----
    // The sections in list order (top layer first).
    const std::vector<PAOverlaySection*>& sections() const { return sections_; }
    PANameTagSection* nameTagSection() const { return nameTag_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* deleteAllButton() const { return deleteAll_; }
    QWidget* missingStrip(int row) const;

private:
    QString shapeKey() const;
    void rebuild();
    QWidget* imageContent(int index);
    void swapLayers(int i, int j);
    static QString deleteAllText(std::size_t count);

    ProcAmpSettings& settings_;
    Expansion expansion_;
    QVBoxLayout* list_ = nullptr;
    QWidget* listHost_ = nullptr;
    std::vector<PAOverlaySection*> sections_;
    std::vector<QWidget*> strips_;
    std::vector<PAOverlaySliderRow*> sliders_;
    std::vector<PAControlToggle*> toggles_;
    PANameTagSection* nameTag_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* deleteAll_ = nullptr;
    QString shape_;
};

} // namespace mivo::ui
