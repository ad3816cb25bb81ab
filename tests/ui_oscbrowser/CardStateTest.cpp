// A card's state: the integer and target filters, the host tag, whether the
// editor is offered, the editor's width, the argument and kind bindings,
// and the card's own target value.

#include "ui/oscbrowser/model/CommandCardState.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::oscbrowser;

TEST(CardStateTest, FiltersKeepNumbersOfAnyScriptAndTheListSeparators)
{
    struct Case {
        SimulatorTarget target;
        QString typed;
        QString kept;
    };
    const std::vector<Case> cases = {
        {SimulatorTarget::galleryIndex, "3a", "3"},
        {SimulatorTarget::galleryIndex, "1, 2 x", "12"},
        {SimulatorTarget::mivoID, "-12.5", "125"},
        {SimulatorTarget::mivoID, QString::fromUtf8("\xc2\xbd\xe2\x91\xa0\xc2\xb2\xd9\xa3x"), QString::fromUtf8("\xc2\xbd\xe2\x91\xa0\xc2\xb2\xd9\xa3")},
        {SimulatorTarget::usersByGalleryIndex, "1, 2;3", "1, 23"},
        {SimulatorTarget::usersByGalleryIndex, "1, 2 x", "1, 2 "},
        {SimulatorTarget::usersByMivoID, QString::fromUtf8("4\xe2\x80\x83,5\t"), QString::fromUtf8("4\xe2\x80\x83,5\t")},
        {SimulatorTarget::usersByName, "Ann \"B\"", "Ann \"B\""},
        {SimulatorTarget::userName, "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filteredTargetValue(c.target, c.typed), c.kept) << c.typed.toStdString();
    // A digit with a combining mark is one character, decided by its first code point.
    EXPECT_EQ(numericCharactersOnly(QString::fromUtf8("7\xcc\x81-a")), QString::fromUtf8("7\xcc\x81"));
}

TEST(CardStateTest, HostTagsAndTheEditorOffer)
{
    EXPECT_FALSE(hostRequirementLabel("none"));
    EXPECT_FALSE(hostRequirementLabel("None "));
    EXPECT_FALSE(hostRequirementLabel(""));
    EXPECT_EQ(hostRequirementLabel("Host to act on other users"), "HOST / CO-HOST");
    EXPECT_EQ(hostRequirementLabel("Full Host permissions"), "HOST / CO-HOST");
    EXPECT_EQ(hostRequirementLabel(" abc "), "ABC");

    OSCCommand user;
    user.message = "mute";
    user.direction = CommandDirection::incomingUser;
    for (SimulatorTarget t : {SimulatorTarget::me, SimulatorTarget::all, SimulatorTarget::panelists, SimulatorTarget::attendees})
        EXPECT_FALSE(hasEditableArguments(user, t));
    EXPECT_TRUE(hasEditableArguments(user, SimulatorTarget::userName));
    OSCCommand full = user;
    full.direction = CommandDirection::incoming;
    EXPECT_FALSE(hasEditableArguments(full, SimulatorTarget::userName));
    full.syntax = "{int a}";
    EXPECT_TRUE(hasEditableArguments(full, SimulatorTarget::me));
}

TEST(CardStateTest, EditorWidthsByCharacters)
{
    EXPECT_DOUBLE_EQ(editorFieldWidth(""), 58);
    EXPECT_DOUBLE_EQ(editorFieldWidth("1234567"), 58);
    EXPECT_DOUBLE_EQ(editorFieldWidth("12345678"), 60.4);
    EXPECT_DOUBLE_EQ(editorFieldWidth(QString(37, 'x')), 257.6);
    EXPECT_DOUBLE_EQ(editorFieldWidth(QString(38, 'x')), 260);
    // Characters as the operator sees them: an emoji and a letter with its accent count once each.
    EXPECT_EQ(graphemeCount(QString::fromUtf8("\xf0\x9f\x91\x8b" "e\xcc\x81" "ab")), 4);
}

TEST(CardStateTest, BindingsReadSamplesStoreTypedValuesAndResetOnKindChange)
{
    const auto args = CommandSyntaxParser::arguments("{int galleryIndex OR str userName, optional str note}");
    ASSERT_EQ(args.size(), 2u);
    const auto& target = args[0];
    CommandCardState s;
    // Untouched: the sample of the first kind; the card's own target value wins once set.
    EXPECT_EQ(s.kind(target), OSCArgumentKind::string);
    EXPECT_EQ(s.value(target, "Ann, Bob"), "Ann");
    s.setTargetValue(SimulatorTarget::userName, "");
    EXPECT_EQ(s.effectiveTargetValue("Ann"), "");
    EXPECT_EQ(s.value(target, "Ann"), "Jordan Ellis");
    s.targetKindChanged();
    EXPECT_EQ(s.effectiveTargetValue("Ann"), "Ann");

    s.setKind(target, OSCArgumentKind::integer, "Ann");
    EXPECT_EQ(s.value(target, "Ann"), "2");
    s.setValue(target, "-12a3");
    EXPECT_EQ(s.value(target, "Ann"), "123");
    s.setKind(target, OSCArgumentKind::integer, "Ann"); // the kind in force replaces the typed value too
    EXPECT_EQ(s.value(target, "Ann"), "2");
    s.setKind(target, OSCArgumentKind::string, "Ann");
    s.setValue(target, "-12a3");
    EXPECT_EQ(s.value(target, "Ann"), "-12a3");

    OSCCommand c;
    c.message = "pin";
    c.direction = CommandDirection::incomingUser;
    c.syntax = "{int galleryIndex OR str userName, optional str note}";
    s.setTargetValue(SimulatorTarget::galleryIndex, "4x");
    EXPECT_EQ(s.completeMessage(c, SimulatorTarget::galleryIndex, "9", {}), "/mivo/galIndex/pin 4 \"-12a3\" \"Note\"");
}
