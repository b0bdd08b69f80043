#pragma once

#include "Accounts.h"
#include "Cloud/Object.h"
#include "Connection.h"
#include "DeviceStore.h"

#include <memory>

namespace Cloud::detail {

// Deletes records in the backend, under the current session; the device's copy goes with the record.
class Remover {
public:
    Remover(Connection&, DeviceStore&, Accounts&);

    // Throws Failure or StoreError.
    Outcome remove(const std::shared_ptr<Object>&);

private:
    Connection& m_connection;
    DeviceStore& m_device;
    Accounts& m_accounts;
};

} // namespace Cloud::detail
