#include "Backend.h"

#include "FileCopy.h"
#include "UnsyncedCommits.h"

#include "Cloud/Error.h"

#include <NS/Data.h>
#include <NS/EmailAddress.h>
#include <NS/Log.h>

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fmt/format.h>
#include <sys/stat.h>
#include <thread>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace Cloud::detail {

namespace {
    constexpr std::int64_t ResetLifetimeMs = 60 * 60 * 1000;
    constexpr std::int64_t SessionTouchIntervalMs = 24 * 60 * 60 * 1000;
    std::atomic<bool> quickPasswordHashes { false };

    // An Argon2id hash of the password in the library's own text form (parameters and salt included), or "" when
    // the hash could not be made.
    std::string hashPassword(const std::string& password)
    {
        bool quick = quickPasswordHashes;
        char hash[crypto_pwhash_STRBYTES] {};
        if (crypto_pwhash_str_alg(hash, password.c_str(), password.size(),
                quick ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE,
                quick ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13)
            != 0)
            return {};
        return hash;
    }

    // Writes the bytes into a new file `name` of `folder` and makes them durable with the file's folder entry;
    // answers their hash, or nothing (and no file) when they cannot be written. The name is new and random and
    // the file is part of the store only once its row is committed, so it is written in place: the folder is
    // synced and the bytes hashed on a second thread while this one writes and syncs the bytes.
    std::optional<std::string> writeNewFile(
        const std::string& folder, const std::string& name, std::span<const std::uint8_t> bytes)
    {
        auto path = folder + "/" + name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return std::nullopt;
        std::optional<std::string> hash;
        std::thread beside([&] {
            NS::syncFolder(folder);
            try {
                hash = hashHex(bytes);
            } catch (...) {
                hash.reset();
            }
        });
        bool ok = true;
        for (std::size_t done = 0; ok && done < bytes.size();) {
            auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            if (ok)
                done += static_cast<std::size_t>(n);
        }
        ok = ok && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        beside.join();
        if (!ok || !hash) {
            ::unlink(path.c_str());
            return std::nullopt;
        }
        return hash;
    }

