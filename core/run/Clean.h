// Cleaning numbers before they are compared: the same phone number copied
// from a contact card, a web page or a spreadsheet comes dressed in blanks,
// dashes, brackets, invisible marks, full-width digits or a country code, and
// each dress would otherwise be an entry of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class EntryStore;
class TStringList;

// A number in dress is an entry of kept-form text (core/text/TextEncoding.h) made
// only of digits (ASCII or full-width), at most one '+' or '＋' before the
// first digit, blanks of every kind, '-', '.', '(', ')' and the invisible
// format characters (U+200B to U+200F, U+202A to U+202E, U+2060 to U+2064,
// U+2066 to U+2069, U+FEFF, U+00AD), with at least one digit. Its clean form
// keeps the digits and the '+', both made ASCII, and drops a leading "+86",
// "0086" or "86" before eleven digits beginning with 1 (a mainland mobile
// number). Gives that form where it differs from `entry`; nullopt for an
// entry already clean and for any entry that is not a number in dress.
// Pure and thread-safe.
std::optional<std::string> CleanNumber(std::string_view entry);

// CleanNumber for `store`'s word `w`, packed digits looked at only where
// they may change; `digits` is its scratch.
std::optional<std::string> CleanWord(const EntryStore& store, uint64_t w, std::string& digits);

// Replaces each entry of `list` by its clean form, keeping the list's
// encoding and sortedness (a sorted list then holds the first of entries
// that became equal). Gives how many entries changed; a list where none
// does is left untouched.
int CleanEntries(TStringList& list);

}  // namespace velmora
