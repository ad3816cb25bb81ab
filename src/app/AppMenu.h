#pragma once
// The application menu: log window, about, clear, export and import of the
// settings document.

class QMenu;
class QMenuBar;
class QWidget;

namespace mivo {

// Builds the menu bar of the control window.
QMenuBar* buildMainMenu(QWidget* window);

// Shows the product name in place of the module word in every title of
// `menu`, its submenus and their own titles.
void updateMenuTitlesForMenu(QMenu* menu);
void updateMenuTitlesForMenuBar(QMenuBar* bar);

// The menu actions.
void openLoggingWindow();
void showAboutPanel(QWidget* parent);
void clearSettings(QWidget* parent);
void showSaveDialog(QWidget* parent);
void showLoadDialog(QWidget* parent);

} // namespace mivo
