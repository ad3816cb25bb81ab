// The Video tab as a new operator first reads it: what the list's rows show
// is read whole, the widths the operator gives survive a restart, and the
// destination pickers say where SRT channels are made.

#include "OutputsViewsTestSupport.h"

#include "ui/outputs/OutputCard.h"
#include "ui/outputs/OutputDevicePicker.h"
#include "ui/outputs/ParticipantControls.h"
#include "ui/outputs/PickerSupport.h"
#include "ui/outputs/StreamStatus.h"
#include "ui/outputs/VideoOutputGrid.h"
#include "ui/outputs/VideoOutputTable.h"
#include "ui/shell/LayoutReview.h"
#include "ui/shell/Theme.h"

#include "core/UserDefaults.h"
#include "misolib/SRTOutput.h"
#include "participants/Participant.h"
#include "streams/OutputDeviceSelection.h"

#include "support/WidgetArtifacts.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>

using namespace mivo;
using namespace mivo::ui;

namespace {

class OutputsFirstLookTest : public test::OutputsViewFixture {};

// Every text a list row shows is painted whole: each picker's choice fits
// the edit field the style paints it in, and each status line fits its
// view (wrapped where the list is narrow), at the list's width in a
// 1350-point window and at full HD.
TEST_F(OutputsFirstLookTest, ListRowsShowEveryPickerChoiceAndStatusWhole)
{
    addOutputs(4);
    // The longest mode's name in the first row, the first mode's in the others.
    const QFontMetrics metrics(QApplication::font());
    const auto& modes = streamInputModePickerCases();
    const auto longest = *std::max_element(modes.begin(), modes.end(), [&](auto a, auto b) {
        return metrics.horizontalAdvance(streamInputModeLabel(a)) < metrics.horizontalAdvance(streamInputModeLabel(b));
    });
    stream(0)->mode.set(longest);
    UserDefaults::shared().remove(QStringLiteral("TableColumnWidths_VideoOutputTable"));
    OutputViews::install(std::make_shared<OutputCardViews>());
    for (const int width : {1350 - 40, 1920 - 40}) {
        VideoOutputTable table(*model);
        table.resize(width, 400);
        table.show();
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        int checked = 0;
        for (int row = 0; row < 4; ++row) {
            for (int column = 5; column <= 11; ++column) {
                QWidget* content = table.cellWidget(row, column);
                if (!content)
                    continue;
                QList<TablePicker*> pickers = content->findChildren<TablePicker*>();
                pickers << qobject_cast<TablePicker*>(content);
                for (TablePicker* picker : pickers) {
                    if (!picker)
                        continue;
                    QStyleOptionComboBox option;
                    option.initFrom(picker);
                    option.frame = true;
                    option.currentIcon = picker->itemIcon(picker->currentIndex());
                    option.iconSize = picker->iconSize();
                    QRect field = picker->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                                  QStyle::SC_ComboBoxEditField, picker);
                    if (!option.currentIcon.isNull())
                        field.setLeft(field.left() + option.iconSize.width() + 4);
                    const QString text = picker->currentIndex() < 0 ? picker->placeholderText() : picker->currentText();
                    // Measured as the painting elides it: by the glyphs' fractional
                    // advances, not the rounded sum, which can be a fraction short.
                    EXPECT_EQ(picker->fontMetrics().elidedText(text, Qt::ElideRight, field.width() - 2), text)
                        << "column " << column << " row " << row << " at " << width << ": " << text.toStdString();
                    // The picker's own measure: a cut choice carries itself in its tooltip.
                    EXPECT_TRUE(picker->toolTip().isEmpty())
                        << "column " << column << " row " << row << " at " << width << ": cut " << text.toStdString();
                    ++checked;
                }
                if (auto* status = qobject_cast<StreamStatusView*>(content)) {
                    // On one line, or wrapped onto a second where the list is narrow.
                    const bool oneLine = status->sizeHint().width() <= status->width();
                    EXPECT_TRUE(oneLine || status->height() >= status->heightForWidth(status->width()))
                        << "status row " << row << " at " << width << ": " << status->text().toStdString();
                    ++checked;
                }
            }
        }
        EXPECT_GE(checked, 4 * 4) << "mode, selection, format and status in every row";
        test::saveScreenshot(table, QStringLiteral("outputs-list-%1").arg(width));
    }
    OutputViews::install(nullptr);
}

// At the list's width in a 1350-point window every column shows, none
// behind a sideways scroll bar: the columns of names (the output's, the
// participant's, the destination's) give up room first, their pickers ending
// in "…" with the whole name in the tooltip, then the status lines wrap onto a
// second line; a prompt ("Select Participant") and every other choice stay
// whole. At full HD every name is whole too.
TEST_F(OutputsFirstLookTest, TheListShowsEveryColumnAtTheSmallestWindowCuttingOnlyNames)
{
    Theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    addOutputs(4);
    model->canCaptureProvider = [] { return true; };
    const char* guests[] = {"Avery Stone-Whitfield", "Bartholomew Okonkwo", "Chen Wei-Lin"};
    for (int i = 0; i < 3; ++i) {
        stream(i)->name = QStringLiteral("Stage Camera %1").arg(i + 1);
        auto p = MOSCParticipant::make(101 + i);
        p->userName = QString::fromLatin1(guests[i]);
        p->videoIsOn = true;
        stream(i)->isAutoAssign.set(true);
        stream(i)->participant = p;
    }
    UserDefaults::shared().remove(QStringLiteral("TableColumnWidths_VideoOutputTable"));
    OutputViews::install(std::make_shared<OutputCardViews>());
    for (const int width : {1350 - 24, 1920 - 24}) {
        SCOPED_TRACE(width);
        VideoOutputTable table(*model);
        table.resize(width, 400);
        table.show();
        advance(std::chrono::milliseconds(300)); // the status tick
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        EXPECT_FALSE(table.table()->horizontalScrollBar()->isVisible()) << "every column shows";
        const QStringList findings = reviewWindowLayout(&table, QRect(0, 0, 4000, 4000));
        EXPECT_TRUE(findings.isEmpty()) << findings.join(QLatin1Char('\n')).toStdString();
        auto* prompt = qobject_cast<TablePicker*>(table.cellWidget(3, 6));
        ASSERT_NE(prompt, nullptr);
        ASSERT_TRUE(prompt->showsPrompt());
        EXPECT_LE(prompt->widthToShowWhole(), prompt->width()) << "the prompt reads whole";
        if (width > 1800)
            for (int row = 0; row < 3; ++row)
                EXPECT_TRUE(table.cellWidget(row, 6)->toolTip().isEmpty()) << "row " << row << ": the name reads whole";
        test::saveScreenshot(table, QStringLiteral("outputs-list-names-%1").arg(width));
    }
    OutputViews::install(nullptr);
}

