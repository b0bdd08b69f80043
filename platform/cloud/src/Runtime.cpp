#include "Runtime.h"

#include "Failure.h"
#include "FaultInjectingTransport.h"
#include "ValueCoder.h"

#include "Cloud/Error.h"
#include "Cloud/File.h"

#include <NS/Log.h>
#include <NS/Settings.h>
#include <NS/Token.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <thread>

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

    std::string jsonText(const Json& body, const char* key)
    {
        auto it = body.find(key);
        return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
    }

    // The backend in this process: a request is answered by a call.
    class EmbeddedTransport final : public Transport {
    public:
        explicit EmbeddedTransport(Backend& backend)
            : m_backend(backend)
        {
        }

        Response send(const Request& request) override { return m_backend.handle(request); }

    private:
        Backend& m_backend;
    };

    std::string sessionFile(const Context& ctx) { return ctx.folder + "/session"; }

    RecordRow rowFromRecord(const Json& record)
    {
        return RecordRow { record.at("className").get<std::string>(), record.at("objectId").get<std::string>(),
            record.at("owner").get<std::string>(), record.at("createdAt").get<std::int64_t>(),
            record.at("data").dump() };
    }

    using Snapshot = std::map<std::string, Value>;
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
    {
        std::lock_guard lock(m_mutex);
        ctx->home = home;
        ctx->applicationId = m_applicationId;
        ctx->clientKey = m_clientKey;
    }
    ctx->weakSelf = ctx;
    // The context owns the resolver, so it is alive whenever the resolver runs.
    ctx->resolver = [raw = ctx.get()](const std::string& className, const std::string& objectId) {
        return Runtime::shared().objectFor(*raw, className, objectId);
    };
    ctx->folder = home + "/cloud/" + hashHex(ctx->applicationId).substr(0, 16);
    std::filesystem::create_directories(ctx->folder);
    ::chmod((home + "/cloud").c_str(), 0700);
    ::chmod(ctx->folder.c_str(), 0700);
    ctx->backend = std::make_unique<Backend>(ctx->folder, home + "/outbox");
    ctx->embedded = std::make_unique<EmbeddedTransport>(*ctx->backend);
    ctx->transport = ctx->embedded.get();
    if (auto* faults = m_faults.load())
        injectFaults(*ctx, *faults);
    ctx->device = std::make_unique<DeviceStore>(ctx->folder);
    auto publish = [&] {
        std::lock_guard lock(m_mutex);
        if (m_applicationId == ctx->applicationId)
            m_context = ctx;
    };
    try {
        // Restore the signed-in user of the last run: its record from the device store, its token from the file.
        auto row = ctx->device->loadCurrentUser();
        auto token = NS::Data::dataWithContentsOfFile(sessionFile(*ctx));
        if (row && token && !token->empty()) {
            auto user = std::dynamic_pointer_cast<User>(materialize(*ctx, *row, true));
            std::lock_guard lock(ctx->mutex);
            ctx->currentUser = user;
            ctx->sessionToken = std::string(token->stringView());
            if (user)
                ctx->live[std::string(UserClass)][row->objectId] = user;
        }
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

Request Runtime::makeRequest(Context& ctx, std::string operation)
{
    Request request;
    request.operation = std::move(operation);
    request.applicationId = ctx.applicationId;
    request.clientKey = ctx.clientKey;
    std::lock_guard lock(ctx.mutex);
    request.sessionToken = ctx.sessionToken;
    return request;
}

void Runtime::post(std::function<void()> completion)
{
    if (auto* faults = m_faults.load(); faults && faults->hold(completion))
        return;
    NS::dispatchMain(std::move(completion));
}

// MARK: Values

std::shared_ptr<Object> Runtime::objectFor(Context& ctx, const std::string& className, const std::string& objectId)
{
    {
        std::lock_guard lock(ctx.mutex);
        auto& ofClass = ctx.live[className];
        if (auto it = ofClass.find(objectId); it != ofClass.end())
            if (auto object = it->second.lock())
                return object;
    }
    auto made = makeObject(className);
    {
        auto& state = stateOf(*made);
        std::lock_guard lock(state.mutex);
        state.objectId = objectId;
    }
    std::lock_guard lock(ctx.mutex);
    auto& slot = ctx.live[className][objectId];
    if (auto existing = slot.lock())
        return existing;
    slot = made;
    return made;
}

namespace {
    void fill(ObjectState& state, const RecordRow& row)
    {
        state.objectId = row.objectId;
        state.createdAt = NS::Date::fromMillisecondsSince1970(row.createdAt);
        state.owner = row.owner;
    }

    // Keeps stored text to decode on first use.
    void keepPending(
        ObjectState& state, std::shared_ptr<const char> text, std::size_t size, const std::weak_ptr<Context>& ctx)
    {
        state.values.clear();
        state.pendingText = std::move(text);
        state.pendingSize = size;
        state.pendingContext = ctx;
    }
}

void Runtime::decodePending(ObjectState& state)
{
    if (!state.pendingText)
        return;
    auto text = std::move(state.pendingText);
    auto size = std::exchange(state.pendingSize, 0);
    auto ctx = state.pendingContext.lock();
    // The stores may have been opened again since the record was read: its values stay, and its references
    // resolve in the stores open now.
    std::function<std::shared_ptr<Object>(const std::string&, const std::string&)> resolver;
    if (ctx)
        resolver = ctx->resolver;
    else
        resolver = [this](const std::string& className, const std::string& objectId) {
            return objectFor(*context(), className, objectId);
        };
    auto data = parseChecked(std::string_view(text.get(), size));
    if (!data.is_object())
        return;
    for (auto& [key, encoded] : data.items())
        if (!state.values.contains(key)) // values written since are newer
            if (auto value = ValueCoder::decode(resolver, encoded))
                state.values.emplace(key, std::move(*value));
}

std::shared_ptr<Object> Runtime::materialize(Context& ctx, const RecordRow& row, bool freshInstance)
{
    std::shared_ptr<Object> object;
    if (freshInstance) {
        object = makeObject(row.className);
        std::lock_guard lock(ctx.mutex);
        ctx.live[row.className][row.objectId] = object;
    } else {
        object = objectFor(ctx, row.className, row.objectId);
    }
    auto& state = stateOf(*object);
    std::lock_guard lock(state.mutex);
    fill(state, row);
    if (state.dirty.empty()) {
        auto text = std::make_shared<const std::string>(row.data);
        keepPending(state, std::shared_ptr<const char>(text, text->data()), text->size(), ctx.weakSelf);
        return object;
    }
    // Unsaved edits of the live record win over the stored values.
    decodePending(state);
    auto data = parseChecked(row.data);
    if (data.is_object())
        for (auto& [key, encoded] : data.items())
            if (!state.dirty.contains(key))
                if (auto value = ValueCoder::decode(ctx.resolver, encoded))
                    state.values.insert_or_assign(key, std::move(*value));
    return object;
}

ObjectList Runtime::materializeAll(Context& ctx, RecordBatch&& batch)
{
    auto& rows = batch.rows;
    ObjectList objects(rows.size());
    if (rows.empty())
        return objects;
    // Rows whose record is not live: index and slot in the identity map. Slots keep their place while the map
    // grows and are never removed, so they can be filled after the lock was let go.
    std::vector<std::pair<std::size_t, std::weak_ptr<Object>*>> missing;
    {
        // One query answers for one class.
        std::lock_guard lock(ctx.mutex);
        auto& ofClass = ctx.live[rows.front().className];
        std::vector<std::weak_ptr<Object>*> slots(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            slots[i] = &ofClass.try_emplace(rows[i].objectId).first->second;
        // Liveness is read in a loop of its own, so that the reads of many records' counts are under way at once.
        std::vector<bool> gone(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            gone[i] = slots[i]->expired();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!gone[i])
                objects[i] = slots[i]->lock();
            if (!objects[i]) {
                slots[i]->reset(); // lets go of a gone record's bookkeeping now, while it is at hand
                missing.emplace_back(i, slots[i]);
            }
        }
    }
    std::vector<bool> filled(rows.size());
    if (!missing.empty()) {
        auto factory = factoryFor(rows.front().className);
        for (auto [i, slot] : missing) {
            auto object = factory ? factory() : nullptr;
            if (!object || object->recordClassName() != rows[i].className)
                object = makeObject(rows[i].className);
            // Nobody else sees the new record before it is published below, under the map's lock.
            auto& state = stateOf(*object);
            if (state.dirty.empty()) {
                fill(state, rows[i]);
                keepPending(state, std::move(batch.texts[i].first), batch.texts[i].second, ctx.weakSelf);
                filled[i] = true;
            }
            objects[i] = std::move(object);
        }
        std::lock_guard lock(ctx.mutex);
        for (auto [i, slot] : missing) {
            if (auto existing = slot->lock()) {
                // Another thread made the record meanwhile: that one stays the live one.
                objects[i] = std::move(existing);
                filled[i] = false;
            } else {
                *slot = objects[i];
            }
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (filled[i])
            continue;
        auto& state = stateOf(*objects[i]);
        std::unique_lock lock(state.mutex);
        if (!state.dirty.empty()) {
            lock.unlock();
            rows[i].data.assign(batch.texts[i].first.get(), batch.texts[i].second);
            materialize(ctx, rows[i]);
            continue;
        }
        fill(state, rows[i]);
        keepPending(state, std::move(batch.texts[i].first), batch.texts[i].second, ctx.weakSelf);
    }
    return objects;
}

std::shared_ptr<Object> Runtime::materialize(Context& ctx, const Json& record, bool freshInstance)
{
    return materialize(ctx, rowFromRecord(record), freshInstance);
}

std::pair<std::string, std::string> Runtime::session(Context& ctx)
{
    std::shared_ptr<User> user;
    std::string token;
    {
        std::lock_guard lock(ctx.mutex);
        user = ctx.currentUser;
        token = ctx.sessionToken;
    }
    if (!user)
        return {};
    auto& state = stateOf(*user);
    std::lock_guard userLock(state.mutex);
    return { state.objectId.value_or(""), token };
}

std::string Runtime::localOwner(Context& ctx)
{
    std::shared_ptr<User> user;
    {
        std::lock_guard lock(ctx.mutex);
        user = ctx.currentUser;
    }
    if (!user)
        return {};
    auto& state = stateOf(*user);
    std::lock_guard userLock(state.mutex);
    return state.objectId.value_or("");
}

// MARK: Saves

Outcome Runtime::uploadFiles(Context& ctx, const std::vector<std::pair<std::string, std::shared_ptr<File>>>& files)
{
    for (auto& [key, file] : files) {
        NS::Data bytes;
        std::string name;
        {
            std::lock_guard lock(file->m_mutex);
            if (file->m_url)
                continue;
            if (!file->m_data)
                return Outcome::failure(makeError(ErrorCode::FileNotFound));
            bytes = *file->m_data;
            name = file->m_name;
        }
        auto request = makeRequest(ctx, "upload");
        request.body = Json { { "name", name } };
        request.payload = bytes;
        auto response = ctx.send(request);
        if (response.error)
            return Outcome::failure(*response.error);
        auto storage = jsonText(response.body, "name");
        if (!isValidStorageName(storage))
            return Outcome::failure(makeError(ErrorCode::Internal));
        std::lock_guard lock(file->m_mutex);
        file->m_url = fileURLFor(storage);
    }
    return Outcome::success();
}

void Runtime::applySaved(Context& ctx, const std::shared_ptr<Object>& object, const Json& record,
    const std::map<std::string, std::uint64_t>& sent)
{
    auto row = rowFromRecord(record);
    auto& state = stateOf(*object);
    {
        std::lock_guard lock(state.mutex);
        if (!state.objectId) {
            state.objectId = row.objectId;
            state.createdAt = NS::Date::fromMillisecondsSince1970(row.createdAt);
        }
        state.owner = row.owner;
        for (auto& [key, generation] : sent)
            if (auto it = state.dirty.find(key); it != state.dirty.end() && it->second == generation)
                state.dirty.erase(it); // a write made while the save ran stays changed
    }
    bool isCurrent = false;
    {
        std::lock_guard lock(ctx.mutex);
        ctx.live[row.className][row.objectId] = object;
        isCurrent = ctx.currentUser == object;
    }
    if (m_localDatastore)
        ctx.device->updatePinned(row);
    if (isCurrent)
        ctx.device->saveCurrentUser(row);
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
                    localId = state.localId;
                    objectId = state.objectId.value_or("");
                }
                // Queued saves of this record go first, so that this save never overtakes them.
                if (ctx->device->hasQueued(localId, objectId)) {
                    drain(ctx);
                    if (ctx->device->hasQueued(localId, objectId))
                        return Outcome::failure(makeError(ErrorCode::ConnectionFailed));
                }
            }
            Snapshot changes;
            std::map<std::string, std::uint64_t> sent;
            std::optional<std::string> objectId;
            {
                std::lock_guard lock(state.mutex);
                for (auto& [key, generation] : state.dirty) {
                    changes.emplace(key, state.values.at(key));
                    sent.emplace(key, generation);
                }
                objectId = state.objectId;
            }
            if (state.className == UserClass) {
                std::lock_guard lock(ctx->mutex);
                if (ctx->currentUser != object)
                    return Outcome::failure(makeError(ErrorCode::AccessDenied));
            }
            if (objectId && changes.empty())
                return Outcome::success();
            std::vector<std::pair<std::string, std::shared_ptr<File>>> files;
            for (auto& [key, value] : changes) {
                ValueCoder::checkText(value, key); // before any upload: a refused save leaves no file behind
                if (value.isFile())
                    files.emplace_back(key, value.fileValue());
            }
            if (auto uploaded = uploadFiles(*ctx, files); !uploaded)
                return uploaded;
            Json encoded = Json::object();
            for (auto& [key, value] : changes)
                encoded[key] = ValueCoder::encode(value, nullptr, key);
            auto request = makeRequest(*ctx, "save");
            request.body = Json { { "className", state.className }, { "changes", std::move(encoded) } };
            if (objectId)
                request.body["objectId"] = *objectId;
            auto response = ctx->send(request);
            if (response.error)
                return Outcome::failure(*response.error);
            applySaved(*ctx, object, response.body, sent);
            return Outcome::success();
        },
        outcomeError);
}

