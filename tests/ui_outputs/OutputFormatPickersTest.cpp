// The per-output format and embedded-audio pickers offscreen: formats that
// follow the output object with their reasons, lock and notifications; a
// format the list does not offer named on the card; only legal embedded audio.

#include "OutputPickersFixture.h"

#include "ui/controls/InfoPopover.h"
#include "ui/outputs/EmbeddedAudioPicker.h"
#include "ui/outputs/FormatPicker.h"

#include "core/NotificationCenter.h"
#include "core/UserDefaults.h"
#include "misolib/MISOLibNotifications.h"
#include "misolib/NDIOutput.h"
#include "misolib/SDIOutputs.h"

#include "support/WidgetArtifacts.h"

using namespace mivo;
using namespace mivo::test;
using namespace mivo::ui;

namespace {
class OutputFormatPickersTest : public OutputPickersTest {};
} // namespace

// ---- format ----

namespace {
// The card's and the table's format pickers of one stream, shown together.
struct FormatPickerPair {
    explicit FormatPickerPair(const MISOStreamPtr& stream)
    {
        auto* l = new QVBoxLayout(&host);
        card = new FillingFormatPicker(stream, true, &host);
        table = new FormatPicker(stream, false, &host);
        l->addWidget(card);
        l->addWidget(table);
        host.resize(500, 120);
        host.show();
    }
    QWidget host;
    FillingFormatPicker* card = nullptr;
    FormatPicker* table = nullptr;
};
} // namespace

TEST_F(OutputFormatPickersTest, FormatsFollowTheObjectWithReasonsLockAndNotifications)
{
    installBehaviours();
    addOutputs(2);
    kinds.sdi->plug({SDIMaker::AJA, QStringLiteral("Card"), 0, QStringLiteral("AJ1"), 2, true});
    refreshDestinations();
    const auto channels = kinds.sdi->destinations(SDIMaker::AJA);
    ASSERT_EQ(channels.size(), 2u);
    auto st = stream(0);
    FormatPickerPair pickers(st);
    auto* card = pickers.card;
    auto* table = pickers.table;
    QWidget& host = pickers.host;
    EXPECT_FALSE(card->hint()->isVisibleTo(&host)) << "no hardware notice for an output without a card";

    // A destination change: both forms read the new object's formats and write its format.
    const auto first = MISOLib::sharedManager().makeOutputWith(channels[0], st->resolution.get(), st->name.get());
    ASSERT_TRUE(first);
    st->setOutputStream(first);
    drainMainThread();
    QStringList names;
    for (const auto& f : first->destination().availableResolutions())
        names << f.displayName;
    EXPECT_EQ(titles(*card->picker()), names);
    EXPECT_EQ(titles(*table->picker()), names);
    EXPECT_TRUE(card->hint()->isVisibleTo(&host));
    EXPECT_EQ(card->hint()->text(), kHardwareFormatsNotice);
    const int last = int(names.size()) - 1;
    pick(*card->picker(), last);
    EXPECT_EQ(first->model().resolution.get().displayName, names[last]);
    EXPECT_EQ(st->resolution.get().displayName, names[last]);
    // A full-HD format, so that the sibling channel stays free for the next step.
    const int hd = int(names.indexOf(QStringLiteral("1080p50")));
    ASSERT_GE(hd, 0);
    pick(*table->picker(), hd);
    EXPECT_EQ(first->model().resolution.get().displayName, names[hd]);
    EXPECT_EQ(st->resolution.get().displayName, names[hd]) << "the table's choice reaches the stream through the object";

    // The sibling channel plays: UHD formats get a reason, disabled in both forms with the reason as tooltip.
    const auto sibling = MISOLib::sharedManager().makeOutputWith(channels[1], stream(1)->resolution.get(), QStringLiteral("B"));
    ASSERT_TRUE(sibling);
    stream(1)->setOutputStream(sibling);
    drainMainThread();
    NotificationCenter::shared().post(QString::fromLatin1(MISOLibAJACardStateChangedNotification));
    drainMainThread();
    int withReason = 0;
    for (int i = 0; i < int(names.size()); ++i) {
        const auto& destination = first->destination();
        const auto reason = destination.unavailabilityReasonForResolution(destination.availableResolutions()[std::size_t(i)]);
        EXPECT_EQ(entryEnabled(*card->picker(), i), !reason) << i;
        EXPECT_EQ(entryEnabled(*table->picker(), i), !reason) << i;
        EXPECT_EQ(entryTooltip(*card->picker(), i), reason.value_or(QString())) << i;
        EXPECT_EQ(entryTooltip(*table->picker(), i), reason.value_or(QString())) << i;
        withReason += reason.has_value();
    }
    EXPECT_GT(withReason, 0) << "UHD formats are blocked while the sibling plays";

    // Recording: the table is locked with its text, the card's other formats disabled without a tooltip.
    manager->activeStreamIDs.set({st->id});
    EXPECT_FALSE(table->picker()->isEnabled());
    EXPECT_EQ(table->picker()->toolTip(), QStringLiteral("Recording must be stopped to change this setting."));
    for (int i = 0; i < card->picker()->count(); ++i)
        EXPECT_FALSE(entryEnabled(*card->picker(), i)) << i;
    saveScreenshot(host, QStringLiteral("outputs-format-pickers"));
    manager->activeStreamIDs.set({});
}

// ---- embedded audio ----

