// The values that go to and come from the server, raw bytes for text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fb {

struct Date {
    int year = 0, month = 0, day = 0;
    bool operator==(const Date&) const = default;
};
struct Time {
    int hours = 0, minutes = 0, seconds = 0, fractions = 0; // fractions of 1/10000 s
    bool operator==(const Time&) const = default;
};

// One value going to or coming from the server.
struct Value {
    enum class Kind { Null, Integer, Scaled, Text, Date, Time, Double };
    Kind kind = Kind::Null;
    int64_t number = 0; // Integer, or Scaled: number * 10^scale
    int scale = 0;      // <= 0
    std::string text;   // raw bytes
    fb::Date date;
    fb::Time time;
    double real = 0;

    static Value null() { return {}; }
    static Value integer(int64_t v);
    static Value scaled(int64_t v, int scale);
    static Value bytes(std::string v);
    static Value ofDate(fb::Date v);
    static Value ofTime(fb::Time v);
    bool isNull() const { return kind == Kind::Null; }
    bool operator==(const Value&) const = default;
};

using Row = std::vector<Value>;

} // namespace fb
