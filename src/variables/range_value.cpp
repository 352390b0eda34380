/*
 * Loads and saves named scalar settings under their own key, and swaps a variable for one read
 * from a table. Each loader builds a fresh variable and fills it through load_variable, so a
 * variable is replaced whole, not edited in place; when its table is missing, the old variable
 * stays.
 */
#include "variables/range_value.h"

#include "support/log.h"
#include "variables/checked_read.h"
#include "variables/serializer_aux.h"

using serial::value_kind_t;

void range_value_t<float>::load(const serial::value_t& table) { value = read_float(table, name, value); }

void range_value_t<float>::save(serial::value_t& table) const { table.add_float(name, value); }

void range_value_t<int>::load(const serial::value_t& table) { value = read_int(table, name, value); }

void range_value_t<int>::save(serial::value_t& table) const {
  table.add(name, value_kind_t::int_)->payload.i[0] = value;
}

void load_variables(const serial::value_t& table, std::span<variable_ptr_t* const> members) {
  for (variable_ptr_t* member : members) {
    // A null slot, or a slot that holds no variable, has no name to look up, so it is passed over
    // without a log line.
    if (!member || !*member) continue;
    const serial::value_t& child = table.get((*member)->name, value_kind_t::table);
    if (!child.valid) {
      LOG_INF("Unable to find %s, using default values", (*member)->name.c_str());
      continue;
    }
    variable_ptr_t loaded = make_empty_variable();
    load_variable(child, *loaded);
    *member = std::move(loaded);
  }
}

variable_ptr_t load_variable_at(const serial::value_t& table, const std::string& key) {
  variable_ptr_t loaded = make_empty_variable();
  load_variable(table.get(key, value_kind_t::table), *loaded);
  return loaded;
}

variable_ptr_t load_variable_at(const serial::value_t& table, const std::string& key,
                                const variable_ptr_t& current) {
  const serial::value_t& child = table.get(key, value_kind_t::table);
  if (!child.valid && current) {
    LOG_INF("Unable to find %s, using default values", key.c_str());
    return current;
  }
  // This is reached also when the table is missing but current is empty; the lookup is then
  // repeated, and the result is a variable of type 0.
  return load_variable_at(table, key);
}