    const char* Schema = R"sql(
        CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
        CREATE TABLE IF NOT EXISTS objects(
            class TEXT NOT NULL, id TEXT PRIMARY KEY, owner TEXT NOT NULL,
            created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, data TEXT NOT NULL);
        CREATE INDEX IF NOT EXISTS objects_by_class ON objects(class, owner, created_at);
        -- The latest creation time, read at every open, without a walk over every record (a store made before
        -- this index gets it at its first open by this version; older versions keep it up to date as any index).
        CREATE INDEX IF NOT EXISTS objects_by_created ON objects(created_at);
        -- username and email hold keys (NS::canonicalEmailAddress); key_form 2 marks this version's keys, 1 the
        -- previous version's (lower-cased, the domain as typed), 0 the keys versions before that made
        -- (case-folded, or before that ASCII-lowered); an earlier form is left on an account that could not be
        -- given new keys. The names as given are in the user's record.
        CREATE TABLE IF NOT EXISTS users(
            id TEXT PRIMARY KEY, username TEXT NOT NULL UNIQUE, email TEXT UNIQUE, password_hash TEXT NOT NULL,
            key_form INTEGER NOT NULL DEFAULT 0);
        -- created_at: when the session was made or last used (moved on at most once a day)
        CREATE TABLE IF NOT EXISTS sessions(token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL, created_at INTEGER NOT NULL);
        CREATE TABLE IF NOT EXISTS files(
            name TEXT PRIMARY KEY, owner TEXT NOT NULL, hash TEXT NOT NULL, size INTEGER NOT NULL, created_at INTEGER NOT NULL);
        CREATE TABLE IF NOT EXISTS requests(request_id TEXT PRIMARY KEY, owner TEXT NOT NULL, reply TEXT NOT NULL);
        CREATE TABLE IF NOT EXISTS resets(
            token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL, expires_at INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0);
        CREATE TABLE IF NOT EXISTS events(seq INTEGER PRIMARY KEY, name TEXT NOT NULL, created_at INTEGER NOT NULL);
    )sql";

    Response fail(ErrorCode code) { return Response::failure(makeError(code)); }

    std::string text(const Json& body, const char* key)
    {
        auto it = body.find(key);
        return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
    }

    bool isPlausibleEmail(const std::string& email)
    {
        auto at = email.find('@');
        if (at == std::string::npos || at == 0 || at + 1 >= email.size()
            || email.find('@', at + 1) != std::string::npos)
            return false;
        if (email.size() > 254)
            return false;
        for (unsigned char c : email)
            if (c <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == ',' || c == ';' || c == '"')
                return false;
        return true;
    }

    constexpr std::int64_t MaxResetTries = 5;
    // Typeable reset codes: 10 characters without look-alikes (no 0, 1, I, L, O), about 49 bits, shown in two
    // groups of five. With MaxResetTries per code, guessing one is out of reach.
    constexpr std::string_view ResetCodeAlphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";

    std::string newResetCode()
    {
        std::string code;
        for (int i = 0; i < 10; ++i)
            code += ResetCodeAlphabet[randombytes_uniform(static_cast<std::uint32_t>(ResetCodeAlphabet.size()))];
        return code;
    }

    // As typed back: blanks and dashes between the groups dropped, letters in either case.
    std::string normalizedResetCode(std::string_view typed)
    {
        std::string code;
        for (char c : typed) {
            if (c == ' ' || c == '-' || c == '\t')
                continue;
            code += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        return code;
    }

    std::string resetCodeHash(const std::string& userId, const std::string& code)
    {
        return hashHex(userId + ":" + code);
    }

    // What the reset mail says.
    Client::ResetMail resetMail(const std::string& to, const std::string& code)
    {
        Client::ResetMail mail;
        mail.to = to;
        mail.subject = "Your Keepsake password reset code";
        mail.body
            = fmt::format("Someone asked to reset the password of the Keepsake account of this address.\n"
                          "\n"
                          "Your reset code is:\n"
                          "\n"
                          "    {}-{}\n"
                          "\n"
                          "To choose a new password, first close Keepsake on the computer that keeps your Keepsake\n"
                          "records (the reset cannot run while Keepsake is open there), then run:\n"
                          "\n"
                          "    keepsake --reset-password\n"
                          "\n"
                          "(or scripts/run --reset-password in Keepsake's folder) and give this address, the code\n"
                          "and the new password twice. The code works once, for one hour from this mail, and\n"
                          "stops working after {} wrong tries; asking for another reset makes this one void.\n"
                          "The new password ends every session of the account: log in again with it.\n"
                          "\n"
                          "If you did not ask for this, you can ignore this message: your password stays as it is.\n",
                code.substr(0, 5), code.substr(5), MaxResetTries);
        return mail;
    }

    bool hasColumn(Database& db, const char* table, const char* column)
    {
        Statement s(db, "SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
        s.bindAll(std::string_view(table), std::string_view(column));
        return s.step();
    }

    std::mutex configuredMailMutex;
    OutgoingMail configuredMail;

}

void setOutgoingMail(OutgoingMail mail)
{
    std::lock_guard lock(configuredMailMutex);
    configuredMail = std::move(mail);
}

OutgoingMail outgoingMail()
{
    std::lock_guard lock(configuredMailMutex);
    return configuredMail;
}

Backend::Backend(std::string folder, std::string outbox)
    : m_folder(std::move(folder))
    , m_files(m_folder + "/files")
    , m_outbox(std::move(outbox))
    , m_staging(m_files)
{
    std::filesystem::create_directories(m_files);
    ::chmod(m_folder.c_str(), 0700);
    ::chmod(m_files.c_str(), 0700);
    // A session kept on the device shows that this store held data. One it does not know is no damage: the
    // device is signed out (see knowsSession).
    StoreCheck check;
    check.heldData = readSessionFile(m_folder + "/session").has_value();
    check.tables = { "meta", "objects", "users", "sessions", "files", "requests", "resets", "events" };
    m_db = std::make_unique<Database>(m_folder + "/backend.sqlite", "backend store", check);
    m_db->exec(Schema);
    rekeyEarlierUsers();
    m_db->markSetUp();
    Statement last(*m_db, "SELECT coalesce(max(created_at), 0) FROM objects");
    if (last.step())
        m_lastCreated = last.integer(0);
}

Backend::~Backend() = default;

bool Backend::knowsSession(const std::string& token)
{
    std::lock_guard lock(m_mutex);
    Statement known(*m_db, "SELECT 1 FROM sessions WHERE token_hash = ?");
    known.bindAll(hashHex(token));
    return known.step();
}

void Backend::abandon()
{
    if (m_db)
        m_db->abandon();
}

Response Backend::handle(const Request& request)
{
    std::lock_guard lock(m_mutex);
    try {
        // The client key must match the one this application's store was created with.
        auto keyHash = hashHex(request.clientKey);
        Statement known(*m_db, "SELECT value FROM meta WHERE key = 'client_key'");
        if (known.step()) {
            if (known.text(0) != keyHash)
                return fail(ErrorCode::InvalidClientKey);
        } else {
            Statement(*m_db, "INSERT INTO meta(key, value) VALUES('client_key', ?)").bindAll(keyHash).run();
        }
        return dispatch(request);
    } catch (const StoreError& e) {
        NS::NSLog(std::string("backend: ") + e.what());
        return fail(e.isCorrupt() ? ErrorCode::StoreCorrupt : ErrorCode::Internal);
    } catch (const Json::exception&) {
        NS::NSLog("backend: a stored record cannot be read"); // the parser's message may quote stored text
        return fail(ErrorCode::StoreCorrupt);
    } catch (const std::exception& e) {
        NS::NSLog(std::string("backend: request failed: ") + e.what());
        return fail(ErrorCode::Internal);
    }
}

Response Backend::dispatch(const Request& request)
{
    const auto& op = request.operation;
    if (op == "signUp")
        return signUp(request);
    if (op == "logIn")
        return logIn(request);
    if (op == "logOut")
        return logOut(request);
    if (op == "reset")
        return reset(request);
    if (op == "redeemReset")
        return redeemReset(request);
    if (op == "event")
        return event(request);
    auto user = sessionUser(request);
    if (!user)
        return fail(ErrorCode::SessionMissing);
    if (op == "save")
        return save(request, *user);
    if (op == "sync")
        return sync(request);
    if (op == "batch")
        return batch(request, *user);
    if (op == "find")
        return find(request, *user);
    if (op == "delete")
        return remove(request, *user);
    if (op == "stageFile")
        return stageFile(request, *user);
    if (op == "stagePart")
        return stagePart(request, *user);
    if (op == "upload")
        return upload(request, *user);
    if (op == "download")
        return download(request, *user);
    return fail(ErrorCode::InvalidQuery);
}

std::optional<std::string> Backend::sessionUser(const Request& request)
{
    if (request.sessionToken.empty())
        return std::nullopt;
    auto tokenHash = hashHex(request.sessionToken);
    Statement s(*m_db, "SELECT user_id, created_at FROM sessions WHERE token_hash = ?");
    s.bindAll(tokenHash);
    if (!s.step())
        return std::nullopt;
    auto user = s.text(0);
    auto lastUsed = s.integer(1);
    s.reset();
    // An idle session has ended. Its row stays until the device lets go of it (log-out, or the next sign-in
    // there), since the device's session file must always name a session this store knows.
    auto now = nowMilliseconds();
    if (now - lastUsed >= SessionIdleLimitMs)
        return std::nullopt;
    if (now - lastUsed >= SessionTouchIntervalMs)
        Statement(*m_db, "UPDATE sessions SET created_at = ? WHERE token_hash = ?").bindAll(now, tokenHash).run();
    return user;
}

void Backend::rekeyEarlierUsers()
{
    if (!hasColumn(*m_db, "users", "key_form"))
        m_db->exec("ALTER TABLE users ADD COLUMN key_form INTEGER NOT NULL DEFAULT 0");
    // The keys come from the name and address each record holds as they were given at sign-up (never changed
    // since). An account whose record cannot be read, or whose new key another account holds already, keeps
    // its keys of that time and is found by them.
    struct Earlier {
        std::string id;
        std::string data;
        bool hasEmail;
    };
    std::vector<Earlier> earlier;
    {
        Statement s(*m_db,
            "SELECT u.id, coalesce(o.data, ''), u.email IS NOT NULL FROM users u LEFT JOIN objects o ON o.id = u.id "
            "WHERE u.key_form < 2");
        while (s.step())
            earlier.push_back({ s.text(0), s.text(1), s.integer(2) != 0 });
    }
    if (earlier.empty())
        return;
    Database::Transaction tx(*m_db);
    for (auto& user : earlier) {
        auto data = parseChecked(user.data);
        if (!data.is_object())
            continue;
        auto username = text(data, "username");
        auto email = text(data, "email");
        if (canonical(username).empty() || user.hasEmail == canonical(email).empty())
            continue;
        Statement update(*m_db, "UPDATE OR IGNORE users SET username = ?, email = ?, key_form = 2 WHERE id = ?");
        update.bind(1, canonical(username));
        if (user.hasEmail)
            update.bind(2, canonical(email));
        else
            update.bindNull(2);
        update.bind(3, user.id).run();
    }
    tx.commit();
}

std::optional<std::string> Backend::userWith(const char* column, const std::string& typed)
{
    auto key = canonical(typed);
    if (key.empty())
        return std::nullopt;
    // An account an earlier version kept (and that could not be given new keys) is found by its keys of that
    // time. The previous version's key (the domain as typed) matches only the very spelling its account was
    // kept by, so it goes first: an account that could not move because another spelling of its mailbox holds
    // the new key still logs in. This version's key comes next, and the case-folded keys of the versions before
    // (which merge different mailboxes, "strasse" with "straße") last.
    Statement s(*m_db,
        fmt::format("SELECT id FROM users WHERE (key_form = 2 AND {0} = ?) OR (key_form = 1 AND {0} = ?) "
                    "OR (key_form = 0 AND {0} IN (?, ?)) ORDER BY CASE key_form WHEN 1 THEN 0 WHEN 2 THEN 1 ELSE 2 "
                    "END LIMIT 1",
            column));
    s.bindAll(key, lowerCasedCanonical(typed), caseFoldedCanonical(typed), earlierCanonical(typed));
    if (!s.step())
        return std::nullopt;
    return s.text(0);
}

bool Backend::isTaken(const char* column, const std::string& typed)
{
    if (userWith(column, typed))
        return true;
    // An account that kept an earlier key which is this key too.
    Statement s(*m_db, fmt::format("SELECT 1 FROM users WHERE {} = ?", column));
    s.bindAll(canonical(typed));
    return s.step();
}

std::string Backend::signedUpAddress(const std::string& userId)
{
    Statement s(*m_db, "SELECT data FROM objects WHERE id = ? AND class = ?");
    s.bindAll(userId, std::string(UserClass));
    if (!s.step())
        return {};
    auto data = parseChecked(s.textView(0));
    return data.is_object() ? NS::cleanEmailAddress(text(data, "email")) : std::string();
}

std::int64_t Backend::nextCreated()
{
    m_lastCreated = std::max(nowMilliseconds(), m_lastCreated + 1);
    return m_lastCreated;
}

std::string Backend::newObjectId()
{
    for (;;) {
        auto id = randomAlphanumeric(10);
        Statement s(*m_db, "SELECT 1 FROM objects WHERE id = ?");
        s.bindAll(id);
        if (!s.step())
            return id;
    }
}

Json Backend::recordJson(const std::string& className, const std::string& id, const std::string& owner,
    std::int64_t created, const Json& data) const
{
    return Json { { "className", className }, { "objectId", id }, { "owner", owner }, { "createdAt", created },
        { "data", data } };
}

Response Backend::startSession(const std::string& userId, std::int64_t created, const std::string& dataText)
{
    auto token = randomHex(32);
    Statement(*m_db, "INSERT INTO sessions(token_hash, user_id, created_at) VALUES(?, ?, ?)")
        .bindAll(hashHex(token), userId, nowMilliseconds())
        .run();
    Response r;
    r.body = recordJson(std::string(UserClass), userId, userId, created, parseOrThrow(dataText));
    r.body["sessionToken"] = token;
    return r;
}

Response Backend::signUp(const Request& request)
{
    const auto& body = request.body;
    auto username = text(body, "username");
    auto email = text(body, "email");
    auto password = text(body, "password");
    if (canonical(username).empty())
        return fail(ErrorCode::UsernameMissing);
    if (password.empty())
        return fail(ErrorCode::PasswordMissing);
    // An address is kept as given (cleaned of blanks around it and of invisible characters) and must be a
    // mailbox our mail can reach.
    email = NS::cleanEmailAddress(email);
    username = NS::cleanEmailAddress(username);
    if (!text(body, "email").empty() && !NS::isValidMailbox(email))
        return fail(ErrorCode::EmailInvalid);
    Json data = body.contains("data") && body["data"].is_object() ? body["data"] : Json::object();
    for (auto& [key, value] : data.items())
        if (!isValidKey(key) || !isValidEncodedValue(value) || key == "username" || key == "email" || key == "password")
            return fail(ErrorCode::InvalidValue);
    for (auto& [key, value] : data.items())
        if (!namesOnlyFilesOf(value, std::string()))
            return fail(ErrorCode::AccessDenied); // a new account owns no file yet

    auto hash = hashPassword(password);
    if (hash.empty())
        return fail(ErrorCode::Internal);

    Database::Transaction tx(*m_db);
    if (isTaken("username", username))
        return fail(ErrorCode::UsernameTaken);
    if (!email.empty() && isTaken("email", email))
        return fail(ErrorCode::EmailTaken);
    auto id = newObjectId();
    auto created = nextCreated();
    data["username"] = username;
    if (!email.empty())
        data["email"] = email;
    auto dataText = data.dump();
    Statement(*m_db, "INSERT INTO objects(class, id, owner, created_at, updated_at, data) VALUES(?, ?, ?, ?, ?, ?)")
        .bindAll(std::string(UserClass), id, id, created, created, dataText)
        .run();
    Statement insertUser(
        *m_db, "INSERT INTO users(id, username, email, password_hash, key_form) VALUES(?, ?, ?, ?, 2)");
    insertUser.bindAll(id, canonical(username));
    if (email.empty())
        insertUser.bindNull(3);
    else
        insertUser.bind(3, canonical(email));
    insertUser.bind(4, std::string_view(hash)).run();
    auto reply = startSession(id, created, dataText);
    tx.commit();
    return reply;
}

Response Backend::logIn(const Request& request)
{
    auto password = text(request.body, "password");
    auto userId = userWith("username", text(request.body, "username"));
    Statement s(*m_db,
        "SELECT u.id, u.password_hash, o.created_at, o.data FROM users u JOIN objects o ON o.id = u.id WHERE "
        "u.id = ?");
    s.bindAll(userId.value_or(""));
    if (!userId || password.empty() || !s.step()) {
        // As long as a wrong password takes: the answer's timing never tells whether the account exists.
        static const std::string dummy = hashPassword("unused");
        if (!dummy.empty() && crypto_pwhash_str_verify(dummy.c_str(), password.c_str(), password.size()) == 0)
            NS::NSLog("backend: a password matched the stand-in hash");
        return fail(ErrorCode::InvalidLogin);
    }
    auto hash = s.text(1);
    if (crypto_pwhash_str_verify(hash.c_str(), password.c_str(), password.size()) != 0)
        return fail(ErrorCode::InvalidLogin);
    auto id = s.text(0);
    auto created = s.integer(2);
    auto data = s.text(3);
    s.reset();
    return startSession(id, created, data);
}

Response Backend::logOut(const Request& request)
{
    if (!request.sessionToken.empty())
        Statement(*m_db, "DELETE FROM sessions WHERE token_hash = ?").bindAll(hashHex(request.sessionToken)).run();
    return {};
}

Response Backend::reset(const Request& request)
{
    auto typed = text(request.body, "email");
    if (!isPlausibleEmail(canonical(typed)))
        return fail(ErrorCode::EmailInvalid);
    // Without a composer no reset mail can be written for any address: one answer for all of them.
    auto outgoing = outgoingMail();
    if (!outgoing.compose) {
        NS::NSLog("backend: no reset mail can be written: nothing composes it");
        return fail(ErrorCode::Internal);
    }
    // The answer is the same whether or not an account has the address, and whether or not its address can be
    // mailed: only the console is told why no mail was written.
    auto found = userWith("email", typed);
    if (!found)
        return {};
    auto userId = *found;
    // The mail goes to the address the account was signed up with, never to the spelling typed now.
    auto to = signedUpAddress(userId);
    if (to.empty()) {
        NS::NSLog("backend: no reset mail was written: the account has no address to mail a code to");
        return {};
    }
    auto code = newResetCode();
    auto mail = outgoing.compose(resetMail(to, code));
    if (mail.empty()) {
        NS::NSLog("backend: no reset mail was written: the account's address cannot be mailed");
        return {}; // no code is issued: the account's earlier code, if any, stays as it was
    }
    Database::Transaction tx(*m_db);
    // Only the newest code of an account works.
    Statement(*m_db, "DELETE FROM resets WHERE user_id = ?").bindAll(userId).run();
    Statement(*m_db, "INSERT INTO resets(token_hash, user_id, expires_at, used) VALUES(?, ?, ?, 0)")
        .bindAll(resetCodeHash(userId, code), userId, nowMilliseconds() + ResetLifetimeMs)
        .run();
    std::filesystem::create_directories(m_outbox);
    ::chmod(m_outbox.c_str(), 0700);
    auto path = m_outbox + "/reset-" + randomAlphanumeric(16) + ".eml";
    if (!NS::writeFileAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(mail.data()), mail.size())))
        return fail(ErrorCode::Internal);
    tx.commit();
    if (outgoing.written)
        outgoing.written(path);
    return {};
}

