/*
 * Hooks that make the shared talkback model, register its store and messages, and end its session
 * at quit; without a model the last two do nothing.
 */
#include "talkback/TalkbackStartup.h"

#include "talkback/TalkbackModel.h"

#include "core/settings/SettingsStores.h"

namespace mivo {

void installTalkback()
{
    if (!TalkbackModel::current())
        TalkbackModel::install();
}

void registerTalkbackStore()
{
    // The lookup runs when the owner is asked for, giving null if no model exists.
    SettingsStoreRegistry::shared().registerOwner<TalkbackSettings>(settingsStoreKey(MyKeys::talkbackStore), [] {
        const auto model = TalkbackModel::current();
        return model ? &model->settings() : nullptr;
    });
}

void registerTalkbackMessages()
{
    if (auto model = TalkbackModel::current())
        model->registerMessages();
}

void endTalkbackForQuit()
{
    if (auto model = TalkbackModel::current())
        model->endSessionForQuit();
}

} // namespace mivo
