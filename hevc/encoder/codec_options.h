// Named codec options: integers with a range or a list of allowed values, and
// choices among fixed words that stand for the values of an enumeration. The
// encoder sets them by name through its option_table.
#ifndef VORLAN_HEVC_ENCODER_CODEC_OPTIONS_H
#define VORLAN_HEVC_ENCODER_CODEC_OPTIONS_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vorlan::hevc {

class option_base {
 public:
  explicit option_base(std::string option_name) : name(std::move(option_name)) {}
  virtual ~option_base() = default;

  // The option has a value to give: one was set or a default exists.
  virtual bool is_set() const = 0;
  virtual bool has_default() const = 0;
  // Takes the value from args[index] and removes that argument.
  virtual bool take_from_args(char** args, int* count, int index) { return false; }
  virtual std::string type_text() const = 0;
  virtual std::string default_text() const { return "N/A"; }

  std::string full_name() const { return name_prefix + name; }

  std::string name_prefix;
  std::string name;
  std::string description;
  char short_letter = 0;
  const char* short_name = nullptr;
};

class option_int : public option_base {
 public:
  option_int(std::string option_name, int32_t default_value)
      : option_base(std::move(option_name)), default_present(true), default_value_(default_value) {}

  bool is_set() const override { return value_given || default_present; }
  bool has_default() const override { return default_present; }
  bool take_from_args(char** args, int* count, int index) override;
  std::string type_text() const override;
  std::string default_text() const override { return std::to_string(default_value_); }

  void set_range(int32_t low, int32_t high);
  void set_low_bound(int32_t low);
  // Values from first to last, each twice the one before.
  void set_power_of_two_list(int32_t first, int32_t last);

  bool is_valid(int32_t v) const;
  // False, unchanged, when is_valid refuses v.
  bool set(int32_t v);
  int32_t value() const { return value_given ? value_ : default_value_; }

  bool value_given = false;

 private:
  int32_t value_ = 0;
  bool default_present;
  int32_t default_value_;
  bool has_low_bound = false;
  bool has_high_bound = false;
  int32_t low_bound = 0;
  int32_t high_bound = 0;
  std::vector<int32_t> valid_values;  // empty: any value within the bounds
};

class choice_option_base : public option_base {
 public:
  using option_base::option_base;

  bool is_set() const override { return value_given || default_present; }
  bool has_default() const override { return default_present; }
  bool take_from_args(char** args, int* count, int index) override;
  std::string type_text() const override;
  std::string default_text() const override { return default_name; }

  virtual bool select(const std::string& text);
  virtual std::vector<std::string> choice_names() const;

  void add_choice(const std::string& choice_name, int32_t value, bool is_default);

 protected:
  int32_t raw_value() const { return value_given ? selected_value : default_value; }

 private:
  std::vector<std::pair<std::string, int32_t>> choices;
  bool default_present = false;
  std::string default_name;
  int32_t default_value = 0;
  bool value_given = false;
  int32_t selected_value = 0;
};

template <typename Enum>
class choice_option : public choice_option_base {
 public:
  using choice_option_base::choice_option_base;
  Enum value() const { return static_cast<Enum>(raw_value()); }
};

// The options of one encoder in registration order. It does not own them.
class option_table {
 public:
  void add(option_base* option) { options_.push_back(option); }
  // The first option whose prefix and name equal text exactly.
  option_base* find(const std::string& text) const;
  bool set_int(const std::string& name, int value);
  bool set_choice(const std::string& name, const std::string& text);
  const std::vector<option_base*>& options() const { return options_; }

 private:
  std::vector<option_base*> options_;
};

}  // namespace vorlan::hevc

#endif
