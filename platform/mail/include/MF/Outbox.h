#pragma once

#include <NS/Error.h>
#include <NS/RunLoop.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace MF {

// The envelope recipients of a stored message: every address of its To, Cc and Bcc headers ("a@b" or
// "Name <a@b>", separated by commas, folded or not). Nothing when the text does not start with a header block
// closed by a blank line, names no recipient, or names one that is not a mailbox (NS::isValidMailbox by the rule
// for addresses a stored message names, MailboxRule::Written).
std::optional<std::vector<std::string>> messageRecipients(std::string_view message);

// The stored message as it goes over SMTP: every line ending in CRLF, the Bcc header left out.
std::string messageForSending(std::string_view message);

// Delivery of what waits in <home>/outbox: with smtp_url set, every "*.eml" file there that holds a message
// (whoever wrote it; its header block within the first MiB of the file) is sent and then moved to <home>/sent.
// Deliveries run one at a time on a background thread, in the whole program: a message is read (as it goes, never
// whole), sent and moved before the next is read, so two tries never send the same message. A message asked for by
// deliverFromOutbox goes before the rest of a round under way. No error there (a folder that cannot be read) ends the
// program: the round ends and its messages wait. abandonDeliveries() (MF/Delivery.h) ends the delivery under way, the
// rest waiting for the next start. A message that fails waits: it is tried again after a pause that doubles with each
// failure (OutboxFirstPause, at most OutboxLongestPause, on the main loop's clock), and at the next
// retryOutbox(). A failure that never reached the server ends the round; the rest wait with it. Files that
// are not messages stay where they are, untouched.
//
// Delivered at least once: a crash after the server accepted a message but before it left the outbox sends it
// again at the next start (the same message, same Message-ID), where the other order could lose it. When it
// cannot be moved to sent/ it is removed from the outbox, and failing that never sent again by this program.
inline constexpr NS::Duration OutboxFirstPause = std::chrono::minutes(1);
inline constexpr NS::Duration OutboxLongestPause = std::chrono::hours(1);

// Tries every waiting message now, pauses or not. Returns at once; any thread. The program calls it at start;
// call it after writing a message into the outbox. Without smtp_url it does nothing.
void retryOutbox();

// Sends one message of the outbox now (its place in the line of deliveries). `done` runs once, on the main
// thread: with nothing and the message's path in sent/ (or nothing when it could not be kept there) when the
// server took the message, else with the error that ended its delivery (it waits in the outbox, unless it was
// withdrawn). A successful send is followed by a retry of everything waiting.
using OutboxDelivered = std::function<void(std::optional<NS::Error>, std::optional<std::string> sentPath)>;
void deliverFromOutbox(const std::string& path, OutboxDelivered done);

// Takes a message asked for by deliverFromOutbox back: its delivery ends (at once when it is waiting or not yet
// handed to the server, within about a second when under way) and the message leaves the outbox unsent, unless
// the server had already taken it. Its `done` tells which: an error when it was not sent (the message then
// leaves the outbox: before `done` runs when it was under way), a sent path or nothing when the server took it
// first. Any thread.
void withdrawFromOutbox(const std::string& path);

// Tests: `hook` runs on the delivery task for every message about to be handed to the server, after it was read
// and before the delivery looks a last time whether it was withdrawn. Empty removes it.
void setBeforeHandOverHookForTesting(std::function<void(const std::string& path)> hook);

} // namespace MF
