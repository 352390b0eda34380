#pragma once
// The keys each reader of a project table takes, and the one check that names a key none of them
// takes: a misspelt key would otherwise read as missing and change the show without a word.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/serial_value.h"

// A key ending in '#' stands for that text followed by a decimal index ("channel_#": "channel_0").
using key_list_t = std::vector<std::string_view>;

// How many unknown keys of one table are named one by one; the rest are counted in one line.
constexpr size_t named_unknown_keys = 16;

// Logs, for each key of the table (in key order) that the list does not hold, the WRN
// "<owner>: <key> is not a key of <kind>", adding "; did you mean <known>?" when a known key is
// close: the same but for case or '_' against '-', at most two edits away, or one key the start of
// the other. Past the first `named_unknown_keys` keys one WRN counts the rest:
// "<owner>: <n> more keys are not keys of <kind>; they are not named one by one". A table of
// another kind, or the null node, has no keys to check.
void warn_unknown_keys(const serial::value_t& table, const std::string& owner, std::string_view kind,
                       const key_list_t& known);

// The same for the keys that are close to a known key only, for a table whose other keys belong to
// a reader that is not there (the count counts close keys only).
void warn_unknown_keys_near(const serial::value_t& table, const std::string& owner, std::string_view kind,
                            const key_list_t& known);

// The lines warn_unknown_keys would log, for a reader that logs them itself.
std::vector<std::string> unknown_key_lines(const serial::value_t& table, const std::string& owner,
                                           std::string_view kind, const key_list_t& known);

// The known key closest to `key` in the sense above, or empty.
std::string closest_key(std::string_view key, const key_list_t& known);

// Known keys of the tables that variables are stored in.
extern const key_list_t variable_table_keys;
extern const key_list_t animation_table_keys;
extern const key_list_t typed_value_table_keys;
extern const key_list_t animation_key_keys;