Response Backend::redeemReset(const Request& request)
{
    auto password = text(request.body, "password");
    if (password.empty())
        return fail(ErrorCode::PasswordMissing);
    auto userId = userWith("email", text(request.body, "email"));
    if (!userId)
        return fail(ErrorCode::InvalidResetCode);
    Database::Transaction tx(*m_db);
    // `used` counts the tries: a code tried MaxResetTries times without success is spent.
    Statement live(*m_db,
        "SELECT token_hash FROM resets WHERE user_id = ? AND expires_at > ? AND used < ? "
        "ORDER BY expires_at DESC LIMIT 1");
    live.bindAll(*userId, nowMilliseconds(), MaxResetTries);
    if (!live.step())
        return fail(ErrorCode::InvalidResetCode);
    auto stored = live.text(0);
    live.reset();
    auto tried = resetCodeHash(*userId, normalizedResetCode(text(request.body, "code")));
    if (tried.size() != stored.size() || sodium_memcmp(tried.data(), stored.data(), tried.size()) != 0) {
        Statement(*m_db, "UPDATE resets SET used = used + 1 WHERE token_hash = ?").bindAll(stored).run();
        tx.commit();
        return fail(ErrorCode::InvalidResetCode);
    }
    auto hash = hashPassword(password);
    if (hash.empty())
        return fail(ErrorCode::Internal);
    Statement(*m_db, "UPDATE users SET password_hash = ? WHERE id = ?").bindAll(std::string_view(hash), *userId).run();
    Statement(*m_db, "DELETE FROM resets WHERE user_id = ?").bindAll(*userId).run();
    // Every session of the account ends. The rows stay (as idle ones do) until a device lets go of them.
    Statement(*m_db, "UPDATE sessions SET created_at = 0 WHERE user_id = ?").bindAll(*userId).run();
    tx.commit();
    Response r;
    r.body = Json { { "user", *userId } };
    return r;
}

