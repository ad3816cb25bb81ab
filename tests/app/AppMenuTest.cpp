/*
 * Checks the menu texts: the rename pass must reach a whole menu tree, and the main menu must hold
 * the expected entries in order.
 */
#include "app/AppMenu.h"
#include "support/TestSupport.h"

#include <QMenu>
#include <QMenuBar>

using namespace mivo;

TEST(AppMenuTest, ModuleWordIsReplacedInTitlesAndNestedSubmenus)
{
    QMenu root(QStringLiteral("Top"));
    root.addAction(QStringLiteral("About MivoOSC"));
    root.addAction(QStringLiteral("Plain"));
    QMenu* sub = root.addMenu(QStringLiteral("MivoOSC Tools"));
    sub->addAction(QStringLiteral("Hide MivoOSC and MivoOSC"));
    QMenu* deeper = sub->addMenu(QStringLiteral("Deeper"));
    deeper->addAction(QStringLiteral("Quit MivoOSC"));
    // Only the root is handed over, so the submenu texts change only if the pass descends by
    // itself.
    updateMenuTitlesForMenu(&root);
    EXPECT_EQ(root.actions()[0]->text(), QStringLiteral("About MivoISO"));
    EXPECT_EQ(root.actions()[1]->text(), QStringLiteral("Plain"));
    EXPECT_EQ(sub->title(), QStringLiteral("MivoISO Tools"));
    // Both occurrences within one text are replaced, not just the first.
    EXPECT_EQ(sub->actions()[0]->text(), QStringLiteral("Hide MivoISO and MivoISO"));
    EXPECT_EQ(deeper->title(), QStringLiteral("Deeper"));
    EXPECT_EQ(deeper->actions()[0]->text(), QStringLiteral("Quit MivoISO"));
}

TEST(AppMenuTest, MainMenuOffersTheFiveActions)
{
    QWidget window;
    QMenuBar* bar = buildMainMenu(&window);
    QStringList texts;
    for (QAction* top : bar->actions()) {
        texts << top->text();
        // A top title is followed by its own actions; separators are left out, so moving one does
        // not fail the test.
        for (QAction* a : top->menu()->actions())
            if (!a->isSeparator())
                texts << a->text();
    }
    // Eight texts: three menu titles and the five actions.
    EXPECT_EQ(texts, (QStringList{"MivoISO", "About MivoISO", "Clear Settings…", "File", "Export Settings…", "Import Settings…",
                                  "Window", "Log Window"}));
}
