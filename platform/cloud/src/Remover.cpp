/*
 * Deletes one record in the backend: it reads the record's id under the record's lock, sends a
 * delete request under the current session, and drops the device's pinned copy only once the
 * backend accepts.
 */
#include "Remover.h"

#include "Cloud/Error.h"

#include <mutex>
#include <optional>
#include <string>

namespace Cloud::detail {

Remover::Remover(Connection& connection, DeviceStore& device, Accounts& accounts)
    : m_connection(connection)
    , m_device(device)
    , m_accounts(accounts)
{
}

Outcome Remover::remove(const std::shared_ptr<Object>& object)
{
    auto& state = stateOf(*object);
    std::optional<std::string> id;
    {
        std::lock_guard lock(state.mutex);
        id = state.objectId;
    }
    // A record never saved has no id and sends nothing.
    if (!id)
        return Outcome::failure(makeError(ErrorCode::MissingObjectId));
    auto request = m_accounts.request("delete");
    request.body = Json { { "className", state.className }, { "objectId", *id } };
    auto response = m_connection.send(request);
    if (response.error)
        return Outcome::failure(*response.error);
    // A failed request returns above, leaving the device's copy in place.
    m_device.removePinned(*id);
    return Outcome::success();
}

} // namespace Cloud::detail