Response Backend::event(const Request& request)
{
    auto name = text(request.body, "name");
    if (name.empty() || name.size() > 64)
        return fail(ErrorCode::InvalidValue);
    Statement(*m_db, "INSERT INTO events(name, created_at) VALUES(?, ?)").bindAll(name, nowMilliseconds()).run();
    return {};
}

bool Backend::isFileOf(const std::string& name, const std::string& user)
{
    std::lock_guard lock(m_mutex);
    try {
        Statement s(*m_db, "SELECT 1 FROM files WHERE name = ? AND owner = ?");
        s.bindAll(name, user);
        return s.step();
    } catch (const StoreError& e) {
        NS::NSLog(std::string("backend: ") + e.what());
        return false;
    }
}

bool Backend::namesOnlyFilesOf(const Json& value, const std::string& user)
{
    if (value.is_array())
        return std::all_of(
            value.begin(), value.end(), [&](const Json& element) { return namesOnlyFilesOf(element, user); });
    if (!value.is_object() || value.value("__type", std::string()) != "File")
        return true;
    auto name = text(value, "name");
    if (name.empty())
        return true; // names no stored file
    Statement s(*m_db, "SELECT 1 FROM files WHERE name = ? AND owner = ?");
    s.bindAll(name, user);
    return s.step();
}

