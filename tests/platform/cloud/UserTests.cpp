#include "CloudTestSupport.h"

#include <NS/EmailAddress.h>
#include <NS/Log.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sys/stat.h>

using namespace cloudtest;

namespace {

class UserTest : public CloudTest {
protected:
    NS::OptionalError signUpError(const std::string& name, const std::string& email, const std::string& password)
    {
        auto user = TestUser::create();
        user->setUsername(name);
        user->setEmail(email);
        user->setPassword(password);
        std::optional<NS::OptionalError> result;
        user->signUpInBackground([&](bool ok, const NS::OptionalError& error) {
            EXPECT_EQ(ok, !error);
            result = error;
        });
        settle([&] { return result.has_value(); });
        return result.value_or(NS::OptionalError {});
    }

    // The id of the account a log-in with the name (and the tests' password) reaches, or nothing.
    std::optional<std::string> loggedInId(const std::string& name)
    {
        auto user = logIn(name, Password).first;
        return user ? user->objectId() : std::nullopt;
    }

    NS::OptionalError resetError(const std::string& email)
    {
        std::optional<NS::OptionalError> result;
        Cloud::User::requestPasswordResetForEmailInBackground(
            email, [&](bool, const NS::OptionalError& error) { result = error; });
        settle([&] { return result.has_value(); });
        return result.value_or(NS::OptionalError {});
    }
};

TEST_F(UserTest, SignUpMakesTheCurrentUserWithItsKeys)
{
    auto user = signUp("Teacher@Example.org");
    EXPECT_EQ(Cloud::User::currentUser(), user);
    EXPECT_TRUE(user->objectId() && user->createdAt());
    EXPECT_EQ(user->username(), "Teacher@Example.org") << "stored as given";
    EXPECT_EQ(user->objectForKey("students")->stringList(), std::vector<std::string> {});
    auto rows = Cloud::testing::backendRecords(Cloud::User::cloudClassName());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["data"]["students"], nlohmann::json::array());
    EXPECT_FALSE(rows[0]["data"].contains("password"));
}

// User names and e-mails are compared trimmed and lower-cased, so sign-up, log-in and reset agree.
TEST_F(UserTest, SignUpRefusesTakenOrMissingNames)
{
    signUp("ada@example.org");
    Cloud::User::logOut();
    struct Case {
        const char* name;
        std::string username, email, password;
        Cloud::ErrorCode expected;
    };
    std::vector<Case> cases {
        { "same name in capitals", " ADA@example.org ", "other@example.org", Password,
            Cloud::ErrorCode::UsernameTaken },
        { "e-mail taken", "someone", "Ada@Example.org", Password, Cloud::ErrorCode::EmailTaken },
        { "no name", "  ", "x@example.org", Password, Cloud::ErrorCode::UsernameMissing },
        { "no password", "new@example.org", "new@example.org", "", Cloud::ErrorCode::PasswordMissing },
        { "header injection", "evil@example.org", "evil@example.org\r\nBcc: all@example.org", Password,
            Cloud::ErrorCode::EmailInvalid },
        { "no address", "blank@example.org", " \t", Password, Cloud::ErrorCode::EmailInvalid },
    };
    // Not a mailbox, or one our mail can never reach. A joiner inside is refused, not dropped (without it the
    // address is another mailbox).
    for (const char* address : { "a(b)@example.org", "a:b@example.org", "a\\b@example.org", "\"a b\"@example.org",
             "@example.org", "ann@", "an\x01n@example.org", "ann@exa mple.org", "ann@[192.0.2.1]",
             "Ann <ann@example.org>", "an\xE2\x80\x8Dna@example.org", "anna@exam\xE2\x80\x8Dple.org",
             "a\xEF\xBF\xBD"
             "b@example.org",
             "a\xCD\xB8"
             "b@example.org" })
        cases.push_back({ address, "someone-new", address, Password, Cloud::ErrorCode::EmailInvalid });
    // An address of 64 + 1 + `octets` - 65 octets: 254 is the most a path of mail takes.
    auto ofOctets = [](std::size_t octets) {
        return std::string(64, 'a') + "@" + std::string(63, 'b') + "." + std::string(63, 'c') + "."
            + std::string(octets - 64 - 1 - 128, 'd');
    };
    for (std::size_t octets : { 255u, 256u })
        cases.push_back({ octets == 255 ? "255 octets" : "256 octets", "someone-new", ofOctets(octets), Password,
            Cloud::ErrorCode::EmailInvalid });
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Cloud::isError(signUpError(c.username, c.email, c.password), c.expected));
        EXPECT_FALSE(Cloud::User::currentUser());
    }

    // Internationalised addresses are mailboxes, and so is one of 254 octets.
    for (const std::string& address : { std::string("jos\xC3\xA9@example.org"),
             std::string("\xC3\xA9l\xC3\xA8ve@\xC3\xA9"
                         "cole.fr"),
             std::string("\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCF\x82@example.org"), ofOctets(254) }) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(signUpError(address, address, Password));
        Cloud::User::logOut();
    }
}

