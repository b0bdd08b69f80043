#pragma once

#include <Cloud/Client.h>

#include <memory>
#include <mutex>

// The class side of an application record class T: its once-only registration with the backend client (run
// before the first record of the class is made) and the making of new records. T names this base a friend.
template <class T> class RegisteredRecord {
public:
    // Registers T with the backend client; later calls do nothing.
    static void initialize()
    {
        std::call_once(s_registration, [] { Cloud::Client::registerSubclass<T>(); });
    }
    // A new, empty record of the class.
    static std::shared_ptr<T> create()
    {
        initialize();
        return std::shared_ptr<T>(new T);
    }

private:
    static inline std::once_flag s_registration;
};