std::optional<Response> Backend::storedReply(const std::string& requestId, const std::string& user)
{
    if (requestId.empty())
        return std::nullopt;
    Statement seen(*m_db, "SELECT reply FROM requests WHERE request_id = ? AND owner = ?");
    seen.bindAll(requestId, user);
    if (!seen.step())
        return std::nullopt;
    Response r;
    r.body = parseOrThrow(seen.textView(0));
    return r;
}

void Backend::rememberReply(const std::string& requestId, const std::string& user, const Json& body)
{
    if (!requestId.empty())
        Statement(*m_db, "INSERT INTO requests(request_id, owner, reply) VALUES(?, ?, ?)")
            .bindAll(requestId, user, body.dump())
            .run();
}

Response Backend::applySave(const std::string& requestId, const Json& body, const std::string& user)
{
    if (auto reply = storedReply(requestId, user))
        return *reply;
    auto className = text(body, "className");
    auto id = text(body, "objectId");
    if (!isValidClassName(className))
        return fail(ErrorCode::InvalidClassName);
    const Json empty = Json::object();
    const Json& changes = body.contains("changes") && body["changes"].is_object() ? body["changes"] : empty;
    for (auto& [key, value] : changes.items()) {
        if (!isValidKey(key) || !isValidChange(value))
            return fail(ErrorCode::InvalidValue);
        if (className == UserClass && (key == "username" || key == "email" || key == "password"))
            return fail(ErrorCode::InvalidValue);
        // A record may hold only files its owner uploaded.
        if (!namesOnlyFilesOf(isListAppend(value) ? value.find(AppendMarker).value() : value, user))
            return fail(ErrorCode::AccessDenied);
    }

    Json data;
    std::int64_t created = 0;
    std::string owner = user;
    auto now = nowMilliseconds();
    if (id.empty()) {
        if (className == UserClass)
            return fail(ErrorCode::InvalidClassName); // user records come from sign-up only
        id = newObjectId();
        created = nextCreated();
        data = Json::object();
        for (auto& [key, value] : changes.items())
            applyChange(data, key, value);
        Statement(*m_db, "INSERT INTO objects(class, id, owner, created_at, updated_at, data) VALUES(?, ?, ?, ?, ?, ?)")
            .bindAll(className, id, user, created, now, data.dump())
            .run();
    } else {
        Statement row(*m_db, "SELECT created_at, data FROM objects WHERE id = ? AND class = ? AND owner = ?");
        row.bindAll(id, className, user);
        if (!row.step())
            return fail(ErrorCode::ObjectNotFound);
        created = row.integer(0);
        data = parseOrThrow(row.textView(1));
        row.reset();
        // Key-level merge: other keys keep what other writers stored; an append adds to the stored list, once
        // per request id (a batch sent again after a lost reply is answered from its remembered reply).
        for (auto& [key, value] : changes.items())
            applyChange(data, key, value);
        Statement(*m_db, "UPDATE objects SET data = ?, updated_at = ? WHERE id = ?")
            .bindAll(data.dump(), now, id)
            .run();
    }
    Response r;
    r.body = recordJson(className, id, owner, created, data);
    rememberReply(requestId, user, r.body);
    return r;
}

