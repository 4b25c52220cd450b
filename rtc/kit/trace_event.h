// The kit's trace events. The stand-in records nothing; the macros keep the
// call sites as they are in the product.
#pragma once

#define TRACE_EVENT1(category, name, arg_name, arg_value) \
  do {                                                     \
    (void)(category);                                      \
    (void)(name);                                          \
    (void)(arg_name);                                      \
    (void)(arg_value);                                     \
  } while (0)

#define TRACE_COUNTER1(category, name, value) \
  do {                                        \
    (void)(category);                         \
    (void)(name);                             \
    (void)(value);                            \
  } while (0)
