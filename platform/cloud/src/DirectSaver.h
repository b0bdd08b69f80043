#pragma once

#include "Accounts.h"
#include "Cloud/Object.h"
#include "Connection.h"
#include "DeviceStore.h"
#include "Files.h"
#include "IdentityMap.h"
#include "SaveQueue.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Cloud::detail {

// A save made now, on the calling thread: the record's queued saves go first (it never overtakes them), then the
// files it holds are uploaded, then its changed keys are sent under the current session. The answer is applied to
// the record, the live records, the device's copy and, for the signed-in user's own record, the session's user.
class DirectSaver {
public:
    // `keepsCopies`: the device keeps copies of records.
    DirectSaver(
        Connection&, DeviceStore&, IdentityMap&, Accounts&, SaveQueue&, Files&, const std::atomic<bool>& keepsCopies);

    // The caller holds the record's `saveMutex`. Throws Failure or StoreError.
    Outcome save(const std::shared_ptr<Object>&);

private:
    // A save was applied: the record takes its id and owner, the sent keys are saved, and the device's copies follow.
    void applySaved(const std::shared_ptr<Object>&, const RecordRow& saved, const ObjectState::Changes& sent);

    Connection& m_connection;
    DeviceStore& m_device;
    IdentityMap& m_identities;
    Accounts& m_accounts;
    SaveQueue& m_queue;
    Files& m_files;
    const std::atomic<bool>& m_keepsCopies;
};

} // namespace Cloud::detail