// A save asked to defer its sync ("deferSync", within a group of saves on the client) is committed without
// waiting for the disk: its reply says it is applied, and the group's "sync" says when it is durable.
Response Backend::save(const Request& request, const std::string& user)
{
    std::optional<UnsyncedCommits> unsynced;
    if (auto defer = request.body.find("deferSync");
        defer != request.body.end() && defer->is_boolean() && defer->get<bool>())
        unsynced.emplace(*m_db);
    Database::Transaction tx(*m_db);
    auto r = applySave(request.requestId, request.body, user);
    if (!r.error)
        tx.commit();
    return r;
}

// Every commit so far made durable.
Response Backend::sync(const Request&)
{
    if (!m_db->syncLog())
        return fail(ErrorCode::Internal);
    return {};
}

Response Backend::batch(const Request& request, const std::string& user)
{
    const auto& items = request.body.value("items", Json::array());
    Response reply;
    reply.body["results"] = Json::array();
    Database::Transaction tx(*m_db);
    for (auto& item : items) {
        auto r = applySave(text(item, "requestId"), item, user);
        if (r.error)
            reply.body["results"].push_back(Json { { "error", r.error->code } });
        else
            reply.body["results"].push_back(Json { { "record", r.body } });
    }
    tx.commit();
    return reply;
}

