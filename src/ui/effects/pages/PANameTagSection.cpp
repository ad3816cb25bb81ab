/*
 * Builds the name tag's controls once and ties each to a field of the shared settings object.
 * Control changes go straight into the settings through small callbacks; nothing here updates the
 * widgets in return until refresh() is called, which reads the settings and sets values, reset
 * marks and visibility. Programmatic updates use calls that do not trigger the user-action
 * signals, so the two directions do not feed each other. The settings object must outlive the
 * section, since the callbacks hold references to it.
 */
#include "ui/effects/pages/PANameTagSection.h"

#include "streams/MISOStream.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace mivo::ui {

namespace {

// The order is a contract: the clicked index selects from kAllNameTagPlacements and
// kAllNameTagTextAlignments, so both must run left, center, right.
const QStringList kSides = {QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")};

// Pairs a getter and a setter over one field. The member pointer is copied into both callbacks
// while the settings are held by reference, so a binding must not outlive them.
PADoubleBinding bind(ProcAmpSettings& s, Published<double> ProcAmpSettings::*field)
{
    return {[&s, field] { return (s.*field).get(); }, [&s, field](double v) { (s.*field) = v; }};
}

PAColorBinding bindColor(ProcAmpSettings& s, Published<QColor> ProcAmpSettings::*field)
{
    return {[&s, field] { return (s.*field).get(); }, [&s, field](const QColor& c) { (s.*field) = c; }};
}

// Selects a segment from code. setChecked() does not emit idClicked, so the picker's callback does
// not run and the model is not written again. The group is exclusive, so the previous segment is
// released; an id without a button changes nothing.
void check(QButtonGroup* group, int id)
{
    if (auto* b = group->button(id); b && !b->isChecked())
        b->setChecked(true);
}

QHBoxLayout* labelLine(const QString& text, PAResetButton* reset, QWidget* parent)
{
    auto* h = new QHBoxLayout;
    h->setSpacing(4);
    h->addWidget(paControlLabel(text, parent));
    h->addWidget(reset);
    h->addStretch(1);
    return h;
}

} // namespace

QWidget* paSegmentedPicker(const QStringList& titles, QButtonGroup*& group, std::function<void(int)> chosen,
                           QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    // Handed back through the reference parameter and owned by the row, so the caller's pointer is
    // valid only as long as the row lives.
    group = new QButtonGroup(row);
    group->setExclusive(true);
    for (int i = 0; i < titles.size(); ++i) {
        auto* b = new QPushButton(titles[i], row);
        b->setCheckable(true);
        b->setFont(paLabelFont(11));
        b->setStyleSheet(QStringLiteral("QPushButton { padding: 3px 8px; border: 1px solid rgba(255,255,255,40);"
                                        " background: transparent; color: white; }"
                                        "QPushButton:checked { background: rgba(255,255,255,50); }"));
        // The id is the position in titles; both the callback and check() rely on that.
        group->addButton(b, i);
        h->addWidget(b);
    }
    // Reports user clicks only. Clicking the segment that is already checked reports its index
    // again, so the callback must accept repeats.
    QObject::connect(group, &QButtonGroup::idClicked, row, std::move(chosen));
    return row;
}

PANameTagSection::PANameTagSection(ProcAmpSettings& settings, QWidget* parent) : QWidget(parent), settings_(settings)
{
    setObjectName(QStringLiteral("paNameTagSection"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(14);
    // Capturing this reference by reference binds the callbacks to the settings object itself, not
    // to a local, so they stay valid after the constructor returns.
    ProcAmpSettings& s = settings_;
    show_ = new PAControlToggle(QStringLiteral("Show name tag"), [&s] { return s.showNameTag.get(); },
                                [&s](bool on) { s.showNameTag = on; }, {}, this);
    v->addWidget(show_);

    // Everything below the toggle goes into this one container, so a single setVisible() in
    // refresh() hides or shows it all.
    rows_ = new QWidget(this);
    auto* r = new QVBoxLayout(rows_);
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(14);
    auto* divider = new QFrame(rows_);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(255,255,255,30);"));
    r->addWidget(divider);

    auto* modeRow = new QHBoxLayout;
    auto* modeLabel = paControlLabel(QStringLiteral("Name tag mode"), rows_);
    modeRow->addWidget(modeLabel);
    modeRow->addStretch(1);
    modeRow->addWidget(paSegmentedPicker({QStringLiteral("Auto"), QStringLiteral("Manual")}, mode_,
                                         [&s](int i) {
                                             s.overlayNameMode = i == 1 ? PANameTagNameMode::manual
                                                                        : PANameTagNameMode::automatic;
                                             s.objectWillChange.send(); // the preview takes the name again
                                         },
                                         rows_));
    r->addLayout(modeRow);

    manual_ = new QWidget(rows_);
    auto* m = new QVBoxLayout(manual_);
    m->setContentsMargins(16, 0, 0, 0);
    m->setSpacing(4);
    // Adds a caption and a bound field to the manual box. The outer lambda is used only during
    // construction, but the field's callbacks live on, so they copy the member pointer f.
    auto field = [&](const QString& label, const QString& placeholder, Published<QString> ProcAmpSettings::*f) {
        m->addWidget(paControlLabel(label, manual_));
        auto* e = new PAStableTextField(placeholder, [&s, f] { return (s.*f).get(); },
                                        [&s, f](const QString& t) { (s.*f) = t; }, {}, manual_);
        e->setFixedHeight(22);
        // The field stops accepting characters at exactly the limit, which is why the notice in
        // refresh() tests for reaching it, not for exceeding it.
        e->setMaxLength(int(kMISOLibMaxArchivedText));
        m->addWidget(e);
        return e;
    };
    name_ = field(QStringLiteral("Name"), QStringLiteral("Enter Name"), &ProcAmpSettings::overlayName);
    subtitle_ = field(QStringLiteral("Subtitle"), QStringLiteral("Enter subtitle"), &ProcAmpSettings::overlaySubtitle);
    lengthNotice_ = new QLabel(QStringLiteral("A name or subtitle holds at most %1 characters.").arg(kMISOLibMaxArchivedText),
                               manual_);
    lengthNotice_->setWordWrap(true);
    lengthNotice_->setStyleSheet(QStringLiteral("color: #e0b000;"));
    m->addWidget(lengthNotice_);
    r->addWidget(manual_);

    auto* fontRow = new QHBoxLayout;
    fontRow->setSpacing(4);
    fontRow->addWidget(paControlLabel(QStringLiteral("Name tag font"), rows_));
    // Writes the default into the model only; the mark on the button and the combo box follow at
    // the next refresh().
    fontReset_ = new PAResetButton([&s] { s.nameTagFont = PANameTagFont::tahoma; }, rows_);
    fontReset_->setToolTip(QStringLiteral("Reset Name Tag Font"));
    fontRow->addWidget(fontReset_);
    fontRow->addStretch(1);
    font_ = new QComboBox(rows_);
    // Items are added in the order of kAllNameTagFonts, so an item's index is also its index in
    // that list.
    for (PANameTagFont f : kAllNameTagFonts)
        font_->addItem(rawValue(f));
    // activated comes from a user's choice, not from setCurrentIndex(), so refresh() can move the
    // selection without writing the font.
    connect(font_, &QComboBox::activated, this, [&s](int i) { s.nameTagFont = kAllNameTagFonts[std::size_t(i)]; });
    fontRow->addWidget(font_);
    r->addLayout(fontRow);

    // The multiplier is 1 and there is no suffix, so the row shows the stored number rounded: a
    // size of 36 reads "36".
    auto addSlider = [&](const QString& label, Published<double> ProcAmpSettings::*f, double lo, double hi, double def) {
        auto* row = new PAOverlaySliderRow(label, bind(s, f), lo, hi, def, 1, {}, {}, rows_);
        sliders_.push_back(row);
        r->addWidget(row);
    };
    addSlider(QStringLiteral("Name tag size"), &ProcAmpSettings::nameTagSize, 8, 72, 36);
    addSlider(QStringLiteral("Name tag position"), &ProcAmpSettings::nameTagPosition, 0, 60, 10);

    placementReset_ = new PAResetButton([&s] { s.nameTagPlacement = PANameTagPlacement::center; }, rows_);
    placementReset_->setToolTip(QStringLiteral("Reset Name Tag Placement"));
    r->addLayout(labelLine(QStringLiteral("Name tag placement"), placementReset_, rows_));
    r->addWidget(paSegmentedPicker(kSides, placement_,
                                   [&s](int i) { s.nameTagPlacement = kAllNameTagPlacements[std::size_t(i)]; }, rows_));
    alignmentReset_ = new PAResetButton([&s] { s.nameTagTextAlignment = PANameTagTextAlignment::center; }, rows_);
    alignmentReset_->setToolTip(QStringLiteral("Reset Text Alignment"));
    r->addLayout(labelLine(QStringLiteral("Text alignment"), alignmentReset_, rows_));
    r->addWidget(paSegmentedPicker(
        kSides, alignment_, [&s](int i) { s.nameTagTextAlignment = kAllNameTagTextAlignments[std::size_t(i)]; }, rows_));

    colors_.push_back(new PAOverlayColorRow(QStringLiteral("Name text color"),
                                            bindColor(s, &ProcAmpSettings::nameTextColor), QColor(Qt::white), rows_));
    // The default is black at 70% opacity, so resetting restores the opacity as well as the
    // colour.
    colors_.push_back(new PAOverlayColorRow(QStringLiteral("Name tag background color"),
                                            bindColor(s, &ProcAmpSettings::nameTagBgColor),
                                            QColor::fromRgbF(0, 0, 0, 0.7f), rows_));
    for (auto* c : colors_)
        r->addWidget(c);
    addSlider(QStringLiteral("Corner radius"), &ProcAmpSettings::nameTagCornerRadius, 0, 30, 8);
    v->addWidget(rows_);
    // Must come last: it dereferences the controls created above, and it sets the first selection
    // and visibility.
    refresh();
}

void PANameTagSection::refresh()
{
    const ProcAmpSettings& s = settings_;
    show_->refresh();
    rows_->setVisible(s.showNameTag.get());
    const bool manual = s.overlayNameMode.get() == PANameTagNameMode::manual;
    check(mode_, manual ? 1 : 0);
    manual_->setVisible(manual);
    name_->refresh();
    subtitle_->refresh();
    // Measured on the fields, so it has to follow their refresh() calls above; otherwise it would
    // judge the previous text.
    lengthNotice_->setVisible(name_->text().size() >= kMISOLibMaxArchivedText ||
                              subtitle_->text().size() >= kMISOLibMaxArchivedText);
    // Uses the enum's number as the item index, so the enumerators must be numbered from 0 in the
    // order of kAllNameTagFonts. Placement and alignment below depend on the same match with their
    // segments.
    font_->setCurrentIndex(int(s.nameTagFont.get()));
    fontReset_->setModified(s.nameTagFont.get() != PANameTagFont::tahoma);
    check(placement_, int(s.nameTagPlacement.get()));
    placementReset_->setModified(s.nameTagPlacement.get() != PANameTagPlacement::center);
    check(alignment_, int(s.nameTagTextAlignment.get()));
    alignmentReset_->setModified(s.nameTagTextAlignment.get() != PANameTagTextAlignment::center);
    for (auto* row : sliders_)
        row->refresh();
    for (auto* c : colors_)
        c->refresh();
}

} // namespace mivo::ui