TEST_F(OutputFormatPickersTest, EmbeddedAudioOffersOnlyWhatIsLegal)
{
    installBehaviours();
    addOutputs(1);
    auto st = stream(0);
    auto* card = new FillingEmbeddedAudioPicker(st, true);
    auto* table = new EmbeddedAudioPicker(st, false);
    QWidget host;
    auto* l = new QVBoxLayout(&host);
    l->addWidget(card);
    l->addWidget(table);
    host.show();
    EXPECT_EQ(titles(*card->picker()), (QStringList{"Off", "ISO", "Mix"}));

    struct Case {
        const char* what;
        bool audio;
        MISOStreamInputMode mode;
        bool off, iso, mix;
    };
    const Case cases[] = {
        {"no audio at the destination", false, MISOStreamInputMode::Participant, false, false, false},
        {"participant", true, MISOStreamInputMode::Participant, true, true, true},
        {"active speaker", true, MISOStreamInputMode::ActiveSpeaker, true, false, true},
        {"unique speaker", true, MISOStreamInputMode::UniqueSpeaker, true, false, true},
        {"screen share", true, MISOStreamInputMode::ScreenShare, true, true, true},
    };
    for (const auto& c : cases) {
        st->acceptsAudio.set(c.audio);
        st->mode.set(c.mode);
        EXPECT_EQ(entryEnabled(*card->picker(), 0), c.off) << c.what;
        EXPECT_EQ(entryEnabled(*card->picker(), 1), c.iso) << c.what;
        EXPECT_EQ(entryEnabled(*card->picker(), 2), c.mix) << c.what;
        EXPECT_EQ(table->picker()->isEnabled(), c.audio) << c.what;
        if (c.audio) {
            EXPECT_EQ(entryEnabled(*table->picker(), 1), c.iso) << c.what;
        }
    }

    // The mode shown chosen again still counts as the operator's own.
    st->mode.set(MISOStreamInputMode::Participant);
    st->audioMode.set(MISOAudioMode::Mix);
    ASSERT_TRUE(st->useDefaultAudioMode.get());
    pick(*card->picker(), 2);
    EXPECT_FALSE(st->useDefaultAudioMode.get());
    EXPECT_EQ(st->lastManuallySelectedAudioMode.get(), MISOAudioMode::Mix);
    // ISO on a participant output, then Active Speaker: the stream makes it Mix, both pickers show it.
    pick(*table->picker(), 1);
    ASSERT_EQ(st->audioMode.get(), MISOAudioMode::ISO);
    st->mode.set(MISOStreamInputMode::ActiveSpeaker);
    EXPECT_EQ(st->audioMode.get(), MISOAudioMode::Mix);
    EXPECT_EQ(card->picker()->currentText(), QStringLiteral("Mix"));
    EXPECT_EQ(table->picker()->currentText(), QStringLiteral("Mix"));
    // An illegal entry clicked in an outdated menu changes nothing.
    emit card->picker()->activated(1);
    EXPECT_EQ(st->audioMode.get(), MISOAudioMode::Mix);
}

// An output kept at a format its list does not offer (a size stored or sent
// from elsewhere): the card names that format, with no entry selected,
// rather than showing the list's first format, which the output is not
// sending; the table selects nothing; choosing an entry sets it.
TEST_F(OutputFormatPickersTest, AFormatTheListDoesNotOfferIsNamedOnTheCardNotReplacedByTheFirst)
{
    installBehaviours();
    addOutputs(1);
    auto st = stream(0);
    const auto ndi = MISOLibNDIOutput::make(st->name.get());
    st->setOutputStream(ndi);
    ndi->model().resolution.set(namedResolution(QStringLiteral("180p30"), 320, 180, 30));
    FormatPickerPair pickers(st);
    auto* card = pickers.card;
    auto* table = pickers.table;
    const QStringList offered = titles(*card->picker());
    ASSERT_FALSE(offered.isEmpty());
    EXPECT_FALSE(offered.contains(QStringLiteral("180p30"))) << "the list is the object's own, unchanged";
    EXPECT_EQ(card->picker()->currentIndex(), -1);
    EXPECT_EQ(card->picker()->placeholderText(), QStringLiteral("180p30"));
    EXPECT_EQ(table->picker()->currentIndex(), -1);
    EXPECT_EQ(table->picker()->placeholderText(), QStringLiteral("180p30"));
    for (QComboBox* form : {static_cast<QComboBox*>(card->picker()), static_cast<QComboBox*>(table->picker())})
        EXPECT_TRUE(paintsPlaceholder(*form)) << form->objectName().toStdString();

    // Without a name of its own, the size.
    ndi->model().resolution.set(namedResolution(QString(), 320, 180, 30));
    drainMainThread();
    card->refresh();
    EXPECT_EQ(card->picker()->currentIndex(), -1);
    EXPECT_EQ(card->picker()->placeholderText(), QStringLiteral("320\u00d7180"));

    // Choosing the first entry sets it, and the card then shows it.
    pick(*card->picker(), 0);
    EXPECT_EQ(ndi->model().resolution.get().displayName, offered[0]);
    EXPECT_EQ(st->resolution.get().displayName, offered[0]);
    EXPECT_EQ(card->picker()->currentIndex(), 0);
    EXPECT_EQ(card->picker()->currentText(), offered[0]);
    EXPECT_EQ(table->picker()->currentIndex(), 0);
}
