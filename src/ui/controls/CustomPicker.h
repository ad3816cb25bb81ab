#pragma once
// The program's popup picker: a native popup (QComboBox) that its owner
// fills with entries and a selected position whenever what it shows
// changes, and that reports the operator's choice. It is built for lists
// that change while the operator looks at them (participants joining,
// devices appearing):
//
// - While its menu is open, new entries are held back (the latest list and
//   position win) and applied on the event-loop turn after the menu closes,
//   unless an update after the close has rebuilt the menu already. An open
//   menu never changes under the pointer.
// - Each entry carries a stable key (the owner's value for it). A choice
//   reports the position and the key of the entry clicked, as the open menu
//   showed it; the owner acts on the key, so an entry inserted above the
//   clicked one while the menu was open does not redirect the choice, and a
//   key the owner no longer knows changes nothing.
// - Section headers are always disabled and drawn small, semibold and in
//   the secondary label colour; every other entry is enabled as given and
//   may carry a tooltip.
// - A selected position outside the list (-1 included) chooses no entry:
//   no entry of the menu is marked, and the closed popup shows the owner's
//   "unlisted" text (a choice in force that the list does not offer, as
//   `notFound` words it) or, without one, "—". It never shows an entry
//   that is not chosen, such as the first, as if it were.
//
// `fill` stretches the popup to the width offered; `compact` keeps its
// natural width. The control size sets the font. Main thread only.

#include <QComboBox>
#include <QStyleOptionComboBox>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace mivo::ui {

enum class CustomPickerFillType { fill = 0, compact = 1 };
enum class PickerControlSize { mini, small, regular, large };

struct CustomPickerItem {
    QString title;
    bool isEnabled = true;
    bool isSectionHeader = false;
    std::optional<QString> toolTip;
    // What the entry stands for, as its owner knows it.
    QVariant key;

    bool operator==(const CustomPickerItem&) const = default;
};

// Paints a combo box as it paints itself (`option` from its own
// initStyleOption), with its choice, or its placeholder in the secondary
// label colour when nothing is chosen, ending in "…" where it is wider than
// `room` rather than cut off mid-letter.
void paintComboBoxElided(QComboBox& box, QStyleOptionComboBox option, int room);

class CustomPicker : public QComboBox {
    Q_OBJECT
public:
    // Called with the position and key of the chosen entry.
    using ChoiceHandler = std::function<void(int index, const QVariant& key)>;

    explicit CustomPicker(CustomPickerFillType fill = CustomPickerFillType::fill,
                          PickerControlSize size = PickerControlSize::regular, QWidget* parent = nullptr);
    ~CustomPicker() override;

    void setChoiceHandler(ChoiceHandler handler) { choice_ = std::move(handler); }
    // What the closed popup shows while no entry is chosen and the owner names nothing.
    static constexpr const char* kNothingChosen = "—";
    // "<name> — not found": a choice in force (saved, or held by an output) that the list does not offer.
    static QString notFound(const QString& name);

    // The owner's latest entries and selected position.
    void setItems(std::vector<CustomPickerItem> items, int selectedIndex, const QString& unlisted = {});
    void setControlSize(PickerControlSize size);
    PickerControlSize controlSize() const { return size_; }
    CustomPickerFillType fillType() const { return fill_; }

    // The entries the menu holds now (the open menu's while it is open).
    const std::vector<CustomPickerItem>& shownItems() const { return shown_; }
    bool isMenuTracking() const { return tracking_; }
    bool hasPendingItems() const { return pendingItems_.has_value(); }
    // Menus built so far (tests).
    std::uint64_t menuBuilds() const { return builds_; }
    // The font size of a control size, in points.
    static double fontPointSize(PickerControlSize size);

    void showPopup() override;
    void hidePopup() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A choice too long for the picker ends in "…" instead of being cut
    // off mid-letter (the open list shows it whole).
    void paintEvent(QPaintEvent* event) override;

private:
    void applyMenu(const std::vector<CustomPickerItem>& items, int selectedIndex);
    void menuDidEndTracking();
    void applyPendingAfterClose();
    void chosen(int index);

    CustomPickerFillType fill_;
    PickerControlSize size_;
    ChoiceHandler choice_;
    std::vector<CustomPickerItem> shown_;
    bool tracking_ = false;
    std::optional<std::vector<CustomPickerItem>> pendingItems_;
    std::optional<int> pendingSelectedIndex_;
    QString unlisted_;
    std::uint64_t builds_ = 0;
    QWidget* watchedContainer_ = nullptr;
};

} // namespace mivo::ui
