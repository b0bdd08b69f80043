#include "Runtime.h"

#include "Failure.h"
#include "ValueCoder.h"

#include "Cloud/Error.h"
#include "Cloud/File.h"

#include <NS/Log.h>
#include <NS/Settings.h>
#include <NS/Token.h>

#include <filesystem>
#include <sys/stat.h>

namespace Cloud::detail {

namespace {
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
    static Runtime* runtime = new Runtime(); // lives for the whole process, also past static destruction
    return *runtime;
}

// MARK: Set-up

void Runtime::configure(const std::string& applicationId, const std::string& clientKey)
{
    std::lock_guard lock(m_mutex);
    if (!NS::isToken40(applicationId) || !NS::isToken40(clientKey)) {
        NS::NSLog("cloud: the application id or the client key is malformed (40 letters and digits expected)");
        m_applicationId.clear();
        m_clientKey.clear();
    } else {
        m_applicationId = applicationId;
        m_clientKey = clientKey;
    }
    m_context.reset();
}

bool Runtime::isConfigured()
{
    std::lock_guard lock(m_mutex);
    return !m_applicationId.empty();
}

std::shared_ptr<Context> Runtime::context()
{
    auto home = NS::keepsakeHome();
    auto opened = [&]() -> std::shared_ptr<Context> {
        std::lock_guard lock(m_mutex);
        if (m_applicationId.empty())
            raise(ErrorCode::NotConfigured);
        if (m_context && m_context->home == home && m_context->applicationId == m_applicationId)
            return m_context;
        return nullptr;
    };
    if (auto ctx = opened())
        return ctx;
    // One thread opens the stores; the others wait for it and take the same context. The context is published
    // only once the signed-in user is restored, so no thread (a background drain, say) hands out a context whose
    // user is still being read, which would read as nobody signed in.
    std::lock_guard opening(m_openMutex);
    if (auto ctx = opened())
        return ctx;
    auto ctx = std::make_shared<Context>();
    std::string clientKey;
    {
        std::lock_guard lock(m_mutex);
        ctx->home = home;
        ctx->applicationId = m_applicationId;
        clientKey = m_clientKey;
    }
    ctx->folder = home + "/cloud/" + hashHex(ctx->applicationId).substr(0, 16);
    std::filesystem::create_directories(ctx->folder);
    ::chmod((home + "/cloud").c_str(), 0700);
    ::chmod(ctx->folder.c_str(), 0700);
    ctx->backend = std::make_unique<Backend>(ctx->folder, home + "/outbox");
    ctx->connection = std::make_unique<Connection>(ctx->applicationId, clientKey, *ctx->backend);
    if (auto* faults = m_faults.load())
        ctx->connection->injectFaults(*faults);
    ctx->device = std::make_unique<DeviceStore>(ctx->folder);
    ctx->identities = std::make_shared<IdentityMap>(m_classes);
    // Saves this user queued before (in an earlier session on this device) can go once the user signs in.
    ctx->accounts = std::make_unique<Accounts>(*ctx->connection, *ctx->device, *ctx->identities,
        ctx->folder + "/session", m_localDatastore, [device = ctx->device.get(), this] {
            if (device->queueCount() > 0)
                scheduleDrain();
        });
    ctx->queue = std::make_shared<SaveQueue>(*ctx->connection, *ctx->device, *ctx->identities, *ctx->accounts,
        m_localDatastore,
        SaveQueue::Hooks {
            [this](std::function<void()> completion) { post(std::move(completion)); }, [this] { scheduleDrain(); } });
    auto publish = [&] {
        std::lock_guard lock(m_mutex);
        if (m_applicationId == ctx->applicationId)
            m_context = ctx;
    };
    try {
        ctx->accounts->restore(); // the user signed in at the end of the last run
    } catch (...) {
        publish();
        throw;
    }
    publish();
    if (ctx->device->queueCount() > 0)
        scheduleDrain();
    return ctx;
}

NS::OptionalError Runtime::openStores()
{
    return guarded<NS::OptionalError>(
        [&]() -> NS::OptionalError {
            context();
            return std::nullopt;
        },
        +[](NS::Error e) { return NS::OptionalError(std::move(e)); });
}

void Runtime::post(std::function<void()> completion)
{
    if (auto* faults = m_faults.load(); faults && faults->hold(completion))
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

Outcome Runtime::uploadFiles(Context& ctx, const ValueCoder::UnsavedFiles& files)
{
    for (auto& [key, file] : files) {
        NS::Data bytes;
        std::optional<std::string> path;
        std::string name;
        {
            std::lock_guard lock(file->m_mutex);
            if (file->m_url)
                continue;
            if (!file->m_data && !file->m_path)
                return Outcome::failure(makeError(ErrorCode::FileNotFound));
            if (file->m_data)
                bytes = *file->m_data;
            path = file->m_path;
            name = file->m_name;
        }
        auto request = makeRequest(ctx, "upload");
        request.body = Json { { "name", name } };
        if (path)
            request.payloadFile = path; // copied from its file, never read whole
        else
            request.payload = bytes;
        auto response = ctx.send(request);
        if (response.error)
            return Outcome::failure(*response.error);
        auto storage = responseText(response.body, "name");
        if (!isValidStorageName(storage))
            return Outcome::failure(makeError(ErrorCode::Internal));
        std::lock_guard lock(file->m_mutex);
        file->m_url = fileURLFor(storage);
    }
    return Outcome::success();
}

void Runtime::applySaved(Context& ctx, const std::shared_ptr<Object>& object, const RecordRow& saved,
    const std::map<std::string, std::uint64_t>& sent)
{
    auto& state = stateOf(*object);
    {
        std::lock_guard lock(state.mutex);
        state.savedAs(saved);
        state.markSaved(sent); // a write made while the save ran stays changed
    }
    ctx.identities->remember(saved.className, saved.objectId, object);
    if (m_localDatastore)
        ctx.device->updatePinned(saved);
    ctx.accounts->saved(object, saved);
}

Outcome Runtime::save(const std::shared_ptr<Object>& object)
{
    auto& state = stateOf(*object);
    std::lock_guard saving(state.saveMutex);
    return guarded<Outcome>(
        [&]() -> Outcome {
            auto ctx = context();
            {
                std::string localId, objectId;
                {
                    std::lock_guard lock(state.mutex);
                    localId = state.localId();
                    objectId = state.objectId.value_or("");
                }
                // Queued saves of this record go first, so that this save never overtakes them.
                if (ctx->device->hasQueued(localId, objectId)) {
                    drain(ctx);
                    if (ctx->device->hasQueued(localId, objectId))
                        return Outcome::failure(makeError(ErrorCode::ConnectionFailed));
                }
            }
            ObjectState::Changes changes;
            std::optional<std::string> objectId;
            {
                std::lock_guard lock(state.mutex);
                changes = state.changes();
                objectId = state.objectId;
            }
            if (state.className == UserClass && !ctx->accounts->isCurrent(object))
                return Outcome::failure(makeError(ErrorCode::AccessDenied));
            if (objectId && changes.empty())
                return Outcome::success();
            ValueCoder::UnsavedFiles files;
            for (auto& [key, value] : changes.values) {
                ValueCoder::checkText(value, key); // before any upload: a refused save leaves no file behind
                if (value.isFile())
                    files.emplace_back(key, value.fileValue());
            }
            if (auto uploaded = uploadFiles(*ctx, files); !uploaded)
                return uploaded;
            Json encoded = Json::object();
            for (auto& [key, value] : changes.values)
                encoded[key] = ValueCoder::encode(value, nullptr, key);
            auto request = makeRequest(*ctx, "save");
            request.body = Json { { "className", state.className }, { "changes", std::move(encoded) } };
            if (objectId)
                request.body["objectId"] = *objectId;
            auto response = ctx->send(request);
            if (response.error)
                return Outcome::failure(*response.error);
            applySaved(*ctx, object, recordFromResponse(response.body), changes.generations);
            return Outcome::success();
        },
        outcomeError);
}

void Runtime::saveEventually(const std::shared_ptr<Object>& object, BooleanResultBlock block)
{
    auto outcome = guarded<Outcome>(
        [&]() -> Outcome {
            context()->queue->enqueue(object, block);
            return Outcome::success();
        },
        outcomeError);
    if (!outcome && block)
        post([block, error = outcome.error] { block(false, error); });
}

void Runtime::scheduleDrain()
{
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
    return guarded<Outcome>(
        [&]() -> Outcome {
            auto ctx = context();
            auto& state = stateOf(*object);
            std::optional<std::string> id;
            {
                std::lock_guard lock(state.mutex);
                id = state.objectId;
            }
            if (!id)
                return Outcome::failure(makeError(ErrorCode::MissingObjectId));
            auto request = makeRequest(*ctx, "delete");
            request.body = Json { { "className", state.className }, { "objectId", *id } };
            auto response = ctx->send(request);
            if (response.error)
                return Outcome::failure(*response.error);
            ctx->device->removePinned(*id);
            return Outcome::success();
        },
        outcomeError);
}

Outcome Runtime::pin(const ObjectList& objects)
{
    return guarded<Outcome>(
        [&]() -> Outcome {
            if (objects.empty())
                return Outcome::success();
            auto ctx = context();
            if (!m_localDatastore)
                return Outcome::failure(makeError(ErrorCode::NotConfigured));
            auto owner = localOwner(*ctx);
            if (owner.empty())
                return Outcome::failure(makeError(ErrorCode::SessionMissing));
            // Only copies the device does not hold as they are go into the batch: pinning records that did not
            // change keeps nothing of them.
            RecordBatch rows;
            for (auto& object : objects) {
                if (!object)
                    continue;
                auto& state = stateOf(*object);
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
                    createdAt = state.createdAt ? state.createdAt->millisecondsSince1970() : 0;
                    objectId = *state.objectId;
                    // Not decoded and not written since it was read: its stored text is its full state.
                    stored = state.undecodedText();
                    if (!stored) {
                        ctx->identities->decodePending(state);
                        values = state.values();
                    }
                }
                // The device's lock is never taken while a record's is held.
                if (stored) {
                    if (!ctx->device->holdsCopy(
                            objectId, recordDigest(state.className, owner, createdAt, stored->view())))
                        rows.addShared(state.className, std::move(objectId), owner, createdAt, std::move(*stored));
                    continue;
                }
                Json data = Json::object();
                for (auto& [key, value] : values)
                    data[key] = ValueCoder::encode(value, nullptr, key);
                auto text = data.dump();
                if (!ctx->device->holdsCopy(objectId, recordDigest(state.className, owner, createdAt, text)))
                    rows.add(state.className, std::move(objectId), owner, createdAt, text);
            }
            ctx->device->pin(rows);
            return Outcome::success();
        },
        outcomeError);
}

std::pair<std::optional<ObjectList>, NS::OptionalError> Runtime::find(
    const std::string& className, const std::optional<std::vector<std::string>>& ids, bool local)
{
    using Result = std::pair<std::optional<ObjectList>, NS::OptionalError>;
    return guarded<Result>(
        [&]() -> Result {
            auto ctx = context();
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
                // Rows are taken as they are read: a live record takes its row at once (keeping the text when it
                // holds it already), the others are made once the store is let go of, so no copy of all rows is
                // made and no record class's code runs while the store is held.
                ObjectList objects;
                if (ids)
                    objects.reserve(ids->size());
                TextArena texts;
                RecordBatch others;
                // While every row is one of the others, row i of `others` is row i of the answer; once a live
                // record came, the others' places are kept.
                bool mixed = false;
                std::vector<std::size_t> othersAt;
                ctx->device->forEachPinned(className, owner, ids,
                    [&](std::string_view objectId, std::int64_t createdAt, std::string_view data) {
                        auto object = ctx->identities->refreshLive(className, objectId, owner, createdAt, data, texts);
                        if (object && !mixed) {
                            mixed = true;
                            for (std::size_t i = 0; i < others.size(); ++i)
                                othersAt.push_back(i);
                        }
                        if (!object) {
                            if (mixed)
                                othersAt.push_back(objects.size());
                            others.add(className, objectId, owner, createdAt, data);
                        }
                        objects.push_back(std::move(object));
                    });
                ctx->identities->materializeInto(std::move(others), objects, mixed ? &othersAt : nullptr);
                return { std::move(objects), std::nullopt };
            }
            auto request = makeRequest(*ctx, "find");
            request.body = Json { { "className", className } };
            if (ids)
                request.ids = Request::IdList { jsonTextArray(*ids), ids->size() };
            auto response = ctx->send(request);
            if (response.error)
                return { std::nullopt, response.error };
            if (!response.records)
                return { std::nullopt, makeError(ErrorCode::Internal) };
            auto& records = *response.records;
            for (std::size_t i = 0; i < records.size(); ++i)
                if (records.className(i) != className || !isValidObjectId(records.objectId(i))
                    || !isValidObjectId(records.owner(i)))
                    return { std::nullopt, makeError(ErrorCode::Internal) };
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
    using Result = std::pair<std::optional<NS::Data>, NS::OptionalError>;
    std::optional<std::string> url;
    {
        std::lock_guard lock(file.m_mutex);
        if (!file.m_url) {
            if (file.m_data)
                return { *file.m_data, std::nullopt };
            if (file.m_path)
                if (auto bytes = NS::Data::dataWithContentsOfFile(*file.m_path))
                    return { std::move(bytes), std::nullopt };
            return { std::nullopt, makeError(ErrorCode::FileNotFound) };
        }
        url = file.m_url;
    }
    return guarded<Result>(
        [&]() -> Result {
            auto storage = storageNameFromURL(*url);
            if (!storage)
                return { std::nullopt, makeError(ErrorCode::InvalidFileURL) };
            auto ctx = context();
            auto request = makeRequest(*ctx, "download");
            request.body = Json { { "name", *storage } };
            auto response = ctx->send(request);
            if (response.error)
                return { std::nullopt, response.error };
            if (!response.payload)
                return { std::nullopt, makeError(ErrorCode::FileNotFound) };
            return { std::move(response.payload), std::nullopt };
        },
        +[](NS::Error e) {
            return Result { std::nullopt, std::move(e) };
        });
}

std::optional<std::string> Runtime::pathForURL(const std::string& url)
{
    auto storage = storageNameFromURL(url);
    if (!storage)
        return std::nullopt;
    try {
        auto ctx = context();
        // Files belong to their owner on the device too.
        auto owner = localOwner(*ctx);
        if (owner.empty() || !ctx->backend->isFileOf(*storage, owner))
            return std::nullopt;
        auto path = ctx->backend->filesFolder() + "/" + *storage;
        struct stat info { };
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return std::nullopt;
        return path;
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
        errorFrom(e);
        return nullptr;
    }
}

void Runtime::logOut()
{
    try {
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

void Runtime::trackEvent(const std::string& name)
{
    try {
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
        context()->device->clearPinned();
    } catch (const Failure&) {
    } catch (const std::exception& e) {
        errorFrom(e);
    }
}

// MARK: Test controls

std::optional<NS::Error> Runtime::takeFault(testing::Operation operation, const std::string& className)
{
    auto* faults = m_faults.load();
    return faults ? faults->take(operation, className, "") : std::nullopt;
}

FaultInjection& Runtime::faults()
{
    if (auto* installed = m_faults.load())
        return *installed;
    std::lock_guard lock(m_mutex);
    if (auto* installed = m_faults.load())
        return *installed;
    auto* faults = new FaultInjection(); // lives for the whole process, like the runtime
    if (m_context)
        m_context->connection->injectFaults(*faults);
    m_faults = faults;
    return *faults;
}

void Runtime::setReachable(bool reachable)
{
    if (faults().setReachable(reachable))
        scheduleDrain();
}

void Runtime::releaseHeld(std::optional<std::size_t> index)
{
    for (auto& completion : faults().release(index))
        NS::dispatchMain(std::move(completion));
}

void Runtime::closeContext(bool abandon)
{
    std::shared_ptr<Context> ctx;
    {
        std::lock_guard lock(m_mutex);
        ctx.swap(m_context);
    }
    if (ctx && abandon) {
        ctx->backend->abandon();
        ctx->device->abandon();
        new std::shared_ptr<Context>(ctx); // never destroyed: a forked child must not touch the parent's locks
    }
}

void Runtime::closeStores(bool asACrashWould)
{
    std::shared_ptr<Context> ctx;
    {
        std::lock_guard lock(m_mutex);
        ctx.swap(m_context);
    }
    if (!ctx)
        return;
    auto draining = ctx->queue->holdDrains(); // no drain is writing
    if (asACrashWould) {
        ctx->backend->database().closeAsACrashWould();
        ctx->device->database().closeAsACrashWould();
    } else {
        ctx->backend->database().checkpoint();
        ctx->device->database().checkpoint();
    }
    // The connections close with the last holder of the context; closing folds what is left of each log.
}

} // namespace Cloud::detail
