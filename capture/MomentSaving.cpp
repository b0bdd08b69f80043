#include "capture/MomentSaving.h"

#include "model/User.h"

bool saveSharedMoment(bool isImage, std::optional<MomentSingleton::StudentList> students,
    std::optional<MomentSingleton::CategoryList> categories)
{
    auto& state = MomentSingleton::sharedInstance();
    auto moment = state.moment();
    // A moment kept from an attempt whose save never stored it holds that attempt's choices (its children and
    // categories) as unsaved changes: trying again starts from a new record, so only this attempt's choices go.
    bool isNew = !moment || !moment->objectId();
    if (isNew)
        moment = Moment::create();
    bool saved = moment->updateMomentInfo(isImage, std::move(students), std::move(categories), state.notes(),
        state.image(), state.videoUrl(), state.voiceFile());
    // Stored but not linked (the teacher's list was not saved): trying again links this same record.
    if (!saved && moment->objectId() && User::currentUser())
        state.setMoment(moment);
    return saved;
}
