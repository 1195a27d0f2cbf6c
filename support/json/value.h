// The definition of json::Value over simdjson's on-demand value, for json.cpp
// and the package's own tests and benchmarks only: every other file reads JSON
// through json.h and never compiles simdjson's headers.
//
// A Value is a position in the document being read (a copy names the same
// value and shares the parser's progress), valid while its parent is read.
#pragma once

#ifndef SIMDJSON_EXCEPTIONS
#define SIMDJSON_EXCEPTIONS 0
#endif
#include <simdjson.h>

#include "support/json/json.h"

namespace support::json {

class Value : public simdjson::ondemand::value {
 public:
  Value() = default;
  explicit Value(const simdjson::ondemand::value& v) : simdjson::ondemand::value(v) {}
  // As simdjson's own type, for its get(T&), which knows no derived types.
  simdjson::ondemand::value& raw() { return *this; }
};

static_assert(kPadding == simdjson::SIMDJSON_PADDING);

}  // namespace support::json
