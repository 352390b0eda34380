#pragma once
// Keys of a project table read as the kind their reader needs. A key given a value of another kind
// (a string where a number goes, a number where a table goes) reads as the fallback, as a missing
// key does, but says so with one warning naming the owner, the key, the value and what is used.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "text/serial_value.h"

// An int or a float (truncated).
int32_t read_int(const serial::value_t& table, std::string_view key, int32_t fallback);
// A float or an int.
float read_float(const serial::value_t& table, std::string_view key, float fallback);
std::string read_string(const serial::value_t& table, std::string_view key, const std::string& fallback);
bool read_bool(const serial::value_t& table, std::string_view key, bool fallback);
// The child table, or the null node.
const serial::value_t& read_table(const serial::value_t& table, std::string_view key);
// The items of the child array, or none.
serial::array_view_t read_array(const serial::value_t& table, std::string_view key);

// True when the key is missing or holds a value of one of the kinds; otherwise warns, saying what the
// value is not (`wanted`) and what is used instead, and gives false.
bool check_kind(const serial::value_t& table, std::string_view key,
                std::initializer_list<serial::value_kind_t> kinds, const char* wanted,
                const std::string& used);

// A value as a log line quotes it: numbers as written, strings in quotes, other kinds by name.
std::string value_for_log(const serial::value_t& value);
