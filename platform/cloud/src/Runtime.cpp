/*
 * Sends the public Cloud calls to the context that holds the current stores: each operation
 * fetches context(), hands the work to its saver, queue, remover, accounts, files or device store,
 * and turns every exception into an error value through guarded. Completions reach the main thread
 * through post, where installed test faults may hold them until releaseHeld dispatches them. A
 * find either reads the signed-in user's pinned copies from the device or sends a find request,
 * checking every row returned before records are made from them. The test controls install faults,
 * set reachability and take or close the context.
 */
#include "Runtime.h"

#include "Failure.h"
#include "SaveGroup.h"
#include "ValueCoder.h"

#include "Cloud/Error.h"
#include "Cloud/File.h"

#include <NS/Log.h>

#include <variant>

namespace Cloud::detail {

namespace {
    // Store errors map to StoreCorrupt or Internal, JSON errors to StoreCorrupt, and anything else
    // to Internal; each is logged.
    NS::Error errorFrom(const std::exception& e)
    {
        if (auto* store = dynamic_cast<const StoreError*>(&e)) {
            NS::NSLog(std::string("cloud: ") + store->what());
            return makeError(store->isCorrupt() ? ErrorCode::StoreCorrupt : ErrorCode::Internal);
        }
        if (dynamic_cast<const nlohmann::json::exception*>(&e)) {
            // Its message may quote stored text: say only what failed.
            NS::NSLog("cloud: a stored record cannot be read");
            return makeError(ErrorCode::StoreCorrupt);
        }
        NS::NSLog(std::string("cloud: request failed: ") + e.what());
        return makeError(ErrorCode::Internal);
    }

    // Runs `body`, turning every failure into an error value.
    template <class Result, class Body> Result guarded(Body&& body, Result (*onError)(NS::Error))
    {
        // A Failure already carries its error and is caught first; an exception not derived from
        // std::exception passes through.
        try {
            return body();
        } catch (const Failure& f) {
            return onError(f.error);
        } catch (const std::exception& e) {
            return onError(errorFrom(e));
        }
    }

