/*
 * Stores and checks option values given as numbers, words or command-line arguments. An
 * option_table finds an option by its full name, and a dynamic_cast then picks the integer or the
 * choice kind. Integers pass is_valid before they are stored, while words are looked up among the
 * registered choices. A refused value leaves the earlier one in force.
 */
#include "hevc/encoder/codec_options.h"

#include <cstdio>
#include <cstdlib>

namespace vorlan::hevc {

namespace {

// The later arguments move down one place: removing index 1 of 4 moves 2 and 3 to 1 and 2, and the
// count becomes 3. The old last slot keeps its pointer.
void remove_argument(char** args, int* count, int index) {
  for (int i = index; i + 1 < *count; i++) args[i] = args[i + 1];
  (*count)--;
}

// strtol without its errno: leading blanks and a sign, digits up to the first
// other character, 0 without digits; clamped to 32 bits.
int32_t parse_decimal(const char* text) {
  // strtoll saturates at the 64-bit limits, so even longer digit strings end up at the clamps
  // below.
  const long long v = std::strtoll(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

void option_int::set_range(int32_t low, int32_t high) {
  has_low_bound = has_high_bound = true;
  low_bound = low;
  high_bound = high;
}

void option_int::set_low_bound(int32_t low) {
  has_low_bound = true;
  low_bound = low;
}

void option_int::set_power_of_two_list(int32_t first, int32_t last) {
  valid_values.clear();
  // From 8 to 50 this lists 8, 16 and 32.
  for (int32_t v = first; v <= last; v *= 2) valid_values.push_back(v);
}

// Bounds are inclusive, and a value must satisfy both them and the list when both are present.
bool option_int::is_valid(int32_t v) const {
  if (has_low_bound && v < low_bound) return false;
  if (has_high_bound && v > high_bound) return false;
  if (valid_values.empty()) return true;
  for (int32_t allowed : valid_values)
    if (allowed == v) return true;
  return false;
}

bool option_int::set(int32_t v) {
  if (!is_valid(v)) return false;
  value_ = v;
  value_given = true;
  return true;
}

bool option_int::take_from_args(char** args, int* count, int index) {
  if (!args || !count || index < 0 || index >= *count) return false;
  // A refused number returns before the removal, so the argument stays in args.
  if (!set(parse_decimal(args[index]))) return false;
  remove_argument(args, count, index);
  return true;
}

// Bounds of 0 and 51 give "(int) 0 <= x <= 51"; a list without bounds gives "(int) {4,8,16}".
std::string option_int::type_text() const {
  std::string text = "(int)";
  if (has_low_bound || has_high_bound) text += " ";
  if (has_low_bound) text += std::to_string(low_bound) + " <= ";
  if (has_low_bound || has_high_bound) text += "x";
  if (has_high_bound) text += " <= " + std::to_string(high_bound);
  if (!valid_values.empty()) {
    text += " {";
    for (size_t i = 0; i < valid_values.size(); i++) {
      if (i) text += ",";
      text += std::to_string(valid_values[i]);
    }
    text += "}";
  }
  return text;
}

void choice_option_base::add_choice(const std::string& choice_name, int32_t value, bool is_default) {
  choices.emplace_back(choice_name, value);
  // A later default replaces an earlier one.
  if (is_default) {
    default_present = true;
    default_name = choice_name;
    default_value = value;
  }
}

// The match is exact and case-sensitive, and the first of equal names wins.
bool choice_option_base::select(const std::string& text) {
  for (const auto& choice : choices) {
    if (choice.first == text) {
      selected_value = choice.second;
      value_given = true;
      return true;
    }
  }
  return false;
}

std::vector<std::string> choice_option_base::choice_names() const {
  std::vector<std::string> names;
  for (const auto& choice : choices) names.push_back(choice.first);
  return names;
}

std::string choice_option_base::type_text() const {
  std::string text = "{";
  const std::vector<std::string> names = choice_names();
  for (size_t i = 0; i < names.size(); i++) {
    if (i) text += ",";
    text += names[i];
  }
  return text + "}";
}

bool choice_option_base::take_from_args(char** args, int* count, int index) {
  if (!args || !count || index < 0 || index >= *count) return false;
  std::printf("set %s\n", args[index]);
  // Selection has to come before the removal, which puts another argument at this index.
  const bool selected = select(args[index]);
  std::printf("success %d\n", selected ? 1 : 0);
  remove_argument(args, count, index);
  return selected;
}

option_base* option_table::find(const std::string& text) const {
  for (option_base* option : options_)
    if (option->full_name() == text) return option;
  return nullptr;
}

bool option_table::set_int(const std::string& name, int value) {
  // The cast gives null both for an unknown name and for an option of another kind, so either
  // returns false.
  auto* option = dynamic_cast<option_int*>(find(name));
  return option && option->set(value);
}

bool option_table::set_choice(const std::string& name, const std::string& text) {
  auto* option = dynamic_cast<choice_option_base*>(find(name));
  return option && option->select(text);
}

}  // namespace vorlan::hevc
