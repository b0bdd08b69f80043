#include "capture/MomentSaving.h"

#include "model/User.h"

bool saveSharedMoment(bool isImage, std::optional<MomentSingleton::StudentList> students,
    std::optional<MomentSingleton::CategoryList> categories)
{
    auto& state = MomentSingleton::sharedInstance();
    auto moment = state.moment();
    bool isNew = !moment;
    if (isNew)
        moment = Moment::create();
    bool saved = moment->updateMomentInfo(isImage, std::move(students), std::move(categories), state.notes(),
        state.image(), state.videoUrl(), state.voiceFile());
    if (!saved && isNew && User::currentUser())
        state.setMoment(moment);
    return saved;
}
