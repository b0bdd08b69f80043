#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace NS {

// E-mail addresses as the accounts keep, compare and mail them. Malformed UTF-8 is read with replacement
// characters (which no valid mailbox holds).

// The address as the teacher gave it, as it is kept and mailed to: format characters (zero-width spaces,
// direction marks, byte-order marks) dropped, except the joiners U+200C and U+200D inside it (they can tell
// two words of some scripts apart), normalised to NFC and trimmed of Unicode white space at both ends (no-break
// spaces and line breaks too). Its case is kept.
std::string cleanEmailAddress(std::string_view address);

// The key in which addresses are compared (sign-up, log-in, reset): the local part as lowerCasedEmailAddress
// makes it, the domain in its IDNA ASCII form (domainInASCII), lower-cased, when IDNA takes it. Spellings of
// one mailbox come out equal ("Änn@…" and "änn@…", a decomposed "é", a trailing no-break space, "bücher.de"
// and "xn--bcher-kva.de", a full-width letter in the domain); different mailboxes stay apart ("ß" and "ss",
// "ς" and "σ", "ı" and "i", in the domain too).
std::string canonicalEmailAddress(std::string_view address);

// The clean address lower-cased (Unicode's default lower-casing, in no language's special way) and normalised
// to NFC, its domain as typed: the address the reset screen sends, and the key the previous version kept, only
// for finding the accounts it stored.
std::string lowerCasedEmailAddress(std::string_view address);

// The key earlier versions kept: the clean address fully case-folded, which merges different mailboxes ("ß"
// with "ss", "ς" with "σ"). Only for finding the accounts they stored.
std::string caseFoldedEmailAddress(std::string_view address);

// True when the address is a mailbox our mail can reach: "local@domain" without quoting, comments or a domain
// literal, at most 254 octets of UTF-8. The local part (at most 64 octets) is dot-separated words of ASCII
// letters, digits and !#$%&'*+-/=?^_`{|}~, and of characters outside ASCII that are letters, marks, digits,
// punctuation or symbols (an internationalised address); the domain is a host name that converts to ASCII by
// IDNA (UTS #46, non-transitional, letters, digits and hyphens only), of labels of at most 63 octets, without
// a final dot. Refused among others: blanks, control and format characters, ( ) < > [ ] : ; , " \ and a second
// '@', an empty local part or domain, bytes that are not UTF-8. Give it the clean address. It is the one check
// of an address, for sign-up, the mail composer and the mail itself.
//
// MailboxRule::Written is for an address a stored message already names: earlier versions wrote some that the
// check now refuses, and those still go, the server having the last word. The same check, except that the local
// part may be longer than 64 octets and a domain in ASCII need only be dot-separated words of the characters
// an ASCII local part may hold ("school_x.org"); IDNA's rules are for domains given now.
enum class MailboxRule { New, Written };
bool isValidMailbox(std::string_view address, MailboxRule rule = MailboxRule::New);

// A domain in ASCII by IDNA (UTS #46, non-transitional, so "straße" stays apart from "strasse"; letters, digits
// and hyphens only): its A-labels ("xn--…"), at most 253 octets. Nothing when IDNA refuses it.
std::optional<std::string> domainInASCII(std::string_view domain);

} // namespace NS
