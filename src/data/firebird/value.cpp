// Making the values that go to the server.
#include "value.h"

#include <utility>

namespace fb {

Value Value::integer(int64_t v) {
    Value r;
    r.kind = Kind::Integer;
    r.number = v;
    return r;
}
// Stores v and s as given, with no check: 12345 with scale -2 stands for 123.45 (number *
// 10^scale).
Value Value::scaled(int64_t v, int s) {
    Value r;
    r.kind = Kind::Scaled;
    r.number = v;
    r.scale = s;
    return r;
}
// The bytes are moved in unchanged, with no check of their encoding.
Value Value::bytes(std::string v) {
    Value r;
    r.kind = Kind::Text;
    r.text = std::move(v);
    return r;
}
// Every other field keeps its default, which the defaulted operator== compares too.
Value Value::ofDate(fb::Date v) {
    Value r;
    r.kind = Kind::Date;
    r.date = v;
    return r;
}
Value Value::ofTime(fb::Time v) {
    Value r;
    r.kind = Kind::Time;
    r.time = v;
    return r;
}

} // namespace fb