void Runtime::saveEventually(const std::shared_ptr<Object>& object, BooleanResultBlock block)
{
    auto outcome = guarded<Outcome>(
        [&]() -> Outcome {
            auto ctx = context();
            auto& state = stateOf(*object);
            Snapshot changes;
            std::map<std::string, std::uint64_t> sent;
            QueuedSave entry;
            entry.requestId = randomHex(16);
            entry.className = state.className;
            // A queued save belongs to the user who made it; without one it could never be sent.
            entry.owner = localOwner(*ctx);
            if (entry.owner.empty())
                return Outcome::failure(makeError(ErrorCode::SessionMissing));
            {
                std::lock_guard lock(state.mutex);
                for (auto& [key, generation] : state.dirty) {
                    changes.emplace(key, state.values.at(key));
                    sent.emplace(key, generation);
                }
                if (state.objectId) {
                    entry.objectId = *state.objectId;
                } else {
                    if (state.localId.empty())
                        state.localId = "local-" + randomHex(12);
                    entry.localId = state.localId;
                }
            }
            if (state.className == UserClass) {
                std::lock_guard lock(ctx->mutex);
                if (ctx->currentUser != object)
                    return Outcome::failure(makeError(ErrorCode::AccessDenied));
            }
            std::vector<std::pair<std::string, std::shared_ptr<File>>> files;
            entry.changesText = ValueCoder::encodeText(changes, &files);
            for (auto& [key, value] : changes)
                entry.changedKeys.push_back(key);
            for (auto& [key, file] : files) {
                QueuedFile queued;
                {
                    std::lock_guard lock(file->m_mutex);
                    queued = { key, file->m_name, randomHex(8),
                        file->m_data ? file->m_data->vector() : std::vector<std::uint8_t>() };
                }
                std::lock_guard ctxLock(ctx->mutex);
                ctx->liveFiles[queued.token] = file;
                entry.files.push_back(std::move(queued));
            }
            ctx->device->enqueue(entry, !entry.objectId.empty() && m_localDatastore); // durable from here on
            {
                std::lock_guard lock(state.mutex);
                for (auto& [key, generation] : sent)
                    if (auto it = state.dirty.find(key); it != state.dirty.end() && it->second == generation)
                        state.dirty.erase(it);
            }
            {
                std::lock_guard lock(ctx->mutex);
                ctx->queuedCompletions[entry.requestId] = { object, block };
                if (!entry.localId.empty())
                    ctx->liveByLocalId[entry.localId] = object;
            }
            scheduleDrain();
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

bool Runtime::isAccessRefusal(ErrorCode code)
{
    return code == ErrorCode::ObjectNotFound || code == ErrorCode::AccessDenied;
}

void Runtime::rollBackPinned(
    Context& ctx, const std::string& owner, const std::map<std::string, std::string>& records, Request find)
{
    // The pinned copies took the refused changes when they were queued: they become the backend's copy again, with
    // the changes still waiting to be sent on top.
    std::map<std::string, std::vector<std::string>> idsByClass;
    for (auto& [id, className] : records)
        idsByClass[className].push_back(id);
    for (auto& [className, ids] : idsByClass) {
        find.body = Json { { "className", className }, { "ids", ids } };
        auto response = ctx.send(find);
        if (response.error) {
            NS::NSLog(
                "cloud: a refused save could not be undone on this device: " + response.error->localizedDescription);
            continue;
        }
        auto found = response.records;
        if (!found) {
            NS::NSLog("cloud: a refused save could not be undone on this device: the answer holds no records");
            continue;
        }
        for (std::size_t i = 0; i < found->size(); ++i) {
            auto row = std::move(found->rows[i]);
            if (row.owner != owner)
                continue;
            auto data = parseChecked(found->text(i));
            if (!data.is_object())
                continue;
            for (auto& changes : ctx.device->queuedChanges(row.objectId, owner))
                data.update(changes);
            row.data = data.dump();
            ctx.device->updatePinned(row);
        }
    }
}

std::size_t Runtime::drain(const std::shared_ptr<Context>& ctx)
{
    std::lock_guard draining(ctx->queueMutex);
    std::size_t applied = 0;
    for (;;) {
        // Only the signed-in user's saves go, under that user's session; the others wait for their user.
        auto [owner, token] = session(*ctx);
        if (owner.empty() || token.empty())
            break;
        auto request = [&, token = token](std::string operation) {
            auto made = makeRequest(*ctx, std::move(operation));
            made.sessionToken = token;
            return made;
        };
        std::vector<std::string> setAside;
        auto entries = ctx->device->peek(owner, 200, &setAside);
        for (auto& requestId : setAside) {
            std::pair<std::shared_ptr<Object>, BooleanResultBlock> completion;
            {
                std::lock_guard lock(ctx->mutex);
                if (auto it = ctx->queuedCompletions.find(requestId); it != ctx->queuedCompletions.end()) {
                    completion = std::move(it->second);
                    ctx->queuedCompletions.erase(it);
                }
            }
            if (completion.second)
                post([block = completion.second, keep = completion.first] {
                    block(false, makeError(ErrorCode::StoreCorrupt));
                });
        }
        if (entries.empty() && !setAside.empty())
            continue; // read on past the rows set aside
        if (entries.empty()) {
            std::lock_guard lock(ctx->mutex);
            ctx->failedDrains = 0;
            break;
        }
        // One batch: saves that do not depend on a record created earlier in the same batch; a save with
        // files goes alone, after its uploads.
        std::vector<QueuedSave> batch;
        std::set<std::string> creating;
        for (auto& entry : entries) {
            if (entry.objectId.empty()) {
                if (creating.contains(entry.localId))
                    break;
                if (auto id = ctx->device->objectIdForLocal(entry.localId))
                    entry.objectId = *id;
                else
                    creating.insert(entry.localId);
            }
            if (!entry.files.empty() && !batch.empty())
                break;
            batch.push_back(std::move(entry));
            if (!batch.back().files.empty())
                break;
        }
        bool transient = false;
        for (auto& file : batch.front().files) {
            auto upload = request("upload");
            upload.requestId = batch.front().requestId + "." + hashHex(file.key).substr(0, 16);
            upload.body = Json { { "name", file.visibleName } };
            upload.payload = NS::Data(file.bytes);
            auto response = ctx->send(upload);
            auto storage = jsonText(response.body, "name");
            if (response.error || !isValidStorageName(storage)) {
                transient = true;
                break;
            }
            batch.front().changes[file.key]
                = Json { { "__type", "File" }, { "name", storage }, { "visible", file.visibleName } };
            std::shared_ptr<File> live;
            {
                std::lock_guard lock(ctx->mutex);
                live = ctx->liveFiles[file.token].lock();
            }
            if (live) {
                std::lock_guard fileLock(live->m_mutex);
                live->m_url = fileURLFor(storage);
            }
        }
        Response response;
        if (!transient) {
            auto send = request("batch");
            auto items = Json::array();
            for (auto& entry : batch) {
                Json item { { "requestId", entry.requestId }, { "className", entry.className },
                    { "changes", entry.changes } };
                if (!entry.objectId.empty())
                    item["objectId"] = entry.objectId;
                items.push_back(std::move(item));
            }
            send.body = Json { { "items", std::move(items) } };
            response = ctx->send(send);
            transient = response.error.has_value() || !response.body.contains("results")
                || response.body["results"].size() != batch.size();
        }
        if (transient) {
            int failures;
            {
                std::lock_guard lock(ctx->mutex);
                failures = ++ctx->failedDrains;
                if (ctx->retryScheduled)
                    break;
                ctx->retryScheduled = true;
            }
            // Try again later with a growing pause (1 s, 2 s, … 64 s), or at once when the network returns.
            auto pause = std::chrono::seconds(1LL << std::min(failures - 1, 6));
            std::weak_ptr<Context> weak = ctx;
            NS::dispatchMain([weak, pause] {
                NS::RunLoop::main().scheduleTimer(std::chrono::duration_cast<NS::Duration>(pause), false, [weak] {
                    if (auto waiting = weak.lock()) {
                        std::lock_guard lock(waiting->mutex);
                        waiting->retryScheduled = false;
                    }
                    Runtime::shared().scheduleDrain();
                });
            });
            break;
        }
        std::vector<std::int64_t> done;
        std::vector<std::pair<std::int64_t, long>> refused;
        std::vector<std::pair<std::string, std::string>> localIds;
        std::vector<RecordRow> records;
        std::vector<std::optional<NS::Error>> errors;
        std::map<std::string, std::string> rollBack; // id → class of records whose refused changes the device holds
        auto& results = response.body["results"];
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (results[i].contains("record")) {
                done.push_back(batch[i].seq);
                auto row = rowFromRecord(results[i]["record"]);
                if (batch[i].objectId.empty())
                    localIds.emplace_back(batch[i].localId, row.objectId);
                records.push_back(row);
                errors.emplace_back();
            } else {
                auto code = results[i].value("error", 1L);
                errors.push_back(
                    NS::Error::make(ErrorDomain, code, makeError(static_cast<ErrorCode>(code)).localizedDescription));
                records.push_back(RecordRow {});
                // A record that is not this user's (or no longer exists) can never take the save: it goes. Any
                // other refusal stays on the device, aside, where it can be looked at; it is not sent again.
                if (isAccessRefusal(static_cast<ErrorCode>(code)))
                    done.push_back(batch[i].seq);
                else
                    refused.emplace_back(batch[i].seq, code);
                if (!batch[i].objectId.empty())
                    rollBack.emplace(batch[i].objectId, batch[i].className);
            }
        }
        std::vector<RecordRow> refreshed;
        for (auto& row : records)
            if (!row.objectId.empty())
                refreshed.push_back(row);
        ctx->device->completeQueued(done, localIds, refreshed, refused);
        if (!rollBack.empty() && m_localDatastore)
            rollBackPinned(*ctx, owner, rollBack, request("find"));
        // Hand the results to the live records and their completions.
        for (std::size_t i = 0; i < batch.size(); ++i) {
            std::shared_ptr<Object> object;
            std::pair<std::shared_ptr<Object>, BooleanResultBlock> completion;
            {
                std::lock_guard lock(ctx->mutex);
                if (auto it = ctx->queuedCompletions.find(batch[i].requestId); it != ctx->queuedCompletions.end()) {
                    completion = std::move(it->second);
                    ctx->queuedCompletions.erase(it);
                }
                if (!batch[i].localId.empty())
                    object = ctx->liveByLocalId[batch[i].localId].lock();
                if (!object && !records[i].objectId.empty())
                    object = ctx->live[records[i].className][records[i].objectId].lock();
            }
            if (errors[i]) {
                NS::NSLog("cloud: a queued save of a " + batch[i].className
                    + " record was refused: " + errors[i]->localizedDescription);
            } else {
                ++applied;
                if (object) {
                    auto& state = stateOf(*object);
                    std::lock_guard lock(state.mutex);
                    if (!state.objectId) {
                        state.objectId = records[i].objectId;
                        state.createdAt = NS::Date::fromMillisecondsSince1970(records[i].createdAt);
                    }
                    state.owner = records[i].owner;
                }
                if (object) {
                    std::lock_guard lock(ctx->mutex);
                    ctx->live[records[i].className][records[i].objectId] = object;
                    if (ctx->currentUser == object)
                        ctx->device->saveCurrentUser(records[i]);
                }
            }
            if (completion.second)
                post([block = completion.second, keep = completion.first, error = errors[i]] { block(!error, error); });
        }
    }
    return applied;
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
            RecordBatch rows;
            for (auto& object : objects) {
                if (!object)
                    continue;
                auto& state = stateOf(*object);
                if (auto fault = takeFault(testing::Operation::Pin, state.className))
                    return Outcome::failure(*fault);
                Snapshot values;
                RecordRow row;
                {
                    std::lock_guard lock(state.mutex);
                    // The device keeps copies of the signed-in user's records only.
                    if (!state.owner.empty() && state.owner != owner)
                        return Outcome::failure(makeError(ErrorCode::AccessDenied));
                    if (!state.objectId)
                        return Outcome::failure(makeError(ErrorCode::MissingObjectId));
                    row = RecordRow { state.className, *state.objectId, state.owner.empty() ? owner : state.owner,
                        state.createdAt ? state.createdAt->millisecondsSince1970() : 0, {} };
                    if (state.pendingText && state.values.empty()) {
                        // Not decoded and not written since it was read: its stored text is its full state.
                        rows.addShared(std::move(row), state.pendingText, state.pendingSize);
                        continue;
                    }
                    decodePending(state);
                    values = state.values;
                }
                Json data = Json::object();
                for (auto& [key, value] : values)
                    data[key] = ValueCoder::encode(value, nullptr, key);
                auto text = data.dump();
                rows.add(std::move(row), text);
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
                return { materializeAll(*ctx, ctx->device->findPinned(className, owner, ids)), std::nullopt };
            }
            auto request = makeRequest(*ctx, "find");
            request.body = Json { { "className", className } };
            if (ids)
                request.body["ids"] = *ids;
            auto response = ctx->send(request);
            if (response.error)
                return { std::nullopt, response.error };
            if (!response.records)
                return { std::nullopt, makeError(ErrorCode::Internal) };
            for (auto& row : response.records->rows)
                if (row.className != className || !isValidObjectId(row.objectId) || !isValidObjectId(row.owner))
                    return { std::nullopt, makeError(ErrorCode::Internal) };
            auto batch = std::move(*response.records);
            response.records.reset();
            return { materializeAll(*ctx, std::move(batch)), std::nullopt };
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

void Runtime::becomeCurrent(
    Context& ctx, const std::shared_ptr<User>& user, const std::string& token, const RecordRow& row)
{
    // The user's record goes first: a session file always has its user in the device store.
    ctx.device->saveCurrentUser(row);
    if (!NS::writeFileAtomically(
            sessionFile(ctx), std::span(reinterpret_cast<const std::uint8_t*>(token.data()), token.size())))
        NS::NSLog("cloud: the session cannot be kept on this device; it lasts for this run only");
    {
        std::lock_guard lock(ctx.mutex);
        ctx.currentUser = user;
        ctx.sessionToken = token;
        ctx.live[row.className][row.objectId] = user;
    }
    // Saves this user queued before (in an earlier session on this device) can go now.
    if (ctx.device->queueCount() > 0)
        scheduleDrain();
}

Outcome Runtime::signUp(const std::shared_ptr<User>& user)
{
    return guarded<Outcome>(
        [&]() -> Outcome {
            auto ctx = context();
            auto& state = stateOf(*user);
            Snapshot values;
            std::map<std::string, std::uint64_t> sent;
            std::string password;
            {
                std::lock_guard lock(state.mutex);
                if (state.objectId)
                    return Outcome::failure(makeError(ErrorCode::UsernameTaken));
                decodePending(state);
                values = state.values;
                sent = state.dirty;
                password = state.password.value_or("");
            }
            auto request = makeRequest(*ctx, "signUp");
            request.sessionToken.clear();
            Json data = Json::object();
            for (auto& [key, value] : values)
                ValueCoder::checkText(value, key);
            for (auto& [key, value] : values)
                if (key != "username" && key != "email")
                    data[key] = ValueCoder::encode(value, nullptr, key);
            auto textOf = [&](const char* key) {
                auto it = values.find(key);
                return it != values.end() && it->second.stringValue() ? *it->second.stringValue() : std::string();
            };
            request.body = Json { { "username", textOf("username") }, { "email", textOf("email") },
                { "password", password }, { "data", std::move(data) } };
            auto response = ctx->send(request);
            if (response.error)
                return Outcome::failure(*response.error);
            auto token = jsonText(response.body, "sessionToken");
            response.body.erase("sessionToken");
            {
                std::lock_guard lock(state.mutex);
                state.password.reset();
            }
            applySaved(*ctx, user, response.body, sent);
            becomeCurrent(*ctx, user, token, rowFromRecord(response.body));
            return Outcome::success();
        },
        outcomeError);
}

std::pair<std::shared_ptr<User>, NS::OptionalError> Runtime::logIn(
    const std::string& username, const std::string& password)
{
    using Result = std::pair<std::shared_ptr<User>, NS::OptionalError>;
    return guarded<Result>(
        [&]() -> Result {
            auto ctx = context();
            auto request = makeRequest(*ctx, "logIn");
            request.sessionToken.clear();
            request.body = Json { { "username", username }, { "password", password } };
            auto response = ctx->send(request);
            if (response.error)
                return { nullptr, response.error };
            auto token = jsonText(response.body, "sessionToken");
            response.body.erase("sessionToken");
            auto row = rowFromRecord(response.body);
            // A new instance for each log-in: its in-memory flags start afresh.
            auto user = std::dynamic_pointer_cast<User>(materialize(*ctx, row, true));
            if (!user)
                return { nullptr, makeError(ErrorCode::Internal) };
            becomeCurrent(*ctx, user, token, row);
            return { user, std::nullopt };
        },
        +[](NS::Error e) {
            return Result { nullptr, std::move(e) };
        });
}

std::shared_ptr<User> Runtime::currentUser()
{
    try {
        auto ctx = context();
        std::lock_guard lock(ctx->mutex);
        return ctx->currentUser;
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
        auto ctx = context();
        auto request = makeRequest(*ctx, "logOut");
        // The device lets go first: a session file left behind always names a session the backend knows.
        std::filesystem::remove(sessionFile(*ctx));
        ctx->device->clearCurrentUser();
        {
            std::lock_guard lock(ctx->mutex);
            ctx->currentUser.reset();
            ctx->sessionToken.clear();
        }
        if (!request.sessionToken.empty()) {
            auto response = ctx->send(request);
            if (response.error)
                NS::NSLog("cloud: the session could not be ended in the backend; it is ended on this device");
        }
    } catch (const Failure&) {
    } catch (const std::exception& e) {
        errorFrom(e);
    }
}

Outcome Runtime::requestPasswordReset(const std::string& email)
{
    return guarded<Outcome>(
        [&]() -> Outcome {
            auto ctx = context();
            auto request = makeRequest(*ctx, "reset");
            request.sessionToken.clear();
            request.body = Json { { "email", email } };
            auto response = ctx->send(request);
            if (response.error)
                return Outcome::failure(*response.error);
            return Outcome::success();
        },
        outcomeError);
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

void Runtime::injectFaults(Context& ctx, FaultInjection& faults)
{
    ctx.injecting = std::make_unique<FaultInjectingTransport>(*ctx.embedded, faults);
    ctx.transport = ctx.injecting.get(); // the embedded transport stays, for a request already under way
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
        injectFaults(*m_context, *faults);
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
    std::lock_guard draining(ctx->queueMutex); // no drain is writing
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