    Outcome outcomeError(NS::Error e) { return Outcome::failure(std::move(e)); }

}

Runtime& Runtime::shared()
{
    // The pointer is never deleted, so the runtime is never destroyed.
    static Runtime* runtime = new Runtime(); // lives for the whole process, also past static destruction
    return *runtime;
}

// The contexts reach back into the runtime through these hooks: one posts completions, the other
// schedules a drain of the queue.
Runtime::Runtime()
    : m_contexts(m_classes, m_localDatastore,
        Context::Hooks {
            [this](std::function<void()> completion) { post(std::move(completion)); }, [this] { scheduleDrain(); } })
{
}

NS::OptionalError Runtime::openStores()
{
    return guarded<NS::OptionalError>(
        [&]() -> NS::OptionalError {
            // Fetching the context opens the stores; any failure to open them is returned as the
            // error.
            context();
            return std::nullopt;
        },
        +[](NS::Error e) { return NS::OptionalError(std::move(e)); });
}

void Runtime::post(std::function<void()> completion)
{
    // When an installed fault holds the completion, it runs only once released.
    if (auto* faults = m_contexts.installedFaults(); faults && faults->hold(completion))
        return;
    NS::dispatchMain(std::move(completion));
}

void Runtime::decodePending(ObjectState& state)
{
    // Once the stores the record was read from are closed, its references resolve in the stores open now.
    IdentityMap::decodePending(state, [this](const std::string& className, const std::string& objectId) {
        return context()->identities->objectFor(className, objectId);
    });
}

Request Runtime::makeRequest(Context& ctx, std::string operation)
{
    return ctx.accounts->request(std::move(operation));
}

std::string Runtime::localOwner(Context& ctx) { return ctx.accounts->owner(); }

// MARK: Saves

Outcome Runtime::save(const std::shared_ptr<Object>& object)
{
    // A record's saves go one at a time, so two threads saving one new record make one record.
    std::lock_guard saving(stateOf(*object).saveMutex);
    return guarded<Outcome>([&] { return context()->saver->save(object); }, outcomeError);
}

void Runtime::saveEventually(const std::shared_ptr<Object>& object, BooleanResultBlock block)
{
    auto outcome = guarded<Outcome>(
        [&]() -> Outcome {
            // A record that cannot be queued reports false to its block on the main thread.
            context()->queue->enqueue(object, block);
            return Outcome::success();
        },
        outcomeError);
    if (!outcome && block)
        post([block, error = outcome.error] { block(false, error); });
}

void Runtime::scheduleDrain()
{
    // While unreachable, no drain is scheduled; setReachable schedules one once the connection is
    // back.
    if (!reachable())
        return;
    NS::dispatchBackground([] {
        try {
            auto& runtime = Runtime::shared();
            runtime.drain(runtime.context());
        } catch (...) {
            // The next launch or the next reconnection tries again.
        }
    });
}

Outcome Runtime::remove(const std::shared_ptr<Object>& object)
{
    return guarded<Outcome>([&] { return context()->remover->remove(object); }, outcomeError);
}

Outcome Runtime::pin(const ObjectList& objects)
{
    return guarded<Outcome>(
        [&]() -> Outcome {
            // An empty list succeeds without opening the stores or checking the session.
            if (objects.empty())
                return Outcome::success();
            auto ctx = context();
            if (!m_localDatastore)
                return Outcome::failure(makeError(ErrorCode::NotConfigured));
            auto owner = localOwner(*ctx);
            // An empty owner means no one is signed in.
            if (owner.empty())
                return Outcome::failure(makeError(ErrorCode::SessionMissing));
            // A record not decoded since it was read goes into the batch as its stored text, without a copy.
            RecordBatch rows;
            rows.reserve(objects.size());
            for (auto& object : objects) {
                if (!object)
                    continue;
                auto& state = stateOf(*object);
                // A fault or failed check for any object returns before the device is written, so
                // none of the list is pinned.
                if (auto fault = takeFault(testing::Operation::Pin, state.className))
                    return Outcome::failure(*fault);
                std::map<std::string, Value> values;
                std::string objectId;
                std::int64_t createdAt = 0;
                std::optional<StoredText> stored;
                {
                    std::lock_guard lock(state.mutex);
                    // The device keeps copies of the signed-in user's records only.
                    if (!state.owner().empty() && state.owner() != owner)
                        return Outcome::failure(makeError(ErrorCode::AccessDenied));
                    if (!state.objectId)
                        return Outcome::failure(makeError(ErrorCode::MissingObjectId));
                    // A record with no creation date is kept with zero.
                    createdAt = state.createdAt ? state.createdAt->millisecondsSince1970() : 0;
                    objectId = *state.objectId;
                    // Not decoded and not written since it was read: its stored text is its full state.
                    stored = state.undecodedText();
                    if (!stored) {
                        // References read from an earlier store are resolved before the values are
                        // copied out under the lock.
                        ctx->identities->decodePending(state);
                        values = state.values();
                    }
                }
                // The device's lock is never taken while a record's is held. It tells the copies it holds as
                // they are, and writes only the others.
                if (stored) {
                    rows.addShared(state.className, objectId, owner, createdAt, std::move(*stored));
                    continue;
                }
                Json data = Json::object();
                // Each value is encoded under its key, giving one JSON object per record, written
                // into the batch as text.
                for (auto& [key, value] : values)
                    data[key] = ValueCoder::encode(value, nullptr, key);
                rows.add(state.className, objectId, owner, createdAt, data.dump());
            }
            ctx->device->pin(rows);
            return Outcome::success();
        },
        outcomeError);
}

std::pair<std::optional<ObjectList>, NS::OptionalError> Runtime::find(
    const std::string& className, const std::shared_ptr<const std::string>& ids, std::size_t idCount, bool local)
{
    using Result = std::pair<std::optional<ObjectList>, NS::OptionalError>;
    return guarded<Result>(
        [&]() -> Result {
            auto ctx = context();
            // The class must be both well formed and registered, or the find fails before any
            // store is read.
            if (!isValidClassName(className) || !isRegistered(className))
                return { std::nullopt, makeError(ErrorCode::InvalidClassName) };
            if (auto fault = takeFault(testing::Operation::Find, className))
                return { std::nullopt, *fault };
            if (local) {
                if (!m_localDatastore)
                    return { std::nullopt, makeError(ErrorCode::NotConfigured) };
                auto owner = localOwner(*ctx);
                if (owner.empty())
                    return { std::nullopt, makeError(ErrorCode::SessionMissing) };
                // The rows are read while the store is held; records are made and refreshed once it is let go
                // of, so no record class's code runs while the store is held.
                return { ctx->identities->materializeAll(ctx->device->pinned(className, owner, ids.get(), idCount)),
                    std::nullopt };
            }
            auto request = makeRequest(*ctx, "find");
            request.body = Json { { "className", className } };
            // Without ids the request carries only the class name.
            if (ids)
                request.ids = Request::IdList { ids, idCount };
            auto response = ctx->send(request);
            if (response.error)
                return { std::nullopt, response.error };
            // A response without a records batch is treated as an internal error.
            if (!response.records)
                return { std::nullopt, makeError(ErrorCode::Internal) };
            auto& records = *response.records;
            // One row of another class or with a malformed id or owner fails the whole find, and
            // no record is made.
            for (std::size_t i = 0; i < records.size(); ++i)
                if (records.className(i) != className || !isValidObjectId(records.objectId(i))
                    || !isValidObjectId(records.owner(i)))
                    return { std::nullopt, makeError(ErrorCode::Internal) };
            // The batch is moved out of the response before the records are made from it.
            auto batch = std::move(*response.records);
            response.records.reset();
            return { ctx->identities->materializeAll(std::move(batch)), std::nullopt };
        },
        +[](NS::Error e) {
            return Result { std::nullopt, std::move(e) };
        });
}

std::pair<std::optional<NS::Data>, NS::OptionalError> Runtime::download(const File& file)
{
    // A file not uploaded yet needs neither the stores nor a configured client.
    auto stored = Files::storedName(file);
    // storedName gives either a finished answer or the storage name to fetch.
    if (auto* answered = std::get_if<Files::Download>(&stored))
        return std::move(*answered);
    return guarded<Files::Download>([&] { return context()->files->download(std::get<std::string>(stored)); },
        +[](NS::Error e) {
            return Files::Download { std::nullopt, std::move(e) };
        });
}

std::optional<std::string> Runtime::pathForURL(const std::string& url)
{
    // A URL that is not one of ours, or any failure to open the stores, gives no path.
    auto storage = storageNameFromURL(url);
    if (!storage)
        return std::nullopt;
    try {
        return context()->files->pathFor(*storage);
    } catch (...) {
        return std::nullopt;
    }
}

// MARK: Users

Outcome Runtime::signUp(const std::shared_ptr<User>& user)
{
    return guarded<Outcome>([&] { return context()->accounts->signUp(user); }, outcomeError);
}

std::pair<std::shared_ptr<User>, NS::OptionalError> Runtime::logIn(
    const std::string& username, const std::string& password)
{
    using Result = std::pair<std::shared_ptr<User>, NS::OptionalError>;
    return guarded<Result>([&] { return context()->accounts->logIn(username, password); },
        +[](NS::Error e) {
            return Result { nullptr, std::move(e) };
        });
}

std::shared_ptr<User> Runtime::currentUser()
{
    try {
        return context()->accounts->currentUser();
    } catch (const Failure&) {
        return nullptr;
    } catch (const std::exception& e) {
        // The error is logged through errorFrom and then dropped; callers see only a missing user.
        errorFrom(e);
        return nullptr;
    }
}

void Runtime::logOut()
{
    try {
        // A failed log out is logged, or ignored for a Failure, and never reported to the caller.
        context()->accounts->logOut();
    } catch (const Failure&) {
    } catch (const std::exception& e) {
        errorFrom(e);
    }
}

Outcome Runtime::requestPasswordReset(const std::string& email)
{
    return guarded<Outcome>([&] { return context()->accounts->requestPasswordReset(email); }, outcomeError);
}

Outcome Runtime::resetPassword(const std::string& email, const std::string& code, const std::string& newPassword)
{
    return guarded<Outcome>([&] { return context()->accounts->resetPassword(email, code, newPassword); }, outcomeError);
}

void Runtime::trackEvent(const std::string& name)
{
    try {
        // A failure to open the stores drops the event as well.
        auto ctx = context();
        auto request = makeRequest(*ctx, "event");
        request.body = Json { { "name", name } };
        ctx->send(request); // an event that cannot be sent is dropped
    } catch (...) {
    }
}

void Runtime::clearLocalDatastore()
{
    try {
        // Failures are logged as for logOut and not reported.
        context()->device->clearPinned();
    } catch (const Failure&) {
    } catch (const std::exception& e) {
        errorFrom(e);
    }
}

// MARK: Test controls

std::optional<NS::Error> Runtime::takeFault(testing::Operation operation, const std::string& className)
{
    auto* faults = m_contexts.installedFaults();
    // Without installed faults nothing is injected.
    return faults ? faults->take(operation, className, "") : std::nullopt;
}

void Runtime::setReachable(bool reachable)
{
    // A drain is scheduled only when setReachable returns true.
    if (faults().setReachable(reachable))
        scheduleDrain();
}

void Runtime::releaseHeld(std::optional<std::size_t> index)
{
    // Released completions go straight to the main thread, not through post, so they cannot be
    // held again.
    for (auto& completion : faults().release(index))
        NS::dispatchMain(std::move(completion));
}

void Runtime::closeContext(bool abandon)
{
    auto ctx = m_contexts.take();
    // Without abandon, the context taken is just let go of here.
    if (ctx && abandon) {
        ctx->abandon();
        new std::shared_ptr<Context>(ctx); // never destroyed: a forked child must not touch the parent's locks
    }
}

void Runtime::closeStores(bool asACrashWould)
{
    // With no context open there is nothing to close.
    if (auto ctx = m_contexts.take())
        ctx->closeStores(asACrashWould);
}

} // namespace Cloud::detail
