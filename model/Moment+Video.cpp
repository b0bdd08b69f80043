// The movie of a video moment. A new recording is not uploaded as recorded: it is exported at medium quality and
// attached under "momentData" when the export is done, with a second save of the moment.
#include "model/Moment.h"

#include <NS/Log.h>

void Moment::videoExport(const NS::URL&)
{
    // Until the export is built the moment stays stored with "mediaType" 1 and no "momentData", which every
    // reader takes as a moment without media (isVideo is false).
}

bool Moment::saveMoment(const std::shared_ptr<Moment>& moment)
{
    if (!moment->save()) {
        NS::print("ERROR SAVING");
        return false;
    }
    return true;
}
