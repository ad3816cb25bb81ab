#pragma once
// The one settings window: its controller (made once, kept for the life of
// the process, brought to the front on request), its root view with the page
// sidebar, and the header styles every settings page uses.

#include "SettingsModel.h"

#include "core/Observable.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace mivo::ui {

// Section header of a settings page: headline font, primary colour.
void settingHeaderStyle(QLabel* label);
// Sub-header: callout font, secondary colour.
void listSubHeaderStyling(QLabel* label);
// A grouped section of a settings page: its header, then an outlined box
// added to `column`, whose vertical layout takes the rows. Returns the box.
QWidget* addSettingsSection(QVBoxLayout* column, const QString& title, QWidget* parent);
// The same under a header of the page's own making.
QWidget* addSettingsSection(QVBoxLayout* column, QWidget* header, QWidget* parent);

// One sidebar entry: the page's icon and title; highlighted while selected.
class SettingsTabButton : public QAbstractButton {
    Q_OBJECT
public:
    SettingsTabButton(ApplicationSettingsTab mySetting, QWidget* parent = nullptr);
    ApplicationSettingsTab mySetting() const { return mySetting_; }
    bool isSelectedPage() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ApplicationSettingsTab mySetting_;
    Subscription selection_;
};

// The window's content: sidebar, divider and the selected page.
class ApplicationSettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSidebarWidth = 230;
    explicit ApplicationSettingsWindow(QWidget* parent = nullptr);
    QWidget* currentPage() const { return page_; }
    SettingsTabButton* buttonFor(ApplicationSettingsTab tab) const;
    // The window's width for a page `pageWidth` wide beside the sidebar.
    int widthAround(int pageWidth) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void showPage(ApplicationSettingsTab tab);

    QVBoxLayout* pageHost_ = nullptr;
    QWidget* divider_ = nullptr;
    QWidget* page_ = nullptr;
    std::vector<SettingsTabButton*> buttons_;
    Subscription selection_;
};

// The settings window itself. It opens as wide as its widest page needs,
// within the screen. Closing it (Escape too) hides it; it is never
// destroyed while the program runs (tests reset it).
class SettingsViewController : public QWidget {
    Q_OBJECT
public:
    // Shows the window, making it on first use, and switches to `page` when given.
    static void showSharedWindow(std::optional<ApplicationSettingsTab> page = std::nullopt);
    // The window, or null before the first showSharedWindow.
    static SettingsViewController* shared();
    static void resetShared();

    ApplicationSettingsWindow* content() const { return content_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    SettingsViewController();
    ApplicationSettingsWindow* content_ = nullptr;
    static QPointer<SettingsViewController>& slot();
};

} // namespace mivo::ui