Response Backend::find(const Request& request, const std::string& user)
{
    auto className = text(request.body, "className");
    if (!isValidClassName(className))
        return fail(ErrorCode::InvalidClassName);
    bool byIds = request.ids || request.body.contains("ids");
    if (request.ids ? !request.ids->json || request.ids->json->empty() || request.ids->json->front() != '['
                    : byIds && !request.body["ids"].is_array())
        return fail(ErrorCode::InvalidQuery);
    std::string dumped = byIds && !request.ids ? request.body["ids"].dump() : std::string();
    std::string_view ids = request.ids ? std::string_view(*request.ids->json) : std::string_view(dumped);
    // By ids, the ids lead: each is looked up by its key, and the rows are put in order of creation after.
    Statement s(*m_db,
        byIds ? "SELECT o.id, o.owner, o.created_at, o.data, o.rowid FROM json_each(?3) j CROSS JOIN objects o ON o.id "
                "= j.value WHERE o.class = ?1 AND o.owner = ?2"
              : "SELECT id, owner, created_at, data FROM objects WHERE class = ? AND owner = ? ORDER BY created_at");
    s.bindAll(className, user);
    if (byIds)
        s.bind(3, ids);
    // The records go back as their stored texts, checked (one JSON object, nesting within the limit) but not
    // parsed into values and written out again.
    auto found = std::make_shared<RecordBatch>();
    auto expected = !byIds ? 0
        : request.ids      ? std::min(request.ids->count, ids.size() / 3)
                           : request.body["ids"].size();
    bool unreadable = readRecords(*m_db, s, *found, className, byIds, expected);
    if (unreadable)
        NS::NSLog("backend: a stored record cannot be read; it is left out of the answer");
    Response r;
    r.body = Json { { "count", found->size() } };
    r.records = std::move(found);
    return r;
}

