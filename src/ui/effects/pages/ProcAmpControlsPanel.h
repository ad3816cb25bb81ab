#pragma once
// The control column of the "Output Effects" window, 300 points wide: a
// tab strip (Color, Cropping, Overlays; the choice remembered under
// "output-effects-selected-tab", an unknown value shows Color), the chosen
// page in a scroll area, and a footer with "Reset All", Apply and the Auto
// Apply mode. The footer works only while the library renders with Metal.
//
// `performApply` commits the window's edits: the model writes every picture
// value to the output (the crop only while auto-crop is off), then the
// name-tag source, text and visibility go to the stream, whose setters pass
// them on to the output. Each time the panel comes on screen it seeds the
// model's name-tag state from the stream and installs the auto-apply
// handler, which holds the stream weakly.
//
// A click anywhere in the panel ends image-overlay editing and still
// reaches the control under it. Main thread.

#include "ui/effects/pages/PAVocabulary.h"

#include "ui/shell/ClockAnimation.h"

#include "streams/MISOStream.h"
#include "video/procamp/ProcAmpSettings.h"

#include <QAbstractButton>
#include <QWidget>

#include <map>
#include <vector>

class QScrollArea;
class QPushButton;
class QToolButton;
class QMenu;
class QAction;

namespace mivo::ui {

class PAColorPage;
class PACroppingPage;
class PAOverlaysPage;

enum class PAControlsTab { color, cropping, overlays };
inline constexpr std::array<PAControlsTab, 3> kAllControlsTabs = {PAControlsTab::color, PAControlsTab::cropping,
                                                                  PAControlsTab::overlays};
QString rawValue(PAControlsTab tab);
std::optional<PAControlsTab> controlsTabFromRawValue(const QString& text);
QString controlsTabTitle(PAControlsTab tab);
QString controlsTabSymbol(PAControlsTab tab);

namespace keys {
inline constexpr const char* outputEffectsSelectedTab = "output-effects-selected-tab";
inline constexpr const char* outputEffectsBasicExpanded = "output-effects-basic-expanded";
inline constexpr const char* outputEffectsAdvancedExpanded = "output-effects-advanced-expanded";
inline constexpr const char* warnOnOverlayImageDeletion = "warnOnOverlayImageDeletion";
inline constexpr const char* outputEffectsAutoApply = "output-effects-auto-apply";
} // namespace keys

// One cell of the tab strip: icon above title, the whole cell clickable.
// A change of selection shows at once in `isSelected`; with `animated` the
// selected look (background and text colour) crosses over in 0.15 s, ease-in-out.
class ProcAmpControlsPanelTabs : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr double kSelectionSeconds = 0.15;

    ProcAmpControlsPanelTabs(PAControlsTab tab, QWidget* parent = nullptr);
    PAControlsTab tab() const { return tab_; }
    void setSelectedTab(PAControlsTab selected, bool animated = false);
    bool isSelected() const { return selected_; }
    // How much of the selected look shows: 0 none, 1 all.
    double selectedLook() const { return look_; }
    const ClockAnimation& selectionAnimation() const { return crossover_; }
    QSize sizeHint() const override { return {80, 44}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PAControlsTab tab_;
    bool selected_ = false;
    double look_ = 0;
    ClockAnimation crossover_;
};

class ProcAmpControlsPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;

    ProcAmpControlsPanel(MISOStreamPtr stream, ProcAmpSettings& settings, QWidget* parent = nullptr);
    ~ProcAmpControlsPanel() override;

    void performApply();
    // Read and write the remembered settings (written at once).
    PAControlsTab selectedTab() const { return selectedTab_; }
    void setSelectedTab(PAControlsTab tab);
    bool autoApplyEnabled() const { return autoApplyEnabled_; }
    void setAutoApplyEnabled(bool on);
    bool basicExpanded() const;
    bool advancedExpanded() const;
    // An overlay layer's section is open unless closed while the panel is shown.
    bool isOverlayExpanded(const QString& key) const;
    void setOverlayExpanded(const QString& key, bool expanded);
    // Whether "Reset All" has something to reset.
    bool canResetAll() const;
    void resetAll();

    // ---- parts (tests) ----
    ProcAmpControlsPanelTabs* tabCell(PAControlsTab tab) const;
    PAColorPage* colorPage() const { return colorPage_; }
    PACroppingPage* croppingPage() const { return croppingPage_; }
    PAOverlaysPage* overlaysPage() const { return overlaysPage_; }
    QWidget* page() const { return page_; }
    QPushButton* resetAllButton() const { return resetAll_; }
    QPushButton* applyButton() const { return apply_; }
    QWidget* applyGroup() const { return applyGroup_; }
    QToolButton* modeMenuButton() const { return modeButton_; }
    QAction* applyModeAction() const { return applyMode_; }
    QAction* autoApplyModeAction() const { return autoApplyMode_; }
    QWidget* footer() const { return footer_; }
    int commitsFromPanel() const { return applies_; }

protected:
    void showEvent(QShowEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void seedFromStream();
    void showPage();
    void refresh();
    void scheduleRefresh();
    void refreshFooter();
    void overlaysChanged(const std::vector<CustomImageOverlayItem>& now);
    void fallbackNameChanged();

    MISOStreamPtr stream_;
    ProcAmpSettings& settings_;
    PAControlsTab selectedTab_ = PAControlsTab::color;
    bool autoApplyEnabled_ = false;
    std::map<QString, bool> overlayExpandedState_;
    std::vector<CustomImageOverlayItem> lastOverlays_;
    std::vector<Subscription> subs_;
    bool refreshQueued_ = false;
    int applies_ = 0;

    std::vector<ProcAmpControlsPanelTabs*> tabs_;
    QScrollArea* scroll_ = nullptr;
    QWidget* page_ = nullptr;
    PAColorPage* colorPage_ = nullptr;
    PACroppingPage* croppingPage_ = nullptr;
    PAOverlaysPage* overlaysPage_ = nullptr;
    QWidget* footer_ = nullptr;
    QPushButton* resetAll_ = nullptr;
    QWidget* applyGroup_ = nullptr;
    QPushButton* apply_ = nullptr;
    QToolButton* modeButton_ = nullptr;
    QMenu* modeMenu_ = nullptr;
    QAction* applyMode_ = nullptr;
    QAction* autoApplyMode_ = nullptr;
};

} // namespace mivo::ui
