#include "ShellAuth.h"


namespace mivo::ui {

void ShellAuth::dismissError()
{
    didError = false;
    call(actions.clearError);
}

void ShellAuth::refreshMyProfile()
{
    if (!actions.fetchMyProfile)
        return;
    // The service may be replaced (tests) before the answer arrives: store
    // only into the instance that asked.
    std::weak_ptr<ShellAuth> self = sharedPtr();
    actions.fetchMyProfile([self](std::optional<UserInformation> info) {
        auto me = self.lock();
        if (me && info)
            me->myUserInfo = std::move(info);
    });
}

} // namespace mivo::ui