// A grid card's status line holds the widest receive line on one line
// beside the participant's four controls, in a 1350-point window (the grid
// is the window less its margins and scroll bar) and at full HD.
TEST_F(OutputsFirstLookTest, CardStatusHoldsTheWidestReceiveLineOnOneLine)
{
    addOutputs(4);
    OutputViews::install(std::make_shared<OutputCardViews>());
    for (const int width : {1350 - 24, 1920 - 24}) {
        SCOPED_TRACE(width);
        VideoOutputGrid grid(*model);
        grid.resize(width, 440);
        grid.show();
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        for (int i = 0; i < 4; ++i) {
            auto* card = qobject_cast<OutputCard*>(grid.card(stream(i)->id));
            ASSERT_NE(card, nullptr);
            StreamStatusView* status = card->controls()->status();
            QWidget* controls = card->controls()->participantControls();
            ASSERT_TRUE(controls->isVisible());
            const int room = controls->x() - status->x();
            const QString widest = QStringLiteral("1920 x 1080 - 59.9 fps in");
            const QSize line = streamStatusSizeHint(StreamState::receiving, widest, status->font());
            EXPECT_LE(line.width(), room) << "card " << i;
            EXPECT_EQ(streamStatusHeightForWidth(StreamState::receiving, widest, status->font(), room), line.height())
                << "card " << i << ": one line";
        }
        test::saveScreenshot(grid, QStringLiteral("outputs-grid-status-%1").arg(width));
    }
    OutputViews::install(nullptr);
}

// A column dragged wider comes back at that width after a restart, even
// when the list is first shown after its widths were restored (the Video
// tab opens after sign-in), and fitting the list to its window stores
// nothing of its own.
TEST_F(OutputsFirstLookTest, AColumnDraggedWiderComesBackAtItsWidthAfterARestart)
{
    addOutputs(2);
    UserDefaults::shared().remove(QStringLiteral("TableColumnWidths_VideoOutputTable"));
    const QString mode = videoOutputTableColumns()[5].identifier;
    int dragged = 0;
    {
        VideoOutputTable table(*model);
        table.resize(1310, 400);
        table.show();
        advance(std::chrono::milliseconds(500));
        QHeaderView* header = table.table()->horizontalHeader();
        dragged = header->sectionSize(5) + 150;
        header->resizeSection(5, dragged);
    }
    EXPECT_EQ(UserDefaults::shared().value(QStringLiteral("TableColumnWidths_VideoOutputTable")).toMap().value(mode).toInt(),
              dragged);
    VideoOutputTable again(*model);
    again.resize(1310, 400);
    advance(std::chrono::milliseconds(500)); // restored while hidden
    again.show();
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    EXPECT_EQ(again.table()->horizontalHeader()->sectionSize(5), dragged);
    // A wider window widens the columns to fill it, and stores none of that.
    again.resize(1880, 400);
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    EXPECT_GE(again.table()->horizontalHeader()->sectionSize(5), dragged);
    EXPECT_EQ(UserDefaults::shared().value(QStringLiteral("TableColumnWidths_VideoOutputTable")).toMap().value(mode).toInt(),
              dragged);
}

// Without SRT channels every destination picker ends with an entry that
// cannot be chosen and names the page where channels are made; the first
// channel takes its place.
TEST_F(OutputsFirstLookTest, DestinationPickersSayWhereSRTChannelsAreMade)
{
    addOutputs(1);
    OutputDevicePicker picker(stream(0), *model, false);
    auto last = [&] { return picker.picker()->entries().back(); };
    ASSERT_GE(picker.picker()->entries().size(), 2u);
    EXPECT_EQ(last().title, QString::fromUtf8(kNoSRTChannelsTitle));
    EXPECT_TRUE(last().title.contains(QStringLiteral("Settings > NDI and SRT")));
    EXPECT_FALSE(last().enabled);
    const auto before = stream(0)->outputStream();
    picker.picker()->setCurrentIndex(picker.picker()->count() - 1);
    emit picker.picker()->activated(picker.picker()->count() - 1);
    EXPECT_EQ(stream(0)->outputStream(), before) << "the entry chooses nothing";

    MISOLibSRTManager::sharedManager().addOutput(MISOLibSRTOutput::initWithChannelIndex(
        0, {}, QStringLiteral("127.0.0.1"), 9000, 120, SRTModeCaller, std::nullopt, QStringLiteral("SRT 1")));
    QApplication::processEvents();
    for (const auto& e : picker.picker()->entries())
        EXPECT_NE(e.title, QString::fromUtf8(kNoSRTChannelsTitle));
}

} // namespace