// The reset mail's recipient in the outbox, which is then emptied.
std::string takeResetRecipient()
{
    auto mails = Cloud::testing::outboxMails();
    EXPECT_EQ(mails.size(), 1u);
    std::string to;
    for (auto& mail : mails) {
        auto text = std::string(NS::Data::dataWithContentsOfFile(mail)->stringView());
        std::smatch match;
        if (std::regex_search(text, match, std::regex("^To: <([^>]*)>\r\n")))
            to = match[1].str();
        std::filesystem::remove(mail);
    }
    return to;
}

// Sign-up, log-in and reset compare addresses by their lower-cased key: Unicode case, white space and format
// characters, not ASCII only, and the domain as mail reaches it (its IDNA ASCII form). A reset mail goes to the address
// the account was signed up with (cleaned), never to the spelling typed for the reset; and a different mailbox that
// case folding would take for the same one
// ("ss" for "ß", "σ" for a final "ς", "i" for a dotless "ı") is an account of its own.
TEST_F(UserTest, AddressesCompareByTheirKeyAndResetMailsGoToTheSignedUpAddress)
{
    struct Case {
        const char* what;
        std::string signedUp, typed, kept, other;
    };
    const Case cases[] = {
        { "capital umlaut", "\xC3\x84nn@example.org", "\xC3\xA4NN@example.org", "\xC3\x84nn@example.org", "" },
        { "trailing no-break space", "bea@example.org\xC2\xA0", "BEA@example.org", "bea@example.org", "" },
        { "zero-width space", "ca\xE2\x80\x8Bt@example.org", "cat@example.org", "cat@example.org", "" },
        { "decomposed e", "ren\xC3\xA9@example.org", "rene\xCC\x81@example.org", "ren\xC3\xA9@example.org", "" },
        { "sharp s",
            "Stra\xC3\x9F"
            "e@example.org",
            "stra\xC3\x9F"
            "e@EXAMPLE.org",
            "Stra\xC3\x9F"
            "e@example.org",
            "strasse@example.org" },
        { "final sigma", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCF\x82@example.org",
            "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\xA3@example.org",
            "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCF\x82@example.org",
            "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCF\x83@example.org" },
        { "dotless i", "Y\xC4\xB1ld\xC4\xB1z@example.org", "y\xC4\xB1ld\xC4\xB1z@example.org",
            "Y\xC4\xB1ld\xC4\xB1z@example.org", "yildiz@example.org" },
        { "domain with sharp s",
            "user@stra\xC3\x9F"
            "e.de",
            "USER@Stra\xC3\x9F"
            "e.de",
            "user@stra\xC3\x9F"
            "e.de",
            "user@strasse.de" },
        { "domain outside ASCII, typed in A-labels",
            "dora@b\xC3\xBC"
            "cher.de",
            "Dora@XN--bcher-kva.de",
            "dora@b\xC3\xBC"
            "cher.de",
            "" },
        { "domain in A-labels, typed outside ASCII", "emil@xn--bcher-kva.de",
            "EMIL@B\xC3\xBC"
            "cher.de",
            "emil@xn--bcher-kva.de", "" },
        { "full-width letter in the domain", "finn@example.org", "finn@\xEF\xBD\x85xample.org", "finn@example.org",
            "" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto owner = signUp(c.signedUp)->objectId();
        Cloud::User::logOut();
        EXPECT_EQ(loggedInId(c.typed), owner);
        Cloud::User::logOut();
        EXPECT_TRUE(Cloud::isError(signUpError(c.typed, c.typed, Password), Cloud::ErrorCode::UsernameTaken));
        EXPECT_FALSE(resetError(c.typed));
        EXPECT_EQ(takeResetRecipient(), c.kept);
        if (c.other.empty())
            continue;
        auto other = signUp(c.other)->objectId();
        EXPECT_NE(other, owner) << "an account of its own";
        Cloud::User::logOut();
        EXPECT_EQ(loggedInId(c.other), other);
        Cloud::User::logOut();
        EXPECT_FALSE(resetError(c.other));
        EXPECT_EQ(takeResetRecipient(), c.other);
        EXPECT_FALSE(resetError(c.signedUp));
        EXPECT_EQ(takeResetRecipient(), c.kept);
    }
}

// Stores of earlier versions keyed accounts by the case-folded address (and before that, by the address with
// only ASCII lower-cased). At the first open they get this version's keys from the names their records hold as
// given: every account still logs in and resets by its spellings of that time, its mail goes to its own address,
// and the owner of "strasse@…" can now sign up beside "straße@…".
TEST_F(UserTest, AccountsOfEarlierVersionsGetTheNewKeys)
{
    struct Earlier {
        std::string signedUp, storedKey, typed;
    };
    const Earlier earlier[] = {
        { "Stra\xC3\x9F"
          "e@example.org",
            "strasse@example.org",
            "stra\xC3\x9F"
            "e@example.org" },
        { "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCF\x82@example.org",
            "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCF\x83@example.org",
            "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\xA3@example.org" },
        { "Zo\xC3\x8B@example.org", "zo\xC3\x8B@example.org", " ZO\xC3\x8B@example.org" }, // ASCII lower-cased
    };
    std::vector<std::optional<std::string>> owners;
    for (auto& e : earlier) {
        owners.push_back(signUp(e.signedUp)->objectId());
        Cloud::User::logOut();
    }
    Cloud::testing::executeInBackendStore("ALTER TABLE users DROP COLUMN key_form");
    for (std::size_t i = 0; i < owners.size(); ++i)
        Cloud::testing::executeInBackendStore("UPDATE users SET username = '" + earlier[i].storedKey + "', email = '"
            + earlier[i].storedKey + "' WHERE id = '" + owners[i].value_or("") + "'");
    Cloud::testing::reopenStores();

    for (std::size_t i = 0; i < owners.size(); ++i) {
        SCOPED_TRACE(earlier[i].signedUp);
        EXPECT_EQ(loggedInId(earlier[i].typed), owners[i]);
        Cloud::User::logOut();
        EXPECT_FALSE(resetError(earlier[i].typed));
        EXPECT_EQ(takeResetRecipient(), earlier[i].signedUp);
    }
    for (const char* other :
        { "strasse@example.org", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCF\x83@example.org", "zoe@example.org" }) {
        SCOPED_TRACE(other);
        auto id = signUp(other)->objectId();
        EXPECT_TRUE(std::find(owners.begin(), owners.end(), id) == owners.end());
        Cloud::User::logOut();
        EXPECT_FALSE(resetError(other));
        EXPECT_EQ(takeResetRecipient(), other);
    }
}

// The previous version keyed addresses with their domain as typed. At the first open an account of that time gets
// this version's key; one that cannot, since another spelling of its mailbox holds that key already (two accounts
// the previous version let in), keeps its key and still logs in and resets by its own spelling.
TEST_F(UserTest, AccountsOfThePreviousVersionGetDomainKeys)
{
    const std::string moves = "Cy@B\xC3\xBC"
                              "cher.de";
    const std::string keepsItsKey = "dora@b\xC3\xBC"
                                    "cher.de";
    const std::string holdsTheKey = "dora@xn--bcher-kva.de";
    auto asThePreviousVersionKeptIt = [](const std::optional<std::string>& id, const std::string& address) {
        auto key = NS::lowerCasedEmailAddress(address);
        Cloud::testing::executeInBackendStore("UPDATE users SET username = '" + key + "', email = '" + key
            + "', key_form = 1 WHERE id = '" + id.value_or("") + "'");
    };
    std::map<std::string, std::optional<std::string>> owners;
    for (auto& address : { moves, keepsItsKey, holdsTheKey }) {
        owners[address] = signUp(address)->objectId();
        Cloud::User::logOut();
        asThePreviousVersionKeptIt(owners[address], address);
    }
    Cloud::testing::reopenStores();

    const std::pair<std::string, std::string> typedFor[] = {
        { "cy@xn--BCHER-KVA.de", moves },
        { "CY@B\xC3\xBC"
          "cher.de",
            moves },
        { "Dora@B\xC3\xBC"
          "cher.de",
            keepsItsKey },
        { "DORA@xn--bcher-kva.de", holdsTheKey },
    };
    for (auto& [typed, address] : typedFor) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(loggedInId(typed), owners[address]);
        Cloud::User::logOut();
        EXPECT_FALSE(resetError(typed));
        EXPECT_EQ(takeResetRecipient(), address);
    }
    EXPECT_TRUE(Cloud::isError(
        signUpError("cy@xn--bcher-kva.de", "cy@xn--bcher-kva.de", Password), Cloud::ErrorCode::UsernameTaken))
        << "the moved key is taken in every spelling";
}

// A key of the versions before that (case-folded) finds only an account of theirs that kept it: a typed
// "Straße@…" never finds this version's "strasse@…". When it and this version's key both match, this version's
// account wins.
TEST_F(UserTest, CaseFoldedKeysFindOnlyTheAccountsThatKeptThem)
{
    const std::string current = "strasse@example.org";
    const std::string typed = "Stra\xC3\x9F"
                              "e@example.org";
    signUp(current);
    Cloud::User::logOut();
    EXPECT_TRUE(Cloud::isError(logIn(typed, Password).second, Cloud::ErrorCode::InvalidLogin));
    EXPECT_FALSE(resetError(typed));
    EXPECT_TRUE(Cloud::testing::outboxMails().empty());

    // This version's "straße@…" beside an account of those versions that kept its case-folded key.
    const std::string matchesBoth = "Stra\xC3\x9F"
                                    "e@example.net";
    auto currentOwner = signUp(matchesBoth)->objectId();
    Cloud::User::logOut();
    auto earlierOwner = signUp("STRASSE@example.net")->objectId();
    Cloud::User::logOut();
    Cloud::testing::executeInBackendStore(
        "UPDATE users SET key_form = 0 WHERE id = '" + earlierOwner.value_or("") + "'");
    EXPECT_EQ(loggedInId(matchesBoth), currentOwner);
    Cloud::User::logOut();
    EXPECT_EQ(loggedInId("strasse@example.net"), earlierOwner);
    Cloud::User::logOut();
    EXPECT_FALSE(resetError(matchesBoth));
    EXPECT_EQ(takeResetRecipient(), matchesBoth);
}

TEST_F(UserTest, LogInGivesOneErrorForAnyMismatchAndANewInstance)
{
    auto signedUp = signUp("bo@example.org");
    signedUp->hasFetchedStudents = true;
    Cloud::User::logOut();
    EXPECT_FALSE(Cloud::User::currentUser());

    auto [unknown, unknownError] = logIn("nobody@example.org", Password);
    auto [wrong, wrongError] = logIn("bo@example.org", "wrong password");
    EXPECT_FALSE(unknown || wrong);
    ASSERT_TRUE(unknownError && wrongError);
    EXPECT_EQ(unknownError->code, wrongError->code);
    EXPECT_EQ(unknownError->localizedDescription, wrongError->localizedDescription);

    auto [user, error] = logIn("  BO@example.org", Password);
    ASSERT_FALSE(error);
    auto typed = std::dynamic_pointer_cast<TestUser>(user);
    ASSERT_TRUE(typed) << "the registered user class";
    EXPECT_NE(typed, signedUp);
    EXPECT_FALSE(typed->hasFetchedStudents);
    EXPECT_EQ(typed->objectId(), signedUp->objectId());
    EXPECT_EQ(Cloud::User::currentUser(), user);
    EXPECT_EQ(Cloud::User::currentUser(), user) << "the same instance for the whole run";
}

// The current user comes back at the next launch from the device alone; log-out ends the session everywhere.
TEST_F(UserTest, SessionSurvivesRelaunchAndLogOutEndsIt)
{
    auto user = signUp("cy@example.org");
    user->setObject(std::vector<std::string> { "s1" }, "students");
    ASSERT_TRUE(user->save().succeeded);
    auto sessionPath = Cloud::testing::sessionFilePath();
    struct stat info { };
    ASSERT_EQ(::stat(sessionPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto token = std::string(NS::Data::dataWithContentsOfFile(sessionPath)->stringView());

    Cloud::testing::reopenStores();
    Cloud::testing::setReachable(false); // restoring needs no network
    auto restored = Cloud::User::currentUser();
    ASSERT_TRUE(std::dynamic_pointer_cast<TestUser>(restored));
    EXPECT_NE(restored, user);
    EXPECT_EQ(restored->objectForKey("students")->stringList(), std::vector<std::string> { "s1" });
    Cloud::testing::setReachable(true);

    auto moment = TestMoment::create();
    ASSERT_TRUE(moment->save().succeeded) << "the restored session works";
    ASSERT_TRUE(Cloud::testing::isSessionLive(token));
    Cloud::User::logOut();
    EXPECT_FALSE(Cloud::User::currentUser());
    EXPECT_FALSE(std::filesystem::exists(sessionPath));
    EXPECT_FALSE(Cloud::testing::isSessionLive(token)) << "ended in the backend, not only on the device";
    EXPECT_EQ(Cloud::testing::liveSessionCount(), 0u);
    Cloud::testing::reopenStores();
    EXPECT_FALSE(Cloud::User::currentUser());
}

// A sign-in retires the device's previous session, whoever it was; a session unused for 30 days ends, one in
// use goes on. The device keeps a session the backend still knows, so the stores open cleanly afterwards.
TEST_F(UserTest, ASignInRetiresTheDevicesPreviousSessionAndIdleSessionsEnd)
{
    auto sessionToken
        = [] { return std::string(NS::Data::dataWithContentsOfFile(Cloud::testing::sessionFilePath())->stringView()); };
    signUp("ida@example.org");
    auto signUpToken = sessionToken();
    ASSERT_FALSE(logIn("ida@example.org", Password).second);
    auto first = sessionToken();
    EXPECT_FALSE(Cloud::testing::isSessionLive(signUpToken));
    signUp("jo@example.org");
    EXPECT_FALSE(Cloud::testing::isSessionLive(first)) << "another teacher on the device";
    ASSERT_FALSE(logIn("ida@example.org", Password).second);
    auto current = sessionToken();
    EXPECT_EQ(Cloud::testing::liveSessionCount(), 1u);

    using Days = std::chrono::duration<long long, std::ratio<86400>>;
    auto saveWorks = [] { return TestMoment::create()->save().succeeded; };
    Cloud::testing::advanceBackendClock(Days(29));
    EXPECT_TRUE(saveWorks());
    Cloud::testing::advanceBackendClock(Days(29));
    EXPECT_TRUE(saveWorks()) << "used 29 days ago";
    Cloud::testing::advanceBackendClock(Days(30));
    EXPECT_FALSE(saveWorks()) << "unused for 30 days";
    EXPECT_FALSE(Cloud::testing::isSessionLive(current));
    Cloud::testing::reopenStores();
    EXPECT_TRUE(Cloud::User::currentUser()) << "the stores open: the session file names a known session";
    ASSERT_FALSE(logIn("ida@example.org", Password).second);
    EXPECT_TRUE(saveWorks());
    EXPECT_EQ(Cloud::testing::liveSessionCount(), 1u);
}

TEST_F(UserTest, OnlyTheCurrentUserRecordCanBeSaved)
{
    auto first = signUp("dee@example.org");
    Cloud::User::logOut();
    signUp("eve@example.org");
    first->setObject("Mallory", "firstName");
    EXPECT_TRUE(Cloud::isError(first->save().error, Cloud::ErrorCode::AccessDenied));
}

// Neither the password nor the session token reaches a store or the log in the clear; the password is kept as
// an Argon2id hash at the interactive cost (the other tests hash at the least cost).
TEST_F(UserTest, SecretsStayOutOfStoresAndLog)
{
    NS::LogCapture capture;
    const std::string password = "unique-Secret-Pass-8317";
    Cloud::testing::setQuickPasswordHashes(false);
    signUp("fay@example.org", password);
    Cloud::testing::setQuickPasswordHashes(true);
    auto token = std::string(NS::Data::dataWithContentsOfFile(Cloud::testing::sessionFilePath())->stringView());
    EXPECT_EQ(token.size(), 64u) << "256 random bits";
    Cloud::User::logOut();
    logIn("fay@example.org", "not-" + password);
    logIn("fay@example.org", password);
    auto newToken = std::string(NS::Data::dataWithContentsOfFile(Cloud::testing::sessionFilePath())->stringView());
    resetError("fay@example.org");
    NS::waitForBackgroundIdle();
    auto stores = Cloud::testing::rawStoreBytes();
    for (auto& secret : { password, token, newToken }) {
        EXPECT_EQ(stores.find(secret), std::string::npos);
        EXPECT_FALSE(capture.contains(secret));
    }
    EXPECT_NE(stores.find("$argon2id$v=19$m=65536,t=2,p=1$"), std::string::npos)
        << "the password is kept as an Argon2id hash at the interactive cost";
}

// A reset request writes one mail for a known address, none otherwise, and answers the same either way.
TEST_F(UserTest, ResetRequestWritesAMailOnlyForKnownAddresses)
{
    signUp("gus@example.org", "gus-password-123");
    Cloud::User::logOut();
    EXPECT_FALSE(resetError(" GUS@example.org "));
    EXPECT_FALSE(resetError("unknown@example.org"));
    EXPECT_TRUE(Cloud::isError(resetError("not an address"), Cloud::ErrorCode::EmailInvalid));
    Cloud::User::requestPasswordResetForEmailInBackground("gus@example.org");
    NS::waitForBackgroundIdle();
    auto mails = Cloud::testing::outboxMails();
    ASSERT_EQ(mails.size(), 2u);
    auto text = std::string(NS::Data::dataWithContentsOfFile(mails[0])->stringView());
    EXPECT_NE(text.find("To: <gus@example.org>"), std::string::npos);
    EXPECT_NE(text.find("first close Keepsake on the computer"), std::string::npos)
        << "the reset command cannot run while Keepsake is open";
    EXPECT_EQ(text.find("gus-password-123"), std::string::npos);
    struct stat info { };
    ASSERT_EQ(::stat(mails[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The code of the one reset mail in the outbox, which is then taken away.
std::string takeResetCode()
{
    auto mails = Cloud::testing::outboxMails();
    EXPECT_EQ(mails.size(), 1u);
    if (mails.size() != 1)
        return {};
    auto text = std::string(NS::Data::dataWithContentsOfFile(mails[0])->stringView());
    std::filesystem::remove(mails[0]);
    std::smatch match;
    EXPECT_TRUE(std::regex_search(text, match, std::regex("\n    ([A-Z2-9]{5}-[A-Z2-9]{5})\n"))) << text;
    return match.size() > 1 ? match[1].str() : std::string();
}

// The reset mail's code sets a new password (typed in either case, with or without the dash); it works once, and
// every session of the account ends, this device's and another device's. Neither the code nor the new password is kept
// in the clear.
TEST_F(UserTest, AResetCodeSetsANewPasswordOnceAndEndsEverySession)
{
    NS::LogCapture capture;
    signUp("kim@example.org", "old password");
    auto deviceToken = std::string(NS::Data::dataWithContentsOfFile(Cloud::testing::sessionFilePath())->stringView());
    // The account is signed in on another device too.
    Cloud::testing::executeInBackendStore("INSERT INTO sessions(token_hash, user_id, created_at) SELECT "
                                          "'another device', user_id, created_at FROM sessions");
    ASSERT_EQ(Cloud::testing::liveSessionCount(), 2u);
    ASSERT_FALSE(resetError("KIM@example.org"));
    auto code = takeResetCode();
    ASSERT_EQ(code.size(), 11u);
    std::string typed = code;
    std::transform(typed.begin(), typed.end(), typed.begin(), [](unsigned char c) { return std::tolower(c); });
    typed[5] = ' ';

    auto outcome = Cloud::User::resetPasswordWithCode(" Kim@Example.org", typed, "new password");
    ASSERT_TRUE(outcome.succeeded) << (outcome.error ? outcome.error->description() : "");
    EXPECT_FALSE(Cloud::testing::isSessionLive(deviceToken));
    EXPECT_EQ(Cloud::testing::liveSessionCount(), 0u);
    EXPECT_FALSE(Cloud::User::currentUser()) << "this device was signed in to the account";
    EXPECT_TRUE(Cloud::isError(logIn("kim@example.org", "old password").second, Cloud::ErrorCode::InvalidLogin));
    EXPECT_FALSE(logIn("kim@example.org", "new password").second);
    EXPECT_TRUE(Cloud::isError(Cloud::User::resetPasswordWithCode("kim@example.org", code, "third password").error,
        Cloud::ErrorCode::InvalidResetCode))
        << "used once";
    NS::waitForBackgroundIdle();
    auto stores = Cloud::testing::rawStoreBytes();
    for (auto& secret : { code, code.substr(0, 5) + code.substr(6), std::string("new password") }) {
        EXPECT_EQ(stores.find(secret), std::string::npos);
        EXPECT_FALSE(capture.contains(secret));
    }
}

// A code is refused (one answer for every reason) when the address is not the account's, after five wrong
// tries, after its hour, and once a newer reset was asked for, also when that newer code is spent; the password
// stays.
TEST_F(UserTest, AResetCodeIsRefusedWhenWrongSpentExpiredOrReplaced)
{
    signUp("lu@example.org", "old password");
    Cloud::User::logOut();
    auto redeem = [](const std::string& email, const std::string& code) {
        return Cloud::User::resetPasswordWithCode(email, code, "new password").error;
    };
    struct Case {
        const char* what;
        std::function<std::string(const std::string& code)> before; // answers the code to try
        const char* email;
    };
    const Case cases[] = {
        { "another address", [](const std::string& code) { return code; }, "other@example.org" },
        { "five wrong tries",
            [&](const std::string& code) {
                for (int i = 0; i < 5; ++i)
                    EXPECT_TRUE(
                        Cloud::isError(redeem("lu@example.org", "ZZZZZ-ZZZZZ"), Cloud::ErrorCode::InvalidResetCode));
                return code;
            },
            "lu@example.org" },
        { "after its hour",
            [](const std::string& code) {
                Cloud::testing::advanceBackendClock(std::chrono::minutes(61));
                return code;
            },
            "lu@example.org" },
        { "a newer reset asked for",
            [&](const std::string& code) {
                EXPECT_FALSE(resetError("lu@example.org"));
                takeResetCode();
                return code;
            },
            "lu@example.org" },
        { "a newer reset asked for and spent",
            [&](const std::string& code) {
                EXPECT_FALSE(resetError("lu@example.org"));
                takeResetCode();
                for (int i = 0; i < 5; ++i)
                    redeem("lu@example.org", "ZZZZZ-ZZZZZ");
                return code;
            },
            "lu@example.org" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(resetError("lu@example.org"));
        auto code = c.before(takeResetCode());
        EXPECT_TRUE(Cloud::isError(redeem(c.email, code), Cloud::ErrorCode::InvalidResetCode));
    }
    EXPECT_FALSE(logIn("lu@example.org", "old password").second);

    // Four wrong tries leave the code working.
    ASSERT_FALSE(resetError("lu@example.org"));
    auto code = takeResetCode();
    for (int i = 0; i < 4; ++i)
        redeem("lu@example.org", "ZZZZZ-ZZZZZ");
    EXPECT_FALSE(redeem("lu@example.org", code));
}

TEST_F(UserTest, ClientFailuresReachTheCompletion)
{
    Cloud::testing::failNext(Cloud::testing::Operation::SignUp);
    EXPECT_TRUE(signUpError("hal@example.org", "hal@example.org", Password));
    EXPECT_FALSE(signUpError("hal@example.org", "hal@example.org", Password)) << "only the next one fails";
    Cloud::User::logOut();
    Cloud::testing::failNext(Cloud::testing::Operation::LogIn);
    EXPECT_TRUE(logIn("hal@example.org", Password).second);
    Cloud::testing::failNext(Cloud::testing::Operation::Reset);
    EXPECT_TRUE(resetError("hal@example.org"));

    // Without a composer no reset mail can be written, for any address: a failure, the same for all.
    Cloud::Client::setResetMailDelivery({}, {});
    for (const char* address : { "hal@example.org", "nobody@example.org" })
        EXPECT_TRUE(Cloud::isError(resetError(address), Cloud::ErrorCode::Internal)) << address;
    EXPECT_TRUE(Cloud::testing::outboxMails().empty());
}

// A known account whose signed-up address no mail can reach (the composer cannot address it, or the record holds
// none) gets the answer an unknown address gets: no mail and no new code (the account's earlier one still
// works); only the console says why, without the address.
TEST_F(UserTest, AResetForAnAddressNoMailReachesAnswersAsForAnUnknownOne)
{
    signUp("ivy@example.org", "old password");
    Cloud::User::logOut();
    ASSERT_FALSE(resetError("ivy@example.org"));
    auto earlierCode = takeResetCode();
    ASSERT_FALSE(resetError("nobody@example.org"));

    struct Case {
        const char* what;
        std::function<void()> make;
        const char* logged;
    };
    const Case cases[] = {
        { "the composer cannot address it",
            [] { Cloud::Client::setResetMailDelivery([](auto&) { return std::string(); }, {}); },
            "backend: no reset mail was written: the account's address cannot be mailed" },
        { "the record holds no address",
            [] {
                Cloud::testing::executeInBackendStore(
                    "UPDATE objects SET data = json_remove(data, '$.email') WHERE class = '@User'");
            },
            "backend: no reset mail was written: the account has no address to mail a code to" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        NS::LogCapture capture;
        EXPECT_FALSE(resetError("IVY@example.org")) << "as for an unknown address";
        EXPECT_TRUE(Cloud::testing::outboxMails().empty());
        EXPECT_TRUE(capture.contains(c.logged));
        EXPECT_FALSE(capture.contains("ivy@")) << "the address stays out of the log";
    }
    EXPECT_TRUE(Cloud::User::resetPasswordWithCode("ivy@example.org", earlierCode, "new password").succeeded)
        << "no new code replaced the earlier one";
}

} // namespace
