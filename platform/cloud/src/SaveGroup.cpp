#include "SaveGroup.h"

#include "Cloud/Object.h"
#include "Failure.h"
#include "Runtime.h"

namespace Cloud {

namespace {
    thread_local int t_depth = 0; // open groups of this thread
    thread_local bool t_deferred = false; // a save of the outermost group is not yet durable

    Outcome syncDeferred()
    {
        try {
            auto ctx = detail::Runtime::shared().context();
            // The backend's commits first: a device copy is never durable before what it copies.
            auto response = ctx->send(ctx->accounts->request("sync"));
            if (response.error)
                return Outcome::failure(*response.error);
            if (!ctx->device->syncLog())
                return Outcome::failure(makeError(ErrorCode::Internal));
            return Outcome::success();
        } catch (const detail::Failure& f) {
            return Outcome::failure(f.error);
        } catch (const std::exception&) {
            return Outcome::failure(makeError(ErrorCode::Internal));
        }
    }
}

SaveGroup::SaveGroup() { ++t_depth; }

SaveGroup::~SaveGroup()
{
    if (m_open)
        close();
}

Outcome SaveGroup::close()
{
    if (!m_open)
        return Outcome::success();
    m_open = false;
    if (--t_depth > 0 || !t_deferred)
        return Outcome::success();
    t_deferred = false;
    return syncDeferred();
}

namespace detail {
    bool saveGroupOpen() { return t_depth > 0; }
    void saveGroupDeferred() { t_deferred = true; }
}

} // namespace Cloud