Response Backend::remove(const Request& request, const std::string& user)
{
    auto className = text(request.body, "className");
    auto id = text(request.body, "objectId");
    if (className == UserClass)
        return fail(ErrorCode::AccessDenied);
    Statement(*m_db, "DELETE FROM objects WHERE id = ? AND class = ? AND owner = ?").bindAll(id, className, user).run();
    if (m_db->changes() == 0)
        return fail(ErrorCode::ObjectNotFound);
    return {};
}

// A file whose bytes come in pieces while they are still being made: it becomes part of the store only when an
// upload names it ("stage"), which makes it durable and commits its row.
Response Backend::stageFile(const Request& request, const std::string& user)
{
    auto token = m_staging.begin(user, text(request.body, "name"));
    if (!token)
        return fail(ErrorCode::Internal);
    Response r;
    r.body = Json { { "stage", *token } };
    return r;
}

Response Backend::stagePart(const Request& request, const std::string& user)
{
    if (!request.payload)
        return fail(ErrorCode::InvalidValue);
    if (!m_staging.append(text(request.body, "stage"), user, request.payload->span()))
        return fail(ErrorCode::FileNotFound);
    return {};
}

Response Backend::upload(const Request& request, const std::string& user)
{
    if (auto reply = storedReply(request.requestId, user))
        return *reply;
    // A staged file of this user is taken as it is; any other upload (or one whose staged file is gone) carries
    // its bytes.
    if (auto stage = text(request.body, "stage"); !stage.empty())
        if (auto claimed = m_staging.claim(stage, user))
            return recordUpload(request, user, claimed->name, claimed->hash, claimed->size);
    if (request.payloadFile)
        return uploadFromFile(request, user);
    if (!request.payload)
        return fail(ErrorCode::InvalidValue);
    auto name = storageNameFor(text(request.body, "name"));
    auto bytes = request.payload->span();
    auto hash = writeNewFile(m_files, name, bytes);
    if (!hash)
        return fail(ErrorCode::Internal);
    return recordUpload(request, user, name, *hash, static_cast<std::int64_t>(bytes.size()));
}

// The `files` row that makes a written file part of the store. It is committed without a sync of its own: a record
// can name the file only by a save committed after it in the same log, whose sync makes the row durable too.
// Without such a save a lost row leaves only bytes nothing names.
Response Backend::recordUpload(const Request& request, const std::string& user, const std::string& name,
    const std::string& hash, std::int64_t size)
{
    UnsyncedCommits unsynced(*m_db);
    Database::Transaction tx(*m_db);
    Statement(*m_db, "INSERT INTO files(name, owner, hash, size, created_at) VALUES(?, ?, ?, ?, ?)")
        .bindAll(name, user, hash, size, nowMilliseconds())
        .run();
    Response r;
    r.body = Json { { "name", name } };
    rememberReply(request.requestId, user, r.body);
    tx.commit();
    return r;
}

Response Backend::download(const Request& request, const std::string& user)
{
    auto name = text(request.body, "name");
    if (!isValidStorageName(name))
        return fail(ErrorCode::InvalidFileURL);
    Statement s(*m_db, "SELECT hash FROM files WHERE name = ? AND owner = ?");
    s.bindAll(name, user);
    if (!s.step())
        return fail(ErrorCode::FileNotFound);
    auto expected = s.text(0);
    auto data = NS::Data::dataWithContentsOfFile(m_files + "/" + name);
    if (!data || hashHex(data->span()) != expected)
        return fail(ErrorCode::FileNotFound);
    Response r;
    r.payload = std::move(*data);
    return r;
}

// The bytes are copied from the file, a piece at a time: a movie is never held in memory whole.
Response Backend::uploadFromFile(const Request& request, const std::string& user)
{
    auto name = storageNameFor(text(request.body, "name"));
    auto copied = copyFileAtomically(*request.payloadFile, m_files + "/" + name);
    if (!copied)
        return fail(ErrorCode::FileNotFound);
    return recordUpload(request, user, name, copied->hash, copied->size);
}

void setQuickPasswordHashesForTesting(bool quick) { quickPasswordHashes = quick; }

} // namespace Cloud::detail
